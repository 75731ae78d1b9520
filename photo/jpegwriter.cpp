#include "photo/jpegwriter.h"

#include <QCoreApplication>

#include "settings/atomicfile.h"
#include "settings/error.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace kelumo {

namespace {

// libjpeg reports a fatal error by calling error_exit, which must not return; the default one
// ends the process. Ours keeps the message and jumps back to compressRows.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

extern "C" void onJpegError(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

extern "C" void onJpegMessage(j_common_ptr) {} // warnings are not printed on stderr

// Only plain C objects live in this frame, so the longjmp skips no destructor. On success
// *out holds a malloc'ed buffer that the caller frees; on failure it is freed here.
bool compressRows(JSAMPROW* rows, JDIMENSION width, JDIMENSION height, unsigned char** out,
                  unsigned long* outSize, char* message) {
    jpeg_compress_struct cinfo;
    ErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = onJpegError;
    err.base.output_message = onJpegMessage;
    err.message[0] = '\0';
    *out = nullptr;
    *outSize = 0;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(*out);
        *out = nullptr;
        *outSize = 0;
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", err.message);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The same steps as cjpeg with -quality 90 -baseline -dct float: the library's defaults
    // (YCbCr 4:2:0, JFIF header, standard Huffman tables, sequential), then the quality.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height)
        jpeg_write_scanlines(&cinfo, rows + cinfo.next_scanline, cinfo.image_height - cinfo.next_scanline);
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

QByteArray encode(const QImage& image, QString* failure) {
    if (image.isNull()) {
        *failure = QCoreApplication::translate("kelumo::JpegWriter", "照片是空的");
        return {};
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) {
        *failure = QCoreApplication::translate("kelumo::JpegWriter", "内存不足,无法转换照片");
        return {};
    }
    std::vector<JSAMPROW> rows(rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        rows[y] = const_cast<JSAMPROW>(rgb.constScanLine(y)); // libjpeg only reads the input rows

    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    char message[JMSG_LENGTH_MAX];
    if (!compressRows(rows.data(), JDIMENSION(rgb.width()), JDIMENSION(rgb.height()), &buffer, &size,
                      message)) {
        *failure = QString::fromLocal8Bit(message);
        return {};
    }
    QByteArray bytes(reinterpret_cast<const char*>(buffer), qsizetype(size));
    std::free(buffer);
    return bytes;
}

} // namespace

QByteArray encodeJpeg(const QImage& image) {
    QString failure;
    return encode(image, &failure);
}

QByteArray encodeJpegChecked(const QImage& image) {
    QString failure;
    QByteArray bytes = encode(image, &failure);
    if (bytes.isEmpty())
        throw Error(
            QCoreApplication::translate("kelumo::JpegWriter", "照片无法编码为 JPEG: %1").arg(failure));
    return bytes;
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    const AtomicWriteResult result = replaceFile(path, bytes);
    switch (result.status) {
    case AtomicWriteResult::Status::Written:
        return;
    case AtomicWriteResult::Status::NotCreated:
        throw Error(QString("Cannot create file %1: %2").arg(path, result.reason));
    case AtomicWriteResult::Status::NotWritten:
        throw Error(QString("Cannot write file %1: %2").arg(path, result.reason));
    }
}

} // namespace kelumo
