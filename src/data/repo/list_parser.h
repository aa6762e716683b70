#pragma once
// Reads a stored list (a gzip JSON array) on a worker of its own: every element becomes an item,
// a count goes out every 5,000 items, and, when asked, the compact copy and the search-index file
// are written from the same encoded bytes in the same pass. The worker shares nothing with the UI
// thread but the job, the progress signal and the outcome.

#include "core/json_element_splitter.h"
#include "core/work_pools.h"
#include "data/repo/search_index.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QtConcurrent/QtConcurrentRun>
#include <boost/json/object.hpp>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <sys/stat.h>

namespace tavrin {

// The sending end of the progress channel: the worker calls send(), listeners on the UI thread
// connect to parsed() with a queued connection. The owner keeps it alive until the outcome.
class ListParseProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void send(int count) { Q_EMIT parsed(count); }

Q_SIGNALS:
    void parsed(int count);
};

inline constexpr int kListProgressEvery = 5000;

template <class T> struct ListParseJob {
    QString sourcePath;
    std::function<std::optional<T>(const boost::json::object&)> read;
    // Optional: reads an element straight from its text when it has the form of the stored copies
    // (see movieFromCompactText), giving what read gives; nothing for other forms, which are
    // then decoded for read.
    std::function<std::optional<std::optional<T>>(std::string_view text)> readText;
    std::function<boost::json::object(const T&)> encode;
    // Optional: appends the serialised encode(item) straight to a text, used instead of encode.
    std::function<void(const T&, std::string&)> encodeText;
    std::function<QString(const T&)> title;
    QString compactScratch; // each scratch is used only when its final path is given
    QString compactPath;    // empty: no compact copy wanted
    QString indexScratch;
    QString indexPath;      // empty: no search index wanted
    ListParseProgress* progress = nullptr;
};

template <class T> struct ListParseOutcome {
    std::vector<T> items;
    int unusable = 0;
    bool badData = false;
    std::optional<QString> error;
    std::optional<QString> compactError;
    std::optional<QString> indexError;
    // How long the job waited for a thread, and how long the worker took once it started.
    qint64 queuedMs = 0;
    qint64 workMs = 0;
};

namespace detail {

// The type-free part of a parse: reading the gzip stream, and the two derived files.
struct DerivedPaths {
    QString compactScratch, compactPath, indexScratch, indexPath;
};

class DerivedListWriter {
public:
    explicit DerivedListWriter(const DerivedPaths& paths);
    ~DerivedListWriter();
    DerivedListWriter(const DerivedListWriter&) = delete;
    DerivedListWriter& operator=(const DerivedListWriter&) = delete;

    bool wantsRecords() const;
    bool wantsTitles() const;
    // One usable item: its encoded JSON and, when an index is wanted, its folded title.
    void add(const boost::json::object& encoded, const QString& foldedTitle);
    // The same with a writer that appends the serialised record to the text it is given.
    void add(const std::function<void(std::string&)>& write, const QString& foldedTitle);
    // Ends both files and moves them into place, each bearing the source's modification time
    // when it is given (see readGzipJsonObjects); gives (compact error, index error).
    std::pair<std::optional<QString>, std::optional<QString>> finish(const std::optional<struct timespec>& sourceTime = {});
    // The read failed: nothing is written and no scratch file stays.
    void discard();

private:
    struct State;
    std::unique_ptr<State> _s;
};

// Runs tasks in order on a thread of its own, so that the parse thread can go on reading while
// the items before are encoded. post() waits while a few tasks are pending, so memory stays
// bounded. A task that throws ends the work: later tasks are dropped and finish() rethrows.
class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker(); // drops what is pending and waits for the task in hand
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> task);
    // Waits until every task has run; rethrows the first exception of a task.
    void finish();

private:
    struct State;
    std::unique_ptr<State> _s;
};

// Decompresses and splits the file, calling sink for every JSON object element. sourceTime, when
// given, gets the modification time of the file as opened: files derived from it carry that time,
// so that they never look newer than a list moved into its place while it was read. share, when
// given, is told before each piece of text is split how much of the file (0 to 1) had been
// taken in once that piece was out.
JsonStreamEnd readGzipJsonObjects(const QString& path, const JsonObjectStream::Sink& sink,
                                  std::optional<struct timespec>* sourceTime = nullptr,
                                  const JsonObjectStream::TextSink& text = {},
                                  const std::function<void(double)>& share = {});

