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

// Writes bytes to path through replaceFile (settings/atomicfile.h): an existing file is never
// destroyed by a failed write, and a file in a folder that refuses new names is rewritten in
// place. Throws Error("Cannot create file <path>: <reason>") when the file cannot be created,
// and Error("Cannot write file <path>: <reason>") when the data cannot be written in full (a
// full disk); no partial file is left, except by a failed write in place.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

} // namespace kelumo
