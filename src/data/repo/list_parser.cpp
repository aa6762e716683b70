#include "data/repo/list_parser.h"

#include "core/durable_file.h"
#include "core/gzip_file.h"
#include "core/work_pools.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <boost/json/serializer.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <libdeflate.h>
#include <mutex>
#include <thread>
#include <zlib.h>

namespace tavrin::detail {
namespace {

constexpr qsizetype kReadBytes = 256 * 1024;
constexpr qsizetype kInflateBytes = 1024 * 1024;
// Each buffer of text holds a whole member of the compact copy (a megabyte and one record).
constexpr qsizetype kBufferBytes = 2 * 1024 * 1024;
// The input at hand at the start of a member decompressed whole, in a buffer of kInputBytes.
constexpr qsizetype kMemberInputBytes = 2 * 1024 * 1024;
constexpr qsizetype kInputBytes = 2 * kMemberInputBytes;
// Blocks of the compact copy's text, each one gzip member.
constexpr size_t kCompactBlockBytes = 1024 * 1024;
// libdeflate's fastest level: about three times faster than level 6 for a copy 13% larger,
// which reads back as fast.
constexpr int kCompactLevel = 1;
constexpr size_t kRecordPieceBytes = 4 * 1024 * 1024;

// Gives the file the modification time, leaving its access time alone.
QString setModified(const QString& path, const std::optional<struct timespec>& time)
{
    if (!time)
        return {};
    const struct timespec times[2] = {{0, UTIME_OMIT}, *time};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        return QStringLiteral("cannot set the time of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

void removeQuietly(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

// Decompresses a gzip file on a thread of its own, so that inflating the next megabyte overlaps
// splitting and decoding the one before. The text goes round in a few reused buffers; a file of
// several gzip members reads as their texts one after the other.
class BackgroundGunzip {
public:
    BackgroundGunzip(QFile& file, const QString& path) : _file(file), _path(path)
    {
        for (auto& buffer : _buffers) {
            buffer.reset(new char[kBufferBytes]);
            _free.push_back(buffer.get());
        }
        _thread = std::thread([this] {
            runBelowInterface(Below::launch); // a launch's list read waits for it
            _run();
        });
    }
    ~BackgroundGunzip()
    {
        {
            std::lock_guard lock(_mutex);
            _abandoned = true;
            _space.notify_all();
        }
        _thread.join();
    }
    BackgroundGunzip(const BackgroundGunzip&) = delete;
    BackgroundGunzip& operator=(const BackgroundGunzip&) = delete;

    // The next piece of text, valid until the following call; false at the end of the data, or
    // when it failed (then *failure says why). *consumed: how much of the file had been taken
    // in once the piece was out.
    bool next(QByteArrayView* chunk, JsonStreamEnd* failure, qint64* consumed)
    {
        std::unique_lock lock(_mutex);
        if (_held) {
            _free.push_back(_held);
            _held = nullptr;
            _space.notify_one();
        }
        _filled.wait(lock, [this] { return !_full.empty() || _ended; });
        if (_full.empty()) {
            *failure = _failure;
            return false;
        }
        _held = _full.front().buffer;
        *chunk = QByteArrayView(_held, _full.front().size);
        *consumed = _full.front().consumed;
        _full.pop_front();
        return true;
    }

private:
    // A free buffer, or none once the reader has gone away.
    char* _takeFree()
    {
        std::unique_lock lock(_mutex);
        _space.wait(lock, [this] { return !_free.empty() || _abandoned; });
        if (_abandoned)
            return nullptr;
        char* buffer = _free.back();
        _free.pop_back();
        return buffer;
    }

    void _hand(char* buffer, qsizetype size, const std::optional<JsonStreamEnd>& end, qint64 consumed = 0)
    {
        std::lock_guard lock(_mutex);
        if (size > 0)
            _full.push_back(Piece{buffer, size, consumed});
        else if (buffer)
            _free.push_back(buffer);
        if (end) {
            _failure = *end;
            _ended = true;
        }
        _filled.notify_one();
    }

    void _run()
    {
        z_stream z{};
        if (inflateInit2(&z, 15 + 16) != Z_OK) {
            _hand(nullptr, 0, JsonStreamEnd{QStringLiteral("cannot start the decompressor"), false});
            return;
        }
        // Members whose text fits a buffer (those of the compact copy) are decompressed whole by
        // libdeflate, about twice as fast; from the first member it cannot take (a provider's list
        // in one large member, damaged data) zlib reads on and says what is wrong.
        libdeflate_decompressor* whole = libdeflate_alloc_decompressor();
        bool zlibOnly = whole == nullptr;
        std::unique_ptr<char[]> in(new char[kInputBytes]);
        qsizetype inPos = 0, inEnd = 0;
        qint64 fileRead = 0;
        bool memberEnded = false;
        bool anyMember = false;
        bool atEof = false;
        std::optional<JsonStreamEnd> end;
        while (!end) {
            char* out = _takeFree();
            if (!out)
                break;
            if (!zlibOnly) {
                // Keeps at least kMemberInputBytes at hand, so that a whole member can be seen.
                if (inEnd - inPos < kMemberInputBytes && !atEof && inPos > 0) {
                    std::memmove(in.get(), in.get() + inPos, size_t(inEnd - inPos));
                    inEnd -= inPos;
                    inPos = 0;
                }
                while (inEnd - inPos < kMemberInputBytes && !atEof) {
                    const qint64 n = _file.read(in.get() + inEnd, kInputBytes - inEnd);
                    fileRead += std::max<qint64>(n, 0);
                    if (n < 0) {
                        end = JsonStreamEnd{QStringLiteral("cannot read %1: %2").arg(_path, _file.errorString()), false};
                        break;
                    }
                    atEof = n == 0;
                    inEnd += qsizetype(n);
                }
                if (end) {
                    _hand(out, 0, end);
                    break;
                }
                if (inPos == inEnd && atEof && anyMember) {
                    _hand(out, 0, JsonStreamEnd{});
                    break;
                }
                size_t used = 0, produced = 0;
                if (inPos < inEnd
                    && libdeflate_gzip_decompress_ex(whole, in.get() + inPos, size_t(inEnd - inPos), out, size_t(kBufferBytes),
                                                     &used, &produced)
                        == LIBDEFLATE_SUCCESS) {
                    inPos += qsizetype(used);
                    anyMember = true;
                    _hand(out, qsizetype(produced), std::nullopt, fileRead - (inEnd - inPos));
                    continue;
                }
                zlibOnly = true; // z has not started: it reads this member from its header
            }
            qsizetype produced = 0;
            // Fills the buffer, unless the data ends or fails first.
            while (!end && produced < kInflateBytes) {
                if (inPos == inEnd && !atEof) {
                    inPos = inEnd = 0;
                    const qint64 n = _file.read(in.get(), kReadBytes);
                    fileRead += std::max<qint64>(n, 0);
                    if (n < 0) {
                        end = JsonStreamEnd{QStringLiteral("cannot read %1: %2").arg(_path, _file.errorString()), false};
                        break;
                    }
                    atEof = n == 0;
                    inEnd = qsizetype(n);
                }
                if (memberEnded) {
                    if (inPos == inEnd) {
                        end = JsonStreamEnd{};
                        break;
                    }
                    if (inflateReset(&z) != Z_OK) { // another gzip member follows
                        end = JsonStreamEnd{QStringLiteral("cannot restart the decompressor"), false};
                        break;
                    }
                    memberEnded = false;
                }
                z.next_in = reinterpret_cast<Bytef*>(in.get() + inPos);
                z.avail_in = uInt(inEnd - inPos);
                z.next_out = reinterpret_cast<Bytef*>(out + produced);
                z.avail_out = uInt(kInflateBytes - produced);
                const int rc = inflate(&z, Z_NO_FLUSH);
                inPos = inEnd - qsizetype(z.avail_in);
                produced = kInflateBytes - qsizetype(z.avail_out);
                if (rc == Z_STREAM_END) {
                    memberEnded = true;
                } else if (rc == Z_BUF_ERROR) {
                    // No progress: fine while more input can come, a cut-off member at the end.
                    if (atEof && inPos == inEnd)
                        end = JsonStreamEnd{QStringLiteral("corrupt gzip data: unexpected end of file"), true};
                } else if (rc != Z_OK) {
                    end = JsonStreamEnd{
                        QStringLiteral("corrupt gzip data: %1").arg(QString::fromLatin1(z.msg ? z.msg : "invalid data")), true};
                }
            }
            _hand(out, produced, end, fileRead - (inEnd - inPos));
        }
        if (whole)
            libdeflate_free_decompressor(whole);
        inflateEnd(&z);
    }

    QFile& _file;
    const QString _path;
    std::unique_ptr<char[]> _buffers[4];
    std::mutex _mutex;
    std::condition_variable _filled, _space;
    std::vector<char*> _free;
    struct Piece {
        char* buffer;
        qsizetype size;
        qint64 consumed;
    };
    std::deque<Piece> _full;
    char* _held = nullptr; // the piece the reader has now
    bool _ended = false;   // nothing more will come
    JsonStreamEnd _failure;
    bool _abandoned = false;
    std::thread _thread;
};

} // namespace

struct DerivedListWriter::State {
    DerivedPaths paths;
    // Compact copy.
    std::unique_ptr<BackgroundGzipFile> gzip;
    std::optional<QString> compactError;
    bool compactWanted = false;
    bool firstRecord = true;
    std::string block;
    // Search index: records and titles gathered during the read, written at the end since the
    // titles come first in the file.
    bool indexWanted = false;
    QStringList titles;
    // The records in pieces of a few megabytes that are never moved once filled: no regrowth
    // copies the records gathered so far. A record lies within one piece.
    std::vector<std::string> records;
    std::vector<std::pair<quint32, quint32>> recordAt; // piece, end of the record in it (no LF)
    // Serialisation.
    boost::json::serializer serializer;
    char serialBuf[16 * 1024];
    std::string encoded; // only when no compact copy is being written

    void flushBlock()
    {
        if (gzip && !block.empty()) {
            gzip->push(std::move(block));
            block = std::string();
            block.reserve(size_t(kCompactBlockBytes) + 64 * 1024);
        }
    }
    // Appends the serialised object to out, straight from the serialiser's small buffer.
    void serialise(const boost::json::object& object, std::string& out)
    {
        serializer.reset(&object);
        while (!serializer.done()) {
            const auto piece = serializer.read(serialBuf, sizeof serialBuf);
            out.append(piece.data(), piece.size());
        }
    }
    void keepRecord(const char* data, size_t size)
    {
        if (records.empty() || records.back().capacity() - records.back().size() < size) {
            records.emplace_back();
            records.back().reserve(std::max(kRecordPieceBytes, size));
        }
        std::string& piece = records.back();
        piece.append(data, size);
        recordAt.emplace_back(quint32(records.size() - 1), quint32(piece.size()));
    }
    void stopCompact(const QString& error)
    {
        if (!compactError)
            compactError = error;
        gzip.reset();
        block.clear();
    }
};

DerivedListWriter::DerivedListWriter(const DerivedPaths& paths) : _s(std::make_unique<State>())
{
    _s->paths = paths;
    _s->compactWanted = !paths.compactPath.isEmpty();
    _s->indexWanted = !paths.indexPath.isEmpty();
    if (_s->compactWanted) {
        try {
            // Compression runs beside the reading, not after it.
            _s->gzip = std::make_unique<BackgroundGzipFile>(paths.compactScratch, kCompactLevel, 8, BackgroundGzipFile::Form::members);
            _s->block.reserve(kCompactBlockBytes + 64 * 1024);
            _s->block.push_back('[');
        } catch (const std::exception& e) {
            _s->stopCompact(QString::fromUtf8(e.what()));
        }
    }
}

DerivedListWriter::~DerivedListWriter() = default;

bool DerivedListWriter::wantsRecords() const { return _s->compactWanted || _s->indexWanted; }
bool DerivedListWriter::wantsTitles() const { return _s->indexWanted; }

void DerivedListWriter::add(const boost::json::object& encoded, const QString& foldedTitle)
{
    add([&](std::string& out) { _s->serialise(encoded, out); }, foldedTitle);
}

void DerivedListWriter::add(const std::function<void(std::string&)>& write, const QString& foldedTitle)
{
    State& s = *_s;
    if (!s.gzip && !s.indexWanted)
        return;
    // Encoded once: into the compact copy's block when there is one, the index keeps a copy of
    // those bytes; otherwise into a scratch text for the index alone.
    if (s.gzip) {
        if (!s.firstRecord)
            s.block.push_back(',');
        s.firstRecord = false;
        const size_t start = s.block.size();
        write(s.block);
        if (s.indexWanted)
            s.keepRecord(s.block.data() + start, s.block.size() - start);
        if (s.block.size() >= kCompactBlockBytes)
            s.flushBlock();
    } else {
        s.encoded.clear();
        write(s.encoded);
        s.keepRecord(s.encoded.data(), s.encoded.size());
    }
    if (s.indexWanted)
        s.titles.append(foldedTitle);
}

std::pair<std::optional<QString>, std::optional<QString>> DerivedListWriter::finish(const std::optional<struct timespec>& sourceTime)
{
    State& s = *_s;
    std::optional<QString> indexError;
    // The compact copy is closed before the index is written: an index counts as current only
    // when it is not older than the list files beside it.
    if (s.gzip) {
        s.block.push_back(']');
        s.flushBlock();
        std::optional<QString> error = s.gzip->finish();
        s.gzip.reset();
        if (!error) {
            QString moved = setModified(s.paths.compactScratch, sourceTime);
            if (moved.isEmpty())
                moved = durableCommit(s.paths.compactScratch, s.paths.compactPath);
            if (!moved.isEmpty())
                error = moved;
        }
        if (error)
            s.compactError = error;
    }
    if (s.indexWanted) {
        std::unique_ptr<SearchIndexWriter> writer;
        try {
            writer = SearchIndexWriter::open(s.paths.indexScratch, s.titles);
            quint32 piece = 0, start = 0;
            for (const auto& [at, end] : s.recordAt) {
                if (at != piece) {
                    piece = at;
                    start = 0;
                }
                // add() writes the record's line feed.
                writer->add(QByteArrayView(s.records[at].data() + start, qsizetype(end - start)));
                start = end;
            }
            writer->finish();
            writer.reset();
            QString moved = setModified(s.paths.indexScratch, sourceTime);
            if (moved.isEmpty())
                moved = durableCommit(s.paths.indexScratch, s.paths.indexPath);
            if (!moved.isEmpty())
                indexError = moved;
        } catch (const std::exception& e) {
            indexError = QString::fromUtf8(e.what());
            if (writer)
                writer->abort();
        }
        s.records.clear();
        s.recordAt.clear();
        s.titles.clear();
    }
    // Nothing of a scratch file stays; after a successful move there is nothing to remove.
    if (s.compactWanted && QFileInfo::exists(s.paths.compactScratch))
        removeQuietly(s.paths.compactScratch);
    if (s.indexWanted && QFileInfo::exists(s.paths.indexScratch))
        removeQuietly(s.paths.indexScratch);
    return {s.compactError, indexError};
}

void DerivedListWriter::discard()
{
    State& s = *_s;
    s.gzip.reset(); // stops the compressor without ending the stream
    s.block.clear();
    s.records.clear();
    s.recordAt.clear();
    s.titles.clear();
    if (s.compactWanted)
        removeQuietly(s.paths.compactScratch);
    if (s.indexWanted)
        removeQuietly(s.paths.indexScratch);
}

struct SerialWorker::State {
    std::mutex mutex;
    std::condition_variable ready, space, idle;
    std::deque<std::function<void()>> queue;
    bool busy = false;
    bool stopping = false;
    std::exception_ptr failure;
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            ready.wait(lock, [this] { return !queue.empty() || stopping; });
            if (stopping)
                return;
            std::function<void()> task = std::move(queue.front());
            queue.pop_front();
            busy = true;
            space.notify_one();
            lock.unlock();
            std::exception_ptr thrown;
            try {
                task();
            } catch (...) {
                thrown = std::current_exception();
            }
            task = nullptr;
            lock.lock();
            busy = false;
            if (thrown && !failure) {
                failure = thrown;
                queue.clear();
            }
            idle.notify_all();
        }
    }
};

SerialWorker::SerialWorker() : _s(std::make_unique<State>())
{
    _s->thread = std::thread([s = _s.get()] {
        runBelowInterface();
        s->run();
    });
}

SerialWorker::~SerialWorker()
{
    {
        std::lock_guard lock(_s->mutex);
        _s->stopping = true;
        _s->queue.clear();
        _s->ready.notify_one();
        _s->space.notify_all();
    }
    _s->thread.join();
}

void SerialWorker::post(std::function<void()> task)
{
    std::unique_lock lock(_s->mutex);
    _s->space.wait(lock, [this] { return _s->queue.size() < 4 || _s->failure || _s->stopping; });
    if (_s->failure || _s->stopping)
        return; // finish() tells
    _s->queue.push_back(std::move(task));
    _s->ready.notify_one();
}

void SerialWorker::finish()
{
    std::unique_lock lock(_s->mutex);
    _s->idle.wait(lock, [this] { return (_s->queue.empty() && !_s->busy) || _s->failure; });
    if (_s->failure)
        std::rethrow_exception(_s->failure);
}

JsonStreamEnd readGzipJsonObjects(const QString& path, const JsonObjectStream::Sink& sink,
                                  std::optional<struct timespec>* sourceTime, const JsonObjectStream::TextSink& text,
                                  const std::function<void(double)>& share)
{
    QFile file(path);
    if (!file.exists())
        return {QStringLiteral("%1 does not exist").arg(path), false};
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("cannot open %1: %2").arg(path, file.errorString()), false};
    if (sourceTime) {
        // The file being read, even when another was moved to its name meanwhile.
        struct stat st {};
        if (::fstat(file.handle(), &st) != 0)
            return {QStringLiteral("cannot read the time of %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))), false};
        *sourceTime = st.st_mtim;
    }
    const qint64 size = file.size();
    BackgroundGunzip gunzip(file, path);
    return streamJsonObjects(
        [&gunzip, &share, size](QByteArrayView* chunk, JsonStreamEnd* failure) {
            qint64 consumed = 0;
            if (!gunzip.next(chunk, failure, &consumed))
                return false;
            if (share && size > 0)
                share(std::clamp(double(consumed) / double(size), 0.0, 1.0));
            return true;
        },
        sink, text);
}

} // namespace tavrin::detail
