#pragma once
// gzip through zlib: level 6, window 15 (+16 for the gzip wrapper), memory level 8, default
// strategy. Whole-buffer helpers for documents, incremental ones for lists and guides. Every zlib
// result is checked: a compressor that cannot start or fails throws std::runtime_error, so a
// failure never passes as a short or empty file.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <optional>

namespace tavrin {

// What one stored document may inflate to; far above any real document, so more is corrupt data
// (or a bomb), never something to hold in memory.
inline constexpr qint64 kMaxInflatedDocumentBytes = qint64(1) << 30;

// Throws std::runtime_error when zlib fails (an invalid level, say).
QByteArray gzipCompress(QByteArrayView data, int level = 6);
// Nothing when the data is not a complete, valid gzip stream (concatenated members are read), or
// when it inflates to more than maxBytes.
std::optional<QByteArray> gzipDecompress(QByteArrayView data, qint64 maxBytes = kMaxInflatedDocumentBytes);
inline bool looksGzip(QByteArrayView data)
{
    return data.size() >= 2 && quint8(data[0]) == 0x1F && quint8(data[1]) == 0x8B;
}

// Compresses pieces as they come; finish() gives the last bytes. Throws std::runtime_error when
// the compressor cannot start (constructor) or fails (feed, finish).
class GzipDeflater {
public:
    explicit GzipDeflater(int level = 6);
    ~GzipDeflater();
    GzipDeflater(const GzipDeflater&) = delete;
    GzipDeflater& operator=(const GzipDeflater&) = delete;
    // Appends the compressed form of data to out.
    void feed(QByteArrayView data, QByteArray& out);
    void finish(QByteArray& out);

    // The same, handing each piece of output to sink instead (valid only during the call).
    template <class Sink> void feedTo(QByteArrayView data, Sink&& sink) { _run(data, false, Output(sink)); }
    template <class Sink> void finishTo(Sink&& sink) { _run({}, true, Output(sink)); }

private:
    struct Output {
        template <class Sink>
        explicit Output(Sink& s) : target(&s), call([](void* t, const char* d, qsizetype n) { (*static_cast<Sink*>(t))(QByteArrayView(d, n)); })
        {
        }
        void* target;
        void (*call)(void*, const char*, qsizetype);
        void operator()(const char* d, qsizetype n) const { call(target, d, n); }
    };
    void _run(QByteArrayView data, bool finishing, const Output& out);

    struct State;
    std::unique_ptr<State> _s;
};

// Decompresses pieces as they come. feed() appends what it could decompress to out and returns
// false once the data is found corrupt, the decompressor failed, or more than maxBytes came out
// in all (error() says why).
class GzipInflater {
public:
    explicit GzipInflater(qint64 maxBytes = -1); // -1: no bound
    ~GzipInflater();
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;
    bool feed(QByteArrayView data, QByteArray& out);
    // True once a whole gzip member has ended and nothing but further members followed.
    bool finished() const;
    // True when feed() stopped because more than maxBytes came out.
    bool exceededBound() const;
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> _s;
};

} // namespace tavrin
