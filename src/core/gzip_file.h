#pragma once
// A gzip file written on a thread of its own: the caller hands over blocks of text, the thread
// creates the file, compresses (GzipDeflater) and writes. Used where compressing must not hold up
// the thread that has the text: the list parser's compact copy, and a list download, whose data
// arrives on the user-interface thread. The thread shares only the queue of blocks; it never
// logs, and its first error comes back from finish().

#include <QString>
#include <condition_variable>
#include <deque>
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

    // maxQueued: push() waits while this many blocks are pending (bounded memory); 0 never waits.
    BackgroundGzipFile(QString path, int level, int maxQueued, Form form = Form::stream);
    ~BackgroundGzipFile(); // abandons the stream: the file stays as far as it got
    BackgroundGzipFile(const BackgroundGzipFile&) = delete;
    BackgroundGzipFile& operator=(const BackgroundGzipFile&) = delete;

    void push(std::string block);
    // True once the thread has failed: later blocks are dropped, finish() says why.
    bool failed() const;
    // Ends the stream and closes the file, waiting for the thread; the first error, if any.
    std::optional<QString> finish();

    static constexpr size_t kWriteBytes = 262144;

private:
    void _stop(bool finishStream);
    void _run(int level, Form form);

    const QString _path;
    const int _maxQueued;
    mutable std::mutex _mutex;
    std::condition_variable _ready, _space;
    std::deque<std::string> _queue;
    bool _ended = false;
    bool _finishStream = false;
    bool _failed = false;
    std::optional<QString> _error; // written by the thread, read after join
    std::thread _thread;
};

} // namespace tavrin
