/*
 * Turns blocks of text from an owner's thread into a gzip file on a worker thread. `push()` queues
 * a block; the worker takes it, shows it to the inspector if there is one, compresses it in one of
 * two forms and writes the result through a buffer. One mutex guards the queue, the counters and
 * the flags, and drained callbacks are called only after it is released. After a failure or a
 * refusal the worker stays until it is told to end, and `finish()` joins it before reading the
 * error.
 */
#include "core/gzip_file.h"

#include "core/gzip.h"
#include "core/work_pools.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libdeflate.h>
#include <memory>
#include <stdexcept>
#include <unistd.h>

namespace tavrin {

namespace {

// Reads errno itself, so it must come straight after the failed system call, before anything else
// can change it.
QString systemError(const char* what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(errno)));
}

// The file, written in pieces of kWriteBytes.
class Output {
public:
    explicit Output(const QString& path) : _path(path)
    {
        // An existing file is emptied. A new one is readable and writable by its owner alone, and
        // the descriptor is not passed on to programs started with exec.
        _fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (_fd < 0)
            throw std::runtime_error(systemError("cannot create", path).toStdString());
        _buffer.reserve(BackgroundGzipFile::kWriteBytes);
    }
    ~Output()
    {
        // Closes without writing the buffer, so an abandoned or failed file lacks its last
        // buffered bytes. A complete file needs `close()`.
        if (_fd >= 0)
            ::close(_fd);
    }
    void add(QByteArrayView bytes)
    {
        _buffer.append(bytes.data(), size_t(bytes.size()));
        // The whole buffer goes out, not just the limit: 262000 bytes plus 1000 are written as
        // 263000. A large piece is therefore never split here.
        if (_buffer.size() >= BackgroundGzipFile::kWriteBytes)
            _flush();
    }
    void close()
    {
        _flush();
        const int fd = _fd;
        // Cleared before closing, so that when `close()` fails and this throws, the destructor
        // does not close the number a second time, when it might already belong to another file.
        _fd = -1;
        if (::close(fd) != 0)
            throw std::runtime_error(systemError("cannot close", _path).toStdString());
    }

private:
    void _flush()
    {
        const char* at = _buffer.data();
        size_t left = _buffer.size();
        while (left > 0) {
            // The system may take fewer bytes than offered, so the loop moves on by what was
            // taken. A call interrupted by a signal is simply repeated.
            const ssize_t n = ::write(_fd, at, left);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw std::runtime_error(systemError("cannot write", _path).toStdString());
            }
            at += n;
            left -= size_t(n);
        }
        _buffer.clear();
    }

    QString _path;
    int _fd = -1;
    std::string _buffer;
};

} // namespace

// One gzip member per block.
class MemberCompressor {
public:
    explicit MemberCompressor(int level) : _c(libdeflate_alloc_compressor(level))
    {
        if (!_c)
            throw std::runtime_error("compression failed: cannot start the compressor");
    }
    ~MemberCompressor() { libdeflate_free_compressor(_c); }
    MemberCompressor(const MemberCompressor&) = delete;
    MemberCompressor& operator=(const MemberCompressor&) = delete;

    template <class Sink> void compress(QByteArrayView block, Sink&& sink)
    {
        // The bound is the worst case for this block size, so the call below has enough room. The
        // buffer only grows and is reused from block to block.
        const size_t bound = libdeflate_gzip_compress_bound(_c, size_t(block.size()));
        if (_out.size() < bound)
            _out.resize(bound);
        const size_t n = libdeflate_gzip_compress(_c, block.data(), size_t(block.size()), _out.data(), _out.size());
        if (n == 0)
            throw std::runtime_error("compression failed: libdeflate gave no output");
        // The view points into the reused buffer, so the sink must copy or write it before the
        // next block.
        sink(QByteArrayView(_out.data(), qsizetype(n)));
        ++_members;
    }
    int members() const { return _members; }

private:
    libdeflate_compressor* _c;
    std::string _out;
    int _members = 0;
};

BackgroundGzipFile::BackgroundGzipFile(QString path, int level, int maxQueued, Form form, Inspector inspect)
    : _path(std::move(path)), _maxQueued(maxQueued), _inspect(std::move(inspect))
{
    // Started in the body, when all the other members exist, because the thread uses them at once.
    // A file that cannot be created does not throw here; it shows in `failed()` and `finish()`.
    _thread = std::thread([this, level, form] {
        runBelowInterface();
        _run(level, form);
    });
}

// Does nothing after `finish()`. Otherwise blocks still queued are dropped, but it waits for the
// one being worked on.
BackgroundGzipFile::~BackgroundGzipFile() { _stop(false); }

void BackgroundGzipFile::push(std::string block)
{
    std::unique_lock lock(_mutex);
    // With a limit of 4, a fifth waiting block holds the caller until the worker takes one. A
    // refusal needs no test here: `stopTaking()` empties the queue, which satisfies the first
    // condition.
    if (_maxQueued > 0)
        _space.wait(lock, [this] { return _queue.size() < size_t(_maxQueued) || _ended || _failed; });
    if (_ended || _failed || _refused)
        return;
    // Counted before the move, which leaves the string's size unspecified.
    _queuedBytes += qint64(block.size());
    _queue.push_back(std::move(block));
    _ready.notify_one();
}

qint64 BackgroundGzipFile::queuedBytes() const
{
    std::lock_guard lock(_mutex);
    return _queuedBytes;
}

