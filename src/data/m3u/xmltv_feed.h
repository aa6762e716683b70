#pragma once
// The body of a guide as it arrives: judged gzip or plain by its first two bytes (whatever the
// address or content type say), decompressed when it is gzip, and read by an XmltvReader, either
// on the calling thread or on a worker of its own. The body is never gathered: memory holds the
// pieces waiting for the worker (a few megabytes at most) and the programmes kept.

#include "data/m3u/xmltv_reader.h"

#include <QByteArrayView>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace tavrin {

class XmltvFeed {
public:
    struct Outcome {
        std::optional<XmltvGuide> guide; // nothing when the body was empty or unreadable
        std::optional<QString> error;
    };

    XmltvFeed(QSet<QString> wanted, LocalDateTime from, LocalDateTime to, bool onWorker);
    ~XmltvFeed(); // a worker still running is told to stop
    XmltvFeed(const XmltvFeed&) = delete;
    XmltvFeed& operator=(const XmltvFeed&) = delete;

    bool onWorker() const;
    // The next piece of the body. False once the guide is known to be unreadable (error() says
    // why): the rest need not be fetched. When the worker falls more than queueLimit bytes
    // behind, this waits for it, so that a fast server cannot fill memory.
    bool add(QByteArrayView piece);
    std::optional<QString> error() const;
    // The body has ended.
    QCoro::Task<Outcome> finish();
    // The body will not end: the worker stops and nothing is given.
    void cancel();

    static constexpr qsizetype queueLimit = 8 * 1024 * 1024;
    // Compressed input is passed on in slices of this size, which bounds what one slice inflates to.
    static constexpr qsizetype inflateSlice = 16 * 1024;

private:
    struct Decoder;
    struct Shared;
    std::shared_ptr<Shared> _s;
};

} // namespace tavrin
