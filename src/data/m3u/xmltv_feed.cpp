#include "data/m3u/xmltv_feed.h"

#include "core/gzip.h"
#include "core/work_pools.h"

#include <QThreadPool>
#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tavrin {

namespace {

// Guides are read here rather than on the shared pool: a reader waits for the network for as
// long as the download lasts, and one that has not started would make add() wait for it. Room
// for many: they mostly wait. Never destroyed, so that a reader left waiting cannot hold up exit.
QThreadPool& guidePool()
{
    static QThreadPool* pool = newBackgroundPool(16);
    return *pool;
}

// Inflates a gzip body on a thread of its own, so that reading one slice's text and inflating
// the next overlap. Compressed slices go in and their inflated pieces come out in order, one for
// each slice. The reader keeps at most a few slices in flight, so that the stage runs only a
// little ahead of it and the feed's back-pressure still holds the transfer back.
class InflatingThread {
public:
    struct Piece {
        QByteArray plain;
        std::optional<QString> error;
    };

    InflatingThread()
        : _thread([this] {
              runBelowInterface();
              run();
          })
    {
    }
    ~InflatingThread()
    {
        {
            std::lock_guard lock(_mutex);
            _stopped = true;
        }
        _changed.notify_all();
        _thread.join();
    }
    InflatingThread(const InflatingThread&) = delete;
    InflatingThread& operator=(const InflatingThread&) = delete;

    void push(QByteArray slice)
    {
        {
            std::lock_guard lock(_mutex);
            _in.push_back(std::move(slice));
            ++_pending;
        }
        _changed.notify_all();
    }
    // No more slices.
    void end()
    {
        {
            std::lock_guard lock(_mutex);
            _ended = true;
        }
        _changed.notify_all();
    }
    // Slices given whose pieces have not been taken.
    qsizetype pending() const
    {
        std::lock_guard lock(_mutex);
        return _pending;
    }
    // The next piece; with wait, waits for it (there must be one pending), else nothing when it
    // is not ready.
    std::optional<Piece> take(bool wait)
    {
        std::unique_lock lock(_mutex);
        if (wait)
            _changed.wait(lock, [&] { return !_out.empty(); });
        if (_out.empty())
            return std::nullopt;
        std::optional<Piece> piece(std::in_place, std::move(_out.front()));
        _out.pop_front();
        --_pending;
        return piece;
    }
    // Whether the body's last member ended whole, as of the pieces taken so far.
    bool finished() const
    {
        std::lock_guard lock(_mutex);
        return _finished;
    }

private:
    void run()
    {
        GzipInflater inflater;
        bool failed = false;
        while (true) {
            QByteArray slice;
            {
                std::unique_lock lock(_mutex);
                _changed.wait(lock, [&] { return _stopped || !_in.empty() || _ended; });
                if (_stopped || _in.empty())
                    return;
                slice = std::move(_in.front());
                _in.pop_front();
            }
            Piece piece;
            if (failed) {
                piece.error = QStringLiteral("the compressed guide is damaged");
            } else {
                try {
                    if (!inflater.feed(slice, piece.plain)) {
                        piece.error = QStringLiteral("the compressed guide is damaged: ") + inflater.error();
                        piece.plain.clear();
                        failed = true;
                    }
                } catch (const std::exception& e) {
                    piece = Piece{QByteArray(), QString::fromUtf8(e.what())};
                    failed = true;
                }
            }
            {
                std::lock_guard lock(_mutex);
                _finished = !failed && inflater.finished();
                _out.push_back(std::move(piece));
            }
            _changed.notify_all();
        }
    }

    mutable std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<QByteArray> _in;
    std::deque<Piece> _out;
    qsizetype _pending = 0;
    bool _ended = false;
    bool _stopped = false;
    bool _finished = false;
    std::thread _thread; // last: starts once the rest is made
};

} // namespace

// Sniffing, decompression and reading: used by one thread at a time.
struct XmltvFeed::Decoder {
    enum class Mode { undecided, plain, gzip };

