/*
 * Compresses and decompresses gzip data in memory, piece by piece or as a whole buffer. Each class
 * keeps its zlib stream in a hidden State that lives across calls, so input may be split anywhere.
 * The compressor takes any number of feeds and then one finish, and throws on failure. The
 * decompressor instead records its failure, returns false from then on, and must be asked
 * `finished()` at the end, since cut-off input is no error to `feed()`. The one-call helpers at
 * the end run these same steps.
 */
#include "core/gzip.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <string>
#include <zlib.h>

namespace tavrin {

namespace {

// zlib counts in unsigned int: larger inputs go in pieces of this size.
constexpr qsizetype kMaxZlibPiece = qsizetype(UINT_MAX / 2 + 1);

[[noreturn]] void zlibFailed(const char* what, const z_stream& z, int rc)
{
    // zlib may leave `msg` null, in which case only the code is given: "compression failed:
    // deflate (-2)".
    std::string text = std::string("compression failed: ") + what + " (" + std::to_string(rc);
    if (z.msg)
        text += std::string(", ") + z.msg;
    text += ')';
    throw std::runtime_error(text);
}

} // namespace

struct GzipDeflater::State {
    z_stream z{};
    bool ready = false;
    bool done = false;
};

GzipDeflater::GzipDeflater(int level) : _s(std::make_unique<State>())
{
    const int rc = deflateInit2(&_s->z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // If this throws, the destructor does not run. The unique_ptr still frees State, and zlib has
    // nothing left to end after a failed start.
    if (rc != Z_OK)
        zlibFailed("cannot start the compressor", _s->z, rc);
    _s->ready = true;
}

GzipDeflater::~GzipDeflater()
{
    if (_s->ready)
        deflateEnd(&_s->z);
}

void GzipDeflater::_run(QByteArrayView data, bool finishing, const Output& out)
{
    z_stream& z = _s->z;
    // Once the end of the stream is written, a further feed or a second finish throws instead of
    // adding bytes behind it.
    if (_s->done)
        throw std::runtime_error("compression failed: the stream has already ended");
    char buf[64 * 1024];
    const char* next = data.data();
    qsizetype left = data.size();
    for (;;) {
        const qsizetype piece = std::min(left, kMaxZlibPiece);
        // zlib's input pointer is not const by default, but `deflate()` only reads through it.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
        z.avail_in = uInt(piece);
        // Only the last piece may carry `Z_FINISH`, or the stream would end early. Empty data also
        // counts as last (0 == 0), which gives `finishTo()` its one pass.
        const bool last = piece == left;
        const int flush = finishing && last ? Z_FINISH : Z_NO_FLUSH;
        for (;;) {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            const int rc = deflate(&z, flush);
            // `Z_BUF_ERROR` only says that this call could make no progress, for instance when the
            // previous one filled the buffer exactly and nothing was left. While finishing, the
            // loop goes on until `Z_STREAM_END`.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                zlibFailed("deflate", z, rc);
            const qsizetype produced = qsizetype(sizeof buf - z.avail_out);
            if (produced > 0)
                out(buf, produced);
            if (rc == Z_STREAM_END) {
                _s->done = true;
                break;
            }
            // Without finishing, zlib has taken all the input once it leaves output space unused.
            if (flush != Z_FINISH && z.avail_out != 0)
                break;
        }
        next += piece;
        left -= piece;
        if (last)
            break;
    }
}

void GzipDeflater::feed(QByteArrayView data, QByteArray& out)
{
    if (data.isEmpty())
        return;
    auto append = [&out](QByteArrayView piece) { out.append(piece); };
    feedTo(data, append);
}

void GzipDeflater::finish(QByteArray& out)
{
    auto append = [&out](QByteArrayView piece) { out.append(piece); };
    finishTo(append);
}

QByteArray gzipCompress(QByteArrayView data, int level)
{
    GzipDeflater d(level);
    QByteArray out;
    // A guess that saves regrowing: 4000 bytes of input reserve 1064. Larger output still fits, as
    // the array grows.
    out.reserve(qsizetype(data.size() / 4 + 64));
    d.feed(data, out);
    // Needed for empty input too, where it alone produces the valid, empty gzip stream.
    d.finish(out);
    return out;
}

struct GzipInflater::State {
    z_stream z{};
    bool ready = false;
    bool ended = false; // the current member ended
    bool failed = false;
    bool exceeded = false;
    qint64 maxBytes = -1;
    qint64 produced = 0;
    QString error;

    bool fail(const QString& why)
    {
        failed = true;
        error = why;
        return false;
    }
    // Appends n bytes, minding the bound.
    bool take(QByteArray& out, const char* data, qsizetype n)
    {
        // The total runs over all members and feeds, and is checked before appending. With a bound
        // of 100000, a first full buffer of 65536 bytes is kept; a second makes 131072, so it is
        // dropped and the feed fails. Exactly the bound is allowed.
        produced += n;
        if (maxBytes >= 0 && produced > maxBytes) {
            exceeded = true;
            return fail(QStringLiteral("corrupt gzip data: inflates to more than %1 bytes").arg(maxBytes));
        }
        out.append(data, n);
        return true;
    }
};

GzipInflater::GzipInflater(qint64 maxBytes) : _s(std::make_unique<State>())
{
    _s->maxBytes = maxBytes;
    const int rc = inflateInit2(&_s->z, 15 + 16);
    // Unlike the compressor, this does not throw: the failure is kept, and the first `feed()`
    // returns false.
    if (rc != Z_OK)
        _s->fail(QStringLiteral("cannot start the decompressor (%1)").arg(rc));
    else
        _s->ready = true;
}

GzipInflater::~GzipInflater()
{
    if (_s->ready)
        inflateEnd(&_s->z);
}

bool GzipInflater::feed(QByteArrayView data, QByteArray& out)
{
    if (_s->failed)
        return false;
    z_stream& z = _s->z;
    char buf[64 * 1024];
    const char* next = data.data();
    qsizetype left = data.size();
    do {
        const qsizetype piece = std::min(left, kMaxZlibPiece);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next));
        z.avail_in = uInt(piece);
        next += piece;
        left -= piece;
        while (z.avail_in > 0) {
            // The reset waits until more bytes really come, even in a later feed. Done at the end
            // of a member, it would clear `ended` and `finished()` would never be true.
            if (_s->ended) {
                // Another member may follow; anything else after the end is corrupt.
                const int reset = inflateReset(&z);
                if (reset != Z_OK)
                    return _s->fail(QStringLiteral("cannot restart the decompressor (%1)").arg(reset));
                _s->ended = false;
            }
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            const int rc = inflate(&z, Z_NO_FLUSH);
            // Output is taken before the result is judged, so what was decoded ahead of a corrupt
            // spot still reaches `out`.
            if (!_s->take(out, buf, qsizetype(sizeof buf - z.avail_out)))
                return false;
            if (rc == Z_STREAM_END) {
                _s->ended = true;
                continue;
            }
            if (rc == Z_BUF_ERROR && z.avail_out != 0)
                break;
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return _s->fail(QString::fromLatin1(z.msg ? z.msg : "corrupt gzip data"));
        }
        // Drain output that did not fit while input ran out.
        while (!_s->ended && z.avail_in == 0) {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            const int rc = inflate(&z, Z_NO_FLUSH);
            const qsizetype n = qsizetype(sizeof buf - z.avail_out);
            if (!_s->take(out, buf, n))
                return false;
            if (rc == Z_STREAM_END) {
                _s->ended = true;
                break;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return _s->fail(QString::fromLatin1(z.msg ? z.msg : "corrupt gzip data"));
            // Neither input nor output is left: the member is unfinished and waits for the next
            // feed.
            if (n == 0)
                break;
        }
    } while (left > 0);
    return true;
}

// False before any data, in the middle of a member, and again from the first byte of a further
// member until that one ends.
bool GzipInflater::finished() const { return _s->ended && !_s->failed; }
bool GzipInflater::exceededBound() const { return _s->exceeded; }
QString GzipInflater::error() const { return _s->error; }

std::optional<QByteArray> gzipDecompress(QByteArrayView data, qint64 maxBytes)
{
    GzipInflater inf(maxBytes);
    QByteArray out;
    qint64 guess = qint64(data.size()) * 4;
    // Keeps the reservation within the bound: 1000 bytes of input would reserve 4000, but only
    // 3000 under a bound of 3000.
    if (maxBytes >= 0)
        guess = std::min(guess, maxBytes);
    out.reserve(qsizetype(guess));
    // Truncated data passes `feed()` and is caught only by `finished()`.
    if (!inf.feed(data, out) || !inf.finished())
        return std::nullopt;
    return out;
}

} // namespace tavrin
