#pragma once
// Writes one transfer's partial file on a thread of its own, so that neither a slow disk nor
// making folders holds up the user-interface thread. The UI thread hands over jobs in order;
// answers come back to it as queued events. The thread touches nothing but the file and the
// jobs' own copies, and never logs.

#include "core/async.h"

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tavrin {

class PartFileWriter {
public:
    // What went wrong on the file: the operating system's error code and a text for the log.
    struct FileError {
        int code = 0;
        QString text;
    };
    struct Prepared {
        std::optional<FileError> error;
        qint64 existingSize = 0; // the partial file's length, 0 when there is none
    };
    struct Closed {
        std::optional<FileError> error; // the first error since open
        qint64 written = 0;             // bytes written since open
    };

    // Called on the UI thread: onWritten with the bytes on disk since open after each write,
    // onError once when a write or the opening fails.
    explicit PartFileWriter(std::function<void(qint64)> onWritten = {}, std::function<void(FileError)> onError = {});
    ~PartFileWriter(); // finishes the queued jobs, then stops the thread
    PartFileWriter(const PartFileWriter&) = delete;
    PartFileWriter& operator=(const PartFileWriter&) = delete;

    // Makes the folder of the partial file (with its parents) and measures the file.
    QCoro::Task<Prepared> prepare(QString partPath);
    // Opens the partial file for appending, or for writing from the start; answers come with close().
    void open(QString partPath, bool append);
    // Queues a copy of the bytes. Waits only while much more than the disk has taken is queued.
    void write(QByteArrayView bytes);
    // Closes the file once everything queued is written.
    QCoro::Task<Closed> close();
    // Renames from over to (0, or the error code).
    QCoro::Task<int> rename(QString from, QString to);
    // Removes a file; a missing one is no error (0, or the error code).
    QCoro::Task<int> unlink(QString path);

    // How many bytes may wait for the disk before write() waits.
    static constexpr qint64 queueBoundBytes = 64 * 1024 * 1024;

private:
    struct File;
    template <class T> QCoro::Task<T> _ask(std::function<T(File&)> job);
    void _post(std::function<void(File&)> job, qint64 bytes = 0);
    void _loop();

    QObject _inbox; // answers are delivered through it, on the UI thread
    std::function<void(qint64)> _onWritten;
    std::function<void(FileError)> _onError;
    std::mutex _mutex;
    std::condition_variable _wake, _space;
    std::deque<std::pair<std::function<void(File&)>, qint64>> _jobs;
    qint64 _queuedBytes = 0;
    bool _stopping = false;
    std::unique_ptr<File> _file; // used by the thread only
    std::thread _thread;
};

} // namespace tavrin