// Room for the whole list, told from the items read out of the first part of the file: a list
// grown step by step copies itself into fresh memory at every step, and on a thread whose memory
// is new each page of those copies costs a fault. Nothing until a share of the file is known.
inline size_t expectedItems(size_t itemsSoFar, double shareSoFar)
{
    if (itemsSoFar < 64 || shareSoFar <= 0 || shareSoFar >= 1)
        return 0;
    // An eighth more, since the first part may pack better or worse than the rest; never more
    // than sixteen times what came so far, whatever the rest of the file may look like.
    const double expected = double(itemsSoFar) / shareSoFar * 1.125 + 64;
    return size_t(std::min(expected, double(itemsSoFar) * 16));
}

} // namespace detail

// Items are encoded for the derived files in batches of this many, on a thread of their own.
inline constexpr size_t kListEncodeBatch = 1000;

// The worker's body.
template <class T> ListParseOutcome<T> parseList(const ListParseJob<T>& job)
{
    ListParseOutcome<T> out;
    std::optional<detail::DerivedListWriter> derived;
    std::optional<detail::SerialWorker> encoder; // after derived: it stops before derived goes
    try {
        derived.emplace(detail::DerivedPaths{job.compactScratch, job.compactPath, job.indexScratch, job.indexPath});
        const bool records = derived->wantsRecords();
        const bool titles = derived->wantsTitles();
        std::vector<T> batch; // copies of the items, encoded on the encoder's thread
        auto sendBatch = [&] {
            encoder->post([&job, &derived, titles, batch = std::move(batch)] {
                for (const T& item : batch) {
                    const QString title = titles ? foldForSearch(job.title(item)) : QString();
                    if (job.encodeText)
                        derived->add([&](std::string& out) { job.encodeText(item, out); }, title);
                    else
                        derived->add(job.encode(item), title);
                }
            });
            batch = std::vector<T>();
            batch.reserve(kListEncodeBatch);
        };
        if (records) {
            encoder.emplace();
            batch.reserve(kListEncodeBatch);
        }
        auto take = [&](std::optional<T>&& item) {
            if (!item) {
                ++out.unusable;
                return;
            }
            if (records) {
                batch.push_back(*item);
                if (batch.size() == kListEncodeBatch)
                    sendBatch();
            }
            out.items.push_back(std::move(*item));
            if (out.items.size() % kListProgressEvery == 0 && job.progress)
                job.progress->send(int(out.items.size()));
        };
        JsonObjectStream::TextSink text;
        if (job.readText)
            text = [&](QByteArrayView element) {
                std::optional<std::optional<T>> item = job.readText(std::string_view(element.data(), size_t(element.size())));
                if (!item)
                    return JsonObjectStream::Text::decode;
                take(std::move(*item));
                return JsonObjectStream::Text::taken;
            };
        // Once the first piece of text is read, the rest of the list gets its room at once.
        double shareRead = 0;
        bool reserved = false;
        const auto share = [&](double next) {
            if (!reserved && shareRead > 0) {
                reserved = true;
                out.items.reserve(std::max(out.items.size(), detail::expectedItems(out.items.size(), shareRead)));
            }
            shareRead = next;
        };
        std::optional<struct timespec> sourceTime;
        const JsonStreamEnd end = detail::readGzipJsonObjects(
            job.sourcePath,
            [&](const boost::json::object& element) {
                take(job.read(element));
                return true;
            },
            &sourceTime, text, share);
        if (end.error) {
            encoder.reset();
            derived->discard();
            out.items.clear();
            out.error = end.error;
            out.badData = end.badData;
            return out;
        }
        // Elements that are no record at all are as unusable as records the reader refused.
        out.unusable += int(end.skipped);
        if (records) {
            if (!batch.empty())
                sendBatch();
            encoder->finish();
        }
        std::tie(out.compactError, out.indexError) = derived->finish(sourceTime);
    } catch (const std::exception& e) {
        encoder.reset();
        if (derived)
            derived->discard();
        out.items.clear();
        out.error = QString::fromUtf8(e.what());
        out.badData = false;
    }
    return out;
}

// Runs parseList on a thread of the list pool, so that a list a screen waits for never queues
// behind other work, and hands the items over without copying them.
template <class T> QCoro::Task<ListParseOutcome<T>> parseListInBackground(ListParseJob<T> job)
{
    QElapsedTimer queued;
    queued.start();
    auto running = runOn(listPool(), [job = std::move(job), queued]() {
        const qint64 waited = queued.elapsed();
        QElapsedTimer work;
        work.start();
        ListParseOutcome<T> out = parseList(job);
        out.queuedMs = waited;
        out.workMs = work.elapsed();
        return out;
    });
    ListParseOutcome<T> outcome = co_await std::move(running);
    co_return outcome;
}

} // namespace tavrin
