/*
 * Queues file operations as closures that a single worker thread runs in the order they were
 * posted, each against one File state holding the descriptor, the first error and the byte count.
 * open() resets that state, write() adds to it and close() reports it, so each file needs them in
 * that order. Results and progress come back as queued calls on the inbox object, which keeps
 * callbacks and awaiting coroutines on its thread. The mutex guards only the queue, its byte total
 * and the stop flag.
 */
#include "data/downloads/part_file_writer.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tavrin {

namespace {
QString osText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }
} // namespace

struct PartFileWriter::File {
    int fd = -1;
    std::optional<FileError> error;
    qint64 written = 0;
    bool reported = false;

    void fail(int code, const QString& what)
    {
        // Keeps the first error, since later ones may only follow from it and close() should
        // return the cause.
        if (!error)
            error = FileError{code, what + osText(code)};
    }
    void closeFd()
    {
        if (fd < 0)
            return;
        // Some file systems report a failed write only at close, so this result counts as an error
        // of the file. The descriptor is given up either way: closing the same number again could
        // hit a file opened since.
        if (::close(fd) != 0)
            fail(errno, QStringLiteral("cannot close the partial file: "));
        fd = -1;
    }
};

PartFileWriter::PartFileWriter(std::function<void(qint64)> onWritten, std::function<void(FileError)> onError)
    : _onWritten(std::move(onWritten)), _onError(std::move(onError)), _file(std::make_unique<File>())
{
    // Started in the body, once every member the loop reads has been constructed.
    _thread = std::thread([this] { _loop(); });
}

PartFileWriter::~PartFileWriter()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
    // After the join no other thread uses the File, so it can be closed here without a lock.
    _file->closeFd();
}

void PartFileWriter::_loop()
{
    while (true) {
        std::pair<std::function<void(File&)>, qint64> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            // An empty queue here means the writer is stopping; while jobs remain, the stop flag
            // does not end the loop.
            if (_jobs.empty())
                return;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        const qint64 before = _file->written;
        job.first(*_file);
        // A write that fails midway still reports the bytes it got out, ahead of the error below.
        // Reopening after 500 written bytes also changes the count, and reports 0.
        if (_file->written != before && _onWritten) {
            const qint64 written = _file->written;
            QMetaObject::invokeMethod(&_inbox, [this, written] { _onWritten(written); }, Qt::QueuedConnection);
        }
        if (job.second > 0) {
            {
                std::lock_guard lock(_mutex);
                // Subtracted only after the job has run, so the piece being written still counts
                // towards the bound.
                _queuedBytes -= job.second;
            }
            _space.notify_all();
        }
        // The first failure goes to the UI thread at once, so that it can stop the transfer.
        if (_file->error && !_file->reported) {
            _file->reported = true;
            if (_onError) {
                FileError copy = *_file->error;
                QMetaObject::invokeMethod(&_inbox, [this, copy] { _onError(copy); }, Qt::QueuedConnection);
            }
        }
    }
}

void PartFileWriter::_post(std::function<void(File&)> job, qint64 bytes)
{
    {
        std::unique_lock lock(_mutex);
        // Only a disk much slower than the network makes the UI thread wait here.
        if (bytes > 0)
            _space.wait(lock, [this] { return _queuedBytes < queueBoundBytes; });
        // The bound is tested before this piece is added, so the total can pass it by one piece:
        // with 1 byte of room, a 1 MiB piece is still taken. Jobs of 0 bytes skip the wait,
        // however full the queue is.
        _queuedBytes += bytes;
        _jobs.emplace_back(std::move(job), bytes);
    }
    _wake.notify_one();
}

template <class T> QCoro::Task<T> PartFileWriter::_ask(std::function<T(File&)> job)
{
    struct Answer {
        std::optional<T> value;
        OneShot done;
    };
    // Shared by the coroutine and the queued event, so neither depends on the other's lifetime.
    // The value is set on the inbox's thread just before done, and so needs no lock.
    auto answer = std::make_shared<Answer>();
    QObject* inbox = &_inbox;
    _post([job = std::move(job), answer, inbox](File& file) {
        T value = job(file);
        QMetaObject::invokeMethod(
            inbox, [answer, value = std::move(value)]() mutable {
                answer->value = std::move(value);
                answer->done.complete();
            },
            Qt::QueuedConnection);
    });
    co_await answer->done;
    co_return std::move(*answer->value);
}

QCoro::Task<PartFileWriter::Prepared> PartFileWriter::prepare(QString partPath)
{
    const QByteArray native = QFile::encodeName(partPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(partPath).absolutePath());
    return _ask<Prepared>([native, folder](File&) {
        Prepared out;
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(folder.toStdString()), ec);
        if (ec) {
            out.error = FileError{ec.value(), QStringLiteral("cannot create the downloads folder: ") + QString::fromStdString(ec.message())};
            return out;
        }
        struct stat st {};
        // A missing path, or one that is not a regular file, leaves the size at 0.
        if (::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode))
            out.existingSize = qint64(st.st_size);
        return out;
    });
}

void PartFileWriter::open(QString partPath, bool append)
{
    const QByteArray native = QFile::encodeName(partPath);
    _post([native, append](File& file) {
        file.closeFd();
        file.error.reset();
        file.reported = false;
        // Counts this opening only: appending 200 bytes to a file of 1000 gives 200, not 1200.
        file.written = 0;
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        file.fd = ::open(native.constData(), flags, 0644);
        if (file.fd < 0)
            file.fail(errno, QStringLiteral("cannot open the partial file: "));
    });
}

void PartFileWriter::write(QByteArrayView bytes)
{
    QByteArray copy(bytes.data(), bytes.size());
    const qint64 size = copy.size();
    _post(
        [copy = std::move(copy)](File& file) {
            // After a failure the queued pieces are dropped, so no later bytes land behind a gap.
            if (file.fd < 0 || file.error)
                return;
            const char* data = copy.constData();
            qsizetype left = copy.size();
            while (left > 0) {
                const ssize_t n = ::write(file.fd, data, size_t(left));
                if (n < 0) {
                    if (errno == EINTR)
                        continue;
                    file.fail(errno, QStringLiteral("cannot write the partial file: "));
                    return;
                }
                // The system may take less than asked: of 10000 bytes it may accept 4096, and the
                // next round offers the other 5904.
                data += n;
                left -= n;
                file.written += n;
            }
        },
        size);
}

QCoro::Task<PartFileWriter::Closed> PartFileWriter::close()
{
    return _ask<Closed>([](File& file) {
        file.closeFd();
        return Closed{file.error, file.written};
    });
}

QCoro::Task<int> PartFileWriter::rename(QString from, QString to)
{
    const QByteArray a = QFile::encodeName(from), b = QFile::encodeName(to);
    return _ask<int>([a, b](File&) { return ::rename(a.constData(), b.constData()) == 0 ? 0 : errno; });
}

QCoro::Task<int> PartFileWriter::unlink(QString path)
{
    const QByteArray native = QFile::encodeName(path);
    return _ask<int>([native](File&) { return ::unlink(native.constData()) == 0 || errno == ENOENT ? 0 : errno; });
}

} // namespace tavrin
