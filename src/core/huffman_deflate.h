#pragma once
// Raw deflate (RFC 1951) made of literals only: one block whose Huffman code is made for the
// bytes given, with no search for repeats. Several times faster than deflate's fastest level,
// packing text in a Latin script about 1.7:1 instead of 2.5-3:1. Any inflater reads it.

#include <QByteArray>
#include <QByteArrayView>

namespace tavrin {

class HuffmanDeflater {
public:
    // The raw deflate stream of the bytes (any size, empty included). Written in place, it keeps
    // room for the longest stream the bytes could make: copy it to keep it.
    QByteArray deflated(QByteArrayView data);
};

} // namespace tavrin
