#pragma once
// A gzip file written on a thread of its own: the caller hands over blocks of text, the thread
// creates the file, compresses (GzipDeflater) and writes. Used where compressing must not hold up
// the thread that has the text: the list parser's compact copy, and a list download, whose data
// arrives on the user-interface thread. The thread shares only the queue of blocks; it never
// logs, and its first error comes back from finish(). An inspector may look at each block on the
// thread before it is compressed, so that reading the text costs its owner nothing either.

#include <QByteArrayView>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tavrin {

class BackgroundGzipFile {
public:
    enum class Form {
        stream,  // one gzip member through zlib, at the settings of GzipDeflater
        members, // one gzip member per block, through libdeflate: about three times faster for
                 // slightly larger output; read back like one stream (members follow each other)
    };

    // Sees each block on the thread, in order, before it is compressed. False drops that block and
    // every later one (push() takes no more); finish() still ends the stream of what came before.
    using Inspector = std::function<bool(QByteArrayView block)>;

    // maxQueued: push() waits while this many blocks are pending (bounded memory); 0 never waits.
    BackgroundGzipFile(QString path, int level, int maxQueued, Form form = Form::stream, Inspector inspect = {});
    ~BackgroundGzipFile(); // abandons the stream: the file stays as far as it got
    BackgroundGzipFile(const BackgroundGzipFile&) = delete;
    BackgroundGzipFile& operator=(const BackgroundGzipFile&) = delete;

    void push(std::string block);
    // Bytes handed over that the thread has not taken yet.
    qint64 queuedBytes() const;
    // Back-pressure without waiting: onDrained is called once, when at most `bytes` are queued or
    // the file takes no more. It runs at once on the caller's thread when that holds already,
    // otherwise on the writer's thread (which must not wait for the caller).
    void whenQueuedAtMost(qint64 bytes, std::function<void()> onDrained);
    // True once the thread has failed: later blocks are dropped, finish() says why.
    bool failed() const;
    // Ends the stream and closes the file, waiting for the thread; the first error, if any.
    std::optional<QString> finish();

    static constexpr size_t kWriteBytes = 262144;

private:
    void _stop(bool finishStream);
    // With the mutex held: takes the drained callback when it is due.
    std::function<void()> _takeDrainedIfDue();
    void _run(int level, Form form);

    const QString _path;
    const int _maxQueued;
    mutable std::mutex _mutex;
    std::condition_variable _ready, _space;
    std::deque<std::string> _queue;
    qint64 _queuedBytes = 0;
    qint64 _drainedAt = 0;
    std::function<void()> _onDrained;
    bool _ended = false;
    bool _finishStream = false;
    bool _failed = false;
    bool _refused = false; // the inspector said no
    const Inspector _inspect;
    std::optional<QString> _error; // written by the thread, read after join
    std::thread _thread;
};

} // namespace tavrin
