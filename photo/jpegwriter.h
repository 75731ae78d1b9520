#pragma once
// JPEG encoding with libjpeg called directly: jpeg_set_defaults, quality 90 with force-baseline,
// JDCT_FLOAT, colour, sequential, 24-bit RGB input. The bytes equal those of
// `cjpeg -quality 90 -baseline -dct float` for the same pixels.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace kelumo {

// Encodes the image (converted to RGB888). Returns empty on an empty image or encoder failure.
QByteArray encodeJpeg(const QImage& image);

// As encodeJpeg, but an empty image or an encoder failure throws Error with the reason, so that
// a save of an empty crop reports it and writes no file.
QByteArray encodeJpegChecked(const QImage& image);

// Writes bytes to path through a temporary file beside it and a rename, so an existing file is
// never destroyed by a failed write. Throws Error("Cannot create file <path>") when the file
// cannot be created, and an Error naming the path when the data cannot be written in full
// (a full disk); no partial file is left.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace kelumo
