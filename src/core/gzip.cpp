#include "core/gzip.h"

#include <zlib.h>

namespace tavrin {

struct GzipDeflater::State {
    z_stream z{};
};

GzipDeflater::GzipDeflater(int level) : _s(std::make_unique<State>())
{
    deflateInit2(&_s->z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
}

GzipDeflater::~GzipDeflater() { deflateEnd(&_s->z); }

static void runDeflate(z_stream& z, QByteArrayView data, QByteArray& out, int flush)
{
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    char buf[64 * 1024];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = deflate(&z, flush);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
        if (rc == Z_STREAM_END || rc == Z_STREAM_ERROR)
            break;
    } while (z.avail_out == 0 || (flush == Z_FINISH));
}

void GzipDeflater::feed(QByteArrayView data, QByteArray& out)
{
    if (!data.isEmpty())
        runDeflate(_s->z, data, out, Z_NO_FLUSH);
}

void GzipDeflater::finish(QByteArray& out) { runDeflate(_s->z, {}, out, Z_FINISH); }

QByteArray gzipCompress(QByteArrayView data, int level)
{
    GzipDeflater d(level);
    QByteArray out;
    out.reserve(qsizetype(data.size() / 4 + 64));
    d.feed(data, out);
    d.finish(out);
    return out;
}

struct GzipInflater::State {
    z_stream z{};
    bool ended = false;  // the current member ended
    bool failed = false;
    QString error;
};

GzipInflater::GzipInflater() : _s(std::make_unique<State>()) { inflateInit2(&_s->z, 15 + 16); }
GzipInflater::~GzipInflater() { inflateEnd(&_s->z); }

bool GzipInflater::feed(QByteArrayView data, QByteArray& out)
{
    if (_s->failed)
        return false;
    z_stream& z = _s->z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    char buf[64 * 1024];
    while (z.avail_in > 0) {
        if (_s->ended) {
            // Another member may follow; anything else after the end is corrupt.
            inflateReset(&z);
            _s->ended = false;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = inflate(&z, Z_NO_FLUSH);
        out.append(buf, qsizetype(sizeof buf - z.avail_out));
        if (rc == Z_STREAM_END) {
            _s->ended = true;
            continue;
        }
        if (rc == Z_BUF_ERROR && z.avail_out != 0)
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            _s->failed = true;
            _s->error = QString::fromLatin1(z.msg ? z.msg : "corrupt gzip data");
            return false;
        }
    }
    // Drain output that did not fit while input ran out.
    while (!_s->ended && z.avail_in == 0) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qsizetype n = qsizetype(sizeof buf - z.avail_out);
        out.append(buf, n);
        if (rc == Z_STREAM_END) { _s->ended = true; break; }
        if (rc != Z_OK || n == 0)
            break;
    }
    return true;
}

bool GzipInflater::finished() const { return _s->ended && !_s->failed; }
QString GzipInflater::error() const { return _s->error; }

std::optional<QByteArray> gzipDecompress(QByteArrayView data)
{
    GzipInflater inf;
    QByteArray out;
    out.reserve(qsizetype(data.size()) * 4);
    if (!inf.feed(data, out) || !inf.finished())
        return std::nullopt;
    return out;
}

} // namespace tavrin
