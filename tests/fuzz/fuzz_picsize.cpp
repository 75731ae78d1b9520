// The "Pic_size" list rule: parsePicSizeList agrees with the reference for any stored bytes, and
// a list of items without "^" longer than 2 characters survives join then parse unchanged.
#include "settings/options.h"
#include "tests/fuzz/reference.h"

#include <QList>

#include <cstddef>
#include <cstdint>

namespace {

// Split at "^"; what follows the last "^" (all of it when there is none) is dropped; pieces of
// more than 2 bytes are items, read in the local 8-bit encoding.
QStringList reference(const QByteArray& value) {
    QList<QByteArray> pieces = value.split('^');
    pieces.removeLast();
    QStringList items;
    for (const QByteArray& piece : pieces) {
        if (piece.size() > 2)
            items.append(QString::fromLocal8Bit(piece));
    }
    return items;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192)
        return 0;
    const QByteArray value(reinterpret_cast<const char*>(data), qsizetype(size));
    const QStringList parsed = kelumo::options::parsePicSizeList(value);
    fuzzref::check(parsed == reference(value), "parsePicSizeList differs from the reference");
    fuzzref::check(kelumo::options::parsePicSizeList(kelumo::options::joinPicSizeList(parsed)) == parsed,
                   "a parsed list does not survive join and parse");

    // Items as the crop size box could hold them: the input's lines, as text.
    QStringList items;
    for (const QByteArray& line : value.split('\n')) {
        const QString item = QString::fromUtf8(line);
        if (!item.contains(u'^') && item.size() > 2)
            items.append(item);
    }
    const QByteArray joined = kelumo::options::joinPicSizeList(items);
    fuzzref::check(joined.count('^') == items.size() && (items.isEmpty() || joined.endsWith('^')),
                   "join does not end every item with ^");
    fuzzref::check(kelumo::options::parsePicSizeList(joined) == items, "items do not survive join and parse");
    return 0;
}