    XmltvReader reader;
    Mode mode = Mode::undecided;
    QByteArray head;
    std::unique_ptr<InflatingThread> inflating; // made once the body is known to be gzip
    std::optional<QString> error;
    // Compressed slices that may be on their way at once.
    static constexpr qsizetype kAhead = 8;

    Decoder(QSet<QString> wanted, LocalDateTime from, LocalDateTime to) : reader(std::move(wanted), from, to) {}

    bool add(QByteArrayView piece)
    {
        if (error)
            return false;
        if (mode == Mode::undecided) {
            head.append(piece);
            if (head.size() < 2)
                return true;
            mode = looksGzip(head) ? Mode::gzip : Mode::plain;
            const QByteArray first = std::exchange(head, QByteArray());
            return pass(first);
        }
        return pass(piece);
    }

    bool pass(QByteArrayView bytes)
    {
        if (mode == Mode::plain) {
            if (!reader.feed(bytes))
                error = reader.finish();
            return !error;
        }
        if (!inflating)
            inflating = std::make_unique<InflatingThread>();
        for (qsizetype off = 0; off < bytes.size(); off += inflateSlice) {
            inflating->push(bytes.sliced(off, qMin(inflateSlice, bytes.size() - off)).toByteArray());
            // The last few slices stay with the stage: it inflates them while this thread reads
            // the ones before (the rest is read with the next piece, or at the end).
            while (inflating->pending() > kAhead)
                if (!read(*inflating->take(true)))
                    return false;
        }
        return true;
    }

    // An inflated piece to the reader.
    bool read(const InflatingThread::Piece& piece)
    {
        if (piece.error) {
            error = piece.error;
            return false;
        }
        if (!piece.plain.isEmpty() && !reader.feed(piece.plain)) {
            error = reader.finish();
            return false;
        }
        return true;
    }

    Outcome finish()
    {
        if (!error && mode == Mode::undecided) {
            if (head.isEmpty())
                return Outcome{std::nullopt, QStringLiteral("the guide is empty")};
            mode = Mode::plain;
            const QByteArray first = std::exchange(head, QByteArray());
            pass(first);
        }
        bool endedEarly = false;
        if (!error && mode == Mode::gzip) {
            if (inflating) {
                inflating->end();
                while (!error && inflating->pending() > 0)
                    read(*inflating->take(true));
            }
            if (!error && !(inflating && inflating->finished()))
                error = QStringLiteral("the compressed guide ended early");
        }
        if (!error) {
            error = reader.finish();
            endedEarly = error && reader.endedEarly();
        }
        // Cut short, not malformed: what was read stands, but the guide is not whole.
        if (error && endedEarly && reader.guide().seen > 0)
            return Outcome{reader.takeGuide(), error, true};
        if (error)
            return Outcome{std::nullopt, error};
        return Outcome{reader.takeGuide(), std::nullopt};
    }
};

struct XmltvFeed::Shared {
    std::unique_ptr<Decoder> decoder;
    bool onWorker = false;
    bool finished = false;
    // Lives on the feed's thread; the worker posts the drained callback to it.
    QObject* notifier = nullptr;

    // The worker's side.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> queue;
    qsizetype queued = 0;
    bool ended = false;     // no more pieces will come
    bool cancelled = false;
    bool workerDone = false;
    std::optional<QString> workerError;
    std::function<void()> onDrained; // waiting for the queue to fall to half the limit

    // With the mutex held: hands the drained callback to the feed's thread when it is due.
    void postDrainedIfDue()
    {
        if (!onDrained || (queued > queueLimit / 2 && !workerDone && !cancelled))
            return;
        if (notifier)
            QMetaObject::invokeMethod(notifier, std::exchange(onDrained, {}), Qt::QueuedConnection);
        else
            onDrained = {};
    }
    QFuture<std::shared_ptr<Outcome>> result;