std::function<void()> BackgroundGzipFile::_takeDrainedIfDue()
{
    // The exchange empties the member, so a callback is handed out once. It is returned instead of
    // called because the mutex is held, and a callback that calls `push()` or `queuedBytes()`
    // would lock it again.
    if (_onDrained && (_queuedBytes <= _drainedAt || _ended || _failed || _refused))
        return std::exchange(_onDrained, nullptr);
    return nullptr;
}

void BackgroundGzipFile::whenQueuedAtMost(qint64 bytes, std::function<void()> onDrained)
{
    std::function<void()> due;
    {
        std::lock_guard lock(_mutex);
        // There is room for one callback: a new one replaces one that is still waiting.
        _onDrained = std::move(onDrained);
        _drainedAt = bytes;
        // Checked under the same lock that stored it, so the worker cannot drain the queue
        // unnoticed in between.
        due = _takeDrainedIfDue();
    }
    if (due)
        due();
}

bool BackgroundGzipFile::failed() const
{
    std::lock_guard lock(_mutex);
    return _failed;
}

std::optional<QString> BackgroundGzipFile::finish()
{
    _stop(true);
    return _error;
}

void BackgroundGzipFile::_stop(bool finishStream)
{
    {
        std::lock_guard lock(_mutex);
        // Only the first call counts, so the destructor cannot turn a finished file into an
        // abandoned one.
        if (_ended)
            return;
        _ended = true;
        _finishStream = finishStream;
        _ready.notify_one();
        _space.notify_all();
    }
    // Joined without the mutex, which the worker needs in order to see the flags and leave.
    _thread.join();
    std::function<void()> due;
    {
        std::lock_guard lock(_mutex);
        // An abandoned worker leaves before it looks at the callback, so one still waiting is
        // handed out here, on the caller's thread.
        due = _takeDrainedIfDue();
    }
    if (due)
        due();
}

void BackgroundGzipFile::_run(int level, Form form)
{
    std::unique_ptr<Output> out;
    std::unique_ptr<GzipDeflater> deflater;
    std::unique_ptr<MemberCompressor> members;
    // Takes no more: what waits is dropped, and whoever waits for room is told.
    auto stopTaking = [this](bool& why) {
        std::function<void()> due;
        {
            std::lock_guard lock(_mutex);
            // `why` is `_failed` or `_refused`. It is set under the lock together with emptying
            // the queue, so `push()` never sees one without the other.
            why = true;
            _queue.clear();
            _queuedBytes = 0;
            _space.notify_all();
            due = _takeDrainedIfDue();
        }
        if (due)
            due();
    };
    auto fail = [this, &stopTaking](const QString& error) {
        // Written without the lock, since other threads read it only after the join.
        _error = error;
        stopTaking(_failed);
    };
    try {
        out = std::make_unique<Output>(_path);
        if (form == Form::members)
            members = std::make_unique<MemberCompressor>(level);
        else
            deflater = std::make_unique<GzipDeflater>(level);
    } catch (const std::exception& e) {
        // The loop below still runs after a failed start. It skips all work and waits for the
        // owner to end it.
        fail(QString::fromUtf8(e.what()));
    }
    auto write = [&out](QByteArrayView piece) { out->add(piece); };
    for (;;) {
        std::string block;
        bool finishing = false;
        std::function<void()> drained;
        {
            std::unique_lock lock(_mutex);
            _ready.wait(lock, [this] { return !_queue.empty() || _ended; });
            // Leaves without `close()`, so neither the end of the stream nor the buffered rest is
            // written.
            if (_ended && !_finishStream)
                break; // abandoned
            if (!_queue.empty()) {
                block = std::move(_queue.front());
                _queue.pop_front();
                _queuedBytes -= qint64(block.size());
                _space.notify_one();
            } else {
                // Reached only with an empty queue after `finish()`, so every block accepted
                // earlier has been taken before the stream ends.
                finishing = true;
            }
            drained = _takeDrainedIfDue();
        }
        // Called before this block is compressed, so the owner can supply more in the meantime.
        if (drained)
            drained();
        if (_error) {
            if (finishing)
                break;
            continue;
        }
        const QByteArrayView bytes(block.data(), qsizetype(block.size()));
        if (!finishing && _inspect) {
            bool refused = false;
            try {
                refused = !_inspect(bytes);
            } catch (const std::exception& e) {
                fail(QString::fromUtf8(e.what()));
                continue;
            }
            if (refused) {
                // A refusal sets no error: the worker waits for the end, then completes the file
                // with the blocks before this one, and `finish()` reports success.
                stopTaking(_refused);
                continue;
            }
        }
        try {
            if (members) {
                if (finishing) {
                    if (members->members() == 0)
                        members->compress({}, write); // an empty text is still one gzip member
                    out->close();
                    break;
                }
                // Empty blocks make no member: "a", "" and "b" give two.
                if (!bytes.isEmpty())
                    members->compress(bytes, write);
                continue;
            }
            if (finishing) {
                // The order matters: this puts the last compressed bytes into the buffer, and
                // `close()` writes them out.
                deflater->finishTo(write);
                out->close();
                break;
            }
            deflater->feedTo(bytes, write);
        } catch (const std::exception& e) {
            fail(QString::fromUtf8(e.what()));
            if (finishing)
                break;
        }
    }
}

} // namespace tavrin
