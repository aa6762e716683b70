#pragma once
// gzip through zlib: level 6, window 15 (+16 for the gzip wrapper), memory level 8, default
// strategy. Whole-buffer helpers for documents, incremental ones for lists and guides.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace tavrin {

QByteArray gzipCompress(QByteArrayView data, int level = 6);
// Nothing when the data is not a complete, valid gzip stream (concatenated members are read).
std::optional<QByteArray> gzipDecompress(QByteArrayView data);
inline bool looksGzip(QByteArrayView data)
{
    return data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B;
}

// Compresses pieces as they come; finish() gives the last bytes.
class GzipDeflater {
public:
    explicit GzipDeflater(int level = 6);
    ~GzipDeflater();
    GzipDeflater(const GzipDeflater&) = delete;
    GzipDeflater& operator=(const GzipDeflater&) = delete;
    // Appends the compressed form of data to out.
    void feed(QByteArrayView data, QByteArray& out);
    void finish(QByteArray& out);

private:
    struct State;
    std::unique_ptr<State> _s;
};

// Decompresses pieces as they come. feed() appends what it could decompress to out and returns
// false once the data is found corrupt (error() says why).
class GzipInflater {
public:
    GzipInflater();
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;
    bool feed(QByteArrayView data, QByteArray& out);
    // True once a whole gzip member has ended and nothing but further members followed.
    bool finished() const;
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> _s;
};

} // namespace tavrin
