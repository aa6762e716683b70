#pragma once
// Single-byte character sets that guides declare besides the ones the XML reader knows itself
// (UTF-8, UTF-16, ISO-8859-1, US-ASCII): the Windows code pages, the other ISO-8859 parts,
// KOI8-R, KOI8-U and IBM866.

#include <QByteArrayView>

namespace tavrin {

// The code points of bytes 0x80 to 0xFF in the named set (bytes below 0x80 are ASCII), U+FFFD
// where the set leaves a byte undefined; null for a set not known here. Names are matched
// without regard to case, "-", "_" or spaces, with the common aliases ("cp1251", "latin2").
const char16_t* singleByteUpperHalf(QByteArrayView name);

} // namespace tavrin
