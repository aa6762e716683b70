#pragma once
// The body of a guide as it arrives: judged gzip or plain by its first two bytes (whatever the
// address or content type say), decompressed when it is gzip, and read by an XmltvReader, either
// on the calling thread or on a worker of its own. The body is never gathered: memory holds the
// pieces waiting for the worker and the programmes kept. The caller is never made to wait: when
// the worker falls behind, the feed says so (backlogged) and calls back once it has caught up,
// so that the caller can hold the transfer back meanwhile.

#include "data/m3u/xmltv_reader.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class XmltvFeed {
public:
    struct Outcome {
        std::optional<XmltvGuide> guide; // nothing when the body was empty or unreadable
        std::optional<QString> error;
        // The document ended before it closed: the guide holds the programmes read until then
        // and the error says how it ended.
        bool partial = false;
    };

    XmltvFeed(QSet<QString> wanted, LocalDateTime from, LocalDateTime to, bool onWorker);
    ~XmltvFeed(); // a worker still running is told to stop
    XmltvFeed(const XmltvFeed&) = delete;
    XmltvFeed& operator=(const XmltvFeed&) = delete;

    bool onWorker() const;
    // The next piece of the body. False once the guide is known to be unreadable (error() says
    // why): the rest need not be fetched. Never waits.
    bool add(QByteArrayView piece);
    // Whether the worker is queueLimit bytes or more behind: the caller should stop adding until
    // whenDrained calls back.
    bool backlogged() const;
    // Calls back on this thread, from its event loop, once the worker is at most half of
    // queueLimit behind or has stopped (at once, from the loop, when that is already so). One
    // callback at a time: a later one replaces an earlier one still waiting.
    void whenDrained(std::function<void()> callback);
    std::optional<QString> error() const;
    // The body has ended.
    QCoro::Task<Outcome> finish();
    // The body will not end: the worker stops and nothing is given.
    void cancel();

    static constexpr qsizetype queueLimit = 2 * 1024 * 1024;
    // Compressed input is passed on in slices of this size, which bounds what one slice inflates to.
    static constexpr qsizetype inflateSlice = 16 * 1024;

private:
    struct Decoder;
    struct Shared;
    std::shared_ptr<Shared> _s;
};

} // namespace tavrin