    static std::shared_ptr<Outcome> work(std::shared_ptr<Shared> s)
    {
        runBelowInterface();
        auto out = std::make_shared<Outcome>();
        try {
            while (true) {
                QByteArray piece;
                {
                    std::unique_lock lock(s->mutex);
                    s->changed.wait(lock, [&] { return s->cancelled || !s->queue.empty() || s->ended; });
                    if (s->cancelled)
                        break;
                    if (s->queue.empty()) { // ended and drained
                        lock.unlock();
                        *out = s->decoder->finish();
                        break;
                    }
                    piece = std::move(s->queue.front());
                    s->queue.pop_front();
                    s->queued -= piece.size();
                    s->postDrainedIfDue();
                }
                if (!s->decoder->add(piece)) {
                    std::lock_guard lock(s->mutex);
                    s->workerError = s->decoder->error;
                }
            }
        } catch (const std::exception& e) {
            *out = Outcome{std::nullopt, QString::fromUtf8(e.what())};
            std::lock_guard lock(s->mutex);
            s->workerError = out->error;
        }
        {
            std::lock_guard lock(s->mutex);
            s->workerDone = true;
            s->decoder.reset(); // the reader's memory goes with the worker
            s->postDrainedIfDue();
        }
        return out;
    }
};

XmltvFeed::XmltvFeed(QSet<QString> wanted, LocalDateTime from, LocalDateTime to, bool onWorker)
    : _s(std::make_shared<Shared>())
{
    _s->decoder = std::make_unique<Decoder>(std::move(wanted), from, to);
    _s->onWorker = onWorker;
    _s->decoder->reader.packDescriptions(onWorker); // deflating is work for a worker
    _s->notifier = new QObject;
    if (onWorker)
        _s->result = QtConcurrent::run(&guidePool(), &Shared::work, _s);
}

XmltvFeed::~XmltvFeed()
{
    cancel();
    QObject* notifier;
    {
        std::lock_guard lock(_s->mutex);
        notifier = std::exchange(_s->notifier, nullptr);
        _s->onDrained = {};
    }
    delete notifier; // a callback already posted to it goes with it
}

bool XmltvFeed::onWorker() const { return _s->onWorker; }

bool XmltvFeed::add(QByteArrayView piece)
{
    if (_s->finished)
        return false;
    if (!_s->onWorker)
        return _s->decoder->add(piece);
    if (piece.isEmpty())
        return !error();
    std::unique_lock lock(_s->mutex);
    if (_s->workerError || _s->workerDone)
        return false;
    _s->queue.emplace_back(piece.toByteArray());
    _s->queued += piece.size();
    lock.unlock();
    _s->changed.notify_all();
    return true;
}

bool XmltvFeed::backlogged() const
{
    if (!_s->onWorker)
        return false;
    std::lock_guard lock(_s->mutex);
    return _s->queued >= queueLimit && !_s->workerDone && !_s->cancelled;
}

void XmltvFeed::whenDrained(std::function<void()> callback)
{
    std::lock_guard lock(_s->mutex);
    _s->onDrained = std::move(callback);
    _s->postDrainedIfDue();
}

std::optional<QString> XmltvFeed::error() const
{
    if (!_s->onWorker)
        return _s->decoder ? _s->decoder->error : std::nullopt;
    std::lock_guard lock(_s->mutex);
    return _s->workerError;
}

QCoro::Task<XmltvFeed::Outcome> XmltvFeed::finish()
{
    auto s = _s;
    if (s->finished)
        co_return Outcome{std::nullopt, QStringLiteral("the guide was already read")};
    s->finished = true;
    if (!s->onWorker) {
        Outcome out = s->decoder->finish();
        s->decoder.reset();
        co_return out;
    }
    {
        std::lock_guard lock(s->mutex);
        s->ended = true;
    }
    s->changed.notify_all();
    QFuture<std::shared_ptr<Outcome>> future = s->result;
    std::shared_ptr<Outcome> out = co_await future;
    co_return out ? std::move(*out) : Outcome{std::nullopt, QStringLiteral("the guide reader stopped")};
}

void XmltvFeed::cancel()
{
    if (!_s->onWorker) {
        _s->finished = true;
        return;
    }
    {
        std::lock_guard lock(_s->mutex);
        if (_s->ended)
            return; // finishing: the worker ends by itself
        _s->cancelled = true;
        _s->queue.clear();
        _s->queued = 0;
    }
    _s->finished = true;
    _s->changed.notify_all();
}

} // namespace tavrin
