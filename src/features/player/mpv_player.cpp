/*
 * Drives one libmpv core with asynchronous requests and turns what it reports into _state and
 * signals. A wakeup from libmpv's threads queues _drain, which feeds events to _onEvent; a
 * numbered answer completes the reply that a coroutine awaits. Opens may first wait for the video
 * output, and track changes asked for meanwhile are held until the item plays or ends. Log lines
 * are gathered while a file opens, so an end in error can be told with its cause. Only the wakeup
 * flag is atomic; the rest of the state belongs to the object's own thread.
 */
#include "features/player/mpv_player.h"

#include "core/log.h"
#include "core/redact.h"

#include <QMetaObject>
#include <QRegularExpression>
#include <QVariantList>
#include <QVariantMap>
#include <cmath>
#include <mpv/client.h>
#include <utility>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("player.mpv");

// Passed to libmpv with each observed property and handed back in its change events, so
// _onProperty can switch on a number and need not compare names. Requests take their numbers from
// _nextId; the two series cannot be confused, because property changes arrive as another event
// type.
enum Observed : uint64_t { obsTimePos = 1, obsDuration, obsCacheTime, obsPausedForCache, obsPause, obsTrackList, obsAid, obsSid, obsVolume, obsSpeed, obsCurrentAo };

// Rounds to the nearest millisecond: 12.3456 s gives 12346. NaN, infinity and negative values
// become 0, since llround has no usable result for a number that is not finite.
std::chrono::milliseconds fromSeconds(double s)
{
    if (!std::isfinite(s) || s < 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(qint64(std::llround(s * 1000.0)));
}

// Three decimals keep the full millisecond: 90500 becomes "90.500". QString::number writes a
// decimal point in any locale, which is what libmpv parses.
QString secondsText(std::chrono::milliseconds ms) { return QString::number(double(ms.count()) / 1000.0, 'f', 3); }

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

// libavformat's HTTP refusals ("HTTP error 404 Not Found") come at warning level.
bool carriesHttpStatus(const QString& line)
{
    // The closing word boundary demands exactly three digits: "HTTP error 404 Not Found" matches,
    // "HTTP error 4040" does not.
    static const QRegularExpression status(QStringLiteral(R"(\b(?:http error|server returned)\s+[1-5]\d\d\b)"),
                                           QRegularExpression::CaseInsensitiveOption);
    return status.match(line).hasMatch();
}

// Audio and video output problems never end an open; a missing sound device is no cause.
bool isOutputPrefix(const QString& prefix)
{
    return prefix == QLatin1String("ao") || prefix == QLatin1String("vo") || prefix.startsWith(QLatin1String("ao/"))
        || prefix.startsWith(QLatin1String("vo/"));
}

} // namespace

// Cleans a line before it is logged or shown. redact runs first, then whole addresses and the name
// after "resolve hostname" are replaced by a placeholder. The address pattern may not end in a
// full stop, comma, semicolon, colon or closing bracket, so the punctuation of the sentence around
// it survives.
QString playerErrorText(const QString& text)
{
    static const QRegularExpression address(QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://[^\s'"<>]*[^\s'"<>.,;:)])"));
    static const QRegularExpression host(QStringLiteral(R"((resolve hostname\s+)[^\s:]+)"), QRegularExpression::CaseInsensitiveOption);
    QString out = redact(text);
    out.replace(address, QStringLiteral("<address>"));
    out.replace(host, QStringLiteral("\\1<address>"));
    return out;
}

// Copies a libmpv node tree into Qt values, calling itself for the members of arrays and maps, so
// the result stays valid after libmpv frees the node. A format without a case here, such as
// MPV_FORMAT_NONE, gives an invalid QVariant.
QVariant mpvNodeToVariant(const void* p)
{
    const auto* node = static_cast<const mpv_node*>(p);
    switch (node->format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node->u.string);
    case MPV_FORMAT_FLAG:
        return bool(node->u.flag);
    case MPV_FORMAT_INT64:
        return qint64(node->u.int64);
    case MPV_FORMAT_DOUBLE:
        return node->u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node->u.list->num; ++i)
            list << mpvNodeToVariant(&node->u.list->values[i]);
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node->u.list->num; ++i)
            map.insert(QString::fromUtf8(node->u.list->keys[i]), mpvNodeToVariant(&node->u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// Runs when the last shared owner lets go. mpv_terminate_destroy waits for the core to shut down,
// so the thread that drops that last reference may block for a while.
MpvHandle::~MpvHandle()
{
    if (_h)
        mpv_terminate_destroy(_h);
}

// If libmpv cannot be created or started, _handle stays empty and the object lives on; requests
// then complete with MPV_ERROR_UNINITIALIZED. The options are set between mpv_create and
// mpv_initialize, because some of them take effect only at start.
MpvPlayer::MpvPlayer(PlayerConfiguration configuration, QObject* parent, Clock& clock)
    : PlayerLayer(parent), _config(std::move(configuration)), _drainQueued(std::make_shared<std::atomic<bool>>(false)), _clock(&clock)
{
    qRegisterMetaType<std::chrono::milliseconds>();
    _state.audioTracks = {PlayerTrack::automatic(), PlayerTrack::none()};
    _state.subtitleTracks = {PlayerTrack::automatic(), PlayerTrack::none()};

    mpv_handle* h = mpv_create();
    if (!h) {
        log().error(kTag, QStringLiteral("libmpv could not be created"));
        return;
    }
    // A refused option is logged and passed over, so one unknown name in the configuration does
    // not keep the player from starting.
    auto opt = [h](const char* name, const QString& value) {
        const int rc = mpv_set_option_string(h, name, value.toUtf8().constData());
        if (rc < 0)
            log().warn(kTag, QStringLiteral("could not set %1: %2").arg(QLatin1String(name), QString::fromUtf8(mpv_error_string(rc))));
    };
    // The layer's own defaults: no configuration files, scripts, key bindings or terminal; a
    // player that waits idle between items and never downloads anything on its own.
    opt("config", QStringLiteral("no"));
    opt("terminal", QStringLiteral("no"));
    opt("input-default-bindings", QStringLiteral("no"));
    opt("input-vo-keyboard", QStringLiteral("no"));
    opt("osc", QStringLiteral("no"));
    opt("load-scripts", QStringLiteral("no"));
    opt("ytdl", QStringLiteral("no"));
    opt("idle", QStringLiteral("yes"));
    opt("keep-open", QStringLiteral("no"));
    opt("gpu-hwdec-interop", QStringLiteral("no"));
    // A sound device that cannot be opened leaves the picture playing, without sound.
    opt("audio-fallback-to-null", QStringLiteral("yes"));

    opt("vo", _config.vo);
    opt("title", _config.title);
    // The same limit is given to the data ahead of the playhead and to the data behind it, so the
    // cache may grow to about twice bufferSize.
    opt("demuxer-max-bytes", QString::number(_config.bufferSize));
    opt("demuxer-max-back-bytes", QString::number(_config.bufferSize));
    // Both layers of libavformat open addresses: the stream (plain HTTP) and the demuxer (the
    // segments of a playlist). The stream's options are rewritten at every open, and keep the
    // whitelist through setMpvProperty.
    if (!_config.protocolWhitelist.isEmpty()) {
        // The brackets keep the commas between protocols from being read as the start of another
        // option.
        opt("demuxer-lavf-o", QStringLiteral("protocol_whitelist=[%1]").arg(_config.protocolWhitelist.join(QLatin1Char(','))));
        opt("stream-lavf-o", _withWhitelist(QString()));
    }
    // These come last, so an entry that names an option set above overrides it.
    for (const auto& [name, value] : _config.options) {
        opt(name.toUtf8().constData(), value);
        // Only the first output of the list counts: "null,alsa" gives "null". _onProperty needs it
        // to tell a null output that was asked for from one libmpv fell back to.
        if (name == QLatin1String("ao"))
            _configuredAo = value.section(QLatin1Char(','), 0, 0).trimmed();
    }

    // No MpvHandle owns the core yet, so it has to be destroyed here by hand.
    if (const int rc = mpv_initialize(h); rc < 0) {
        log().error(kTag, QStringLiteral("libmpv could not start: ") + QString::fromUtf8(mpv_error_string(rc)));
        mpv_terminate_destroy(h);
        return;
    }
    _handle = std::make_shared<MpvHandle>(h);

    // Warnings are read too: libavformat's HTTP errors (404, 403) arrive at that level, and an
    // end-file error is reported together with the latest of them.
    const QString level = _config.logLevel.isEmpty() ? QStringLiteral("error") : _config.logLevel;
    // _onEvent compares each line with the configured level again, so asking libmpv for more here
    // does not widen what errorOccurred carries.
    const QString requested = (level == QLatin1String("fatal") || level == QLatin1String("error")) ? QStringLiteral("warn") : level;
    mpv_request_log_messages(h, requested.toUtf8().constData());

    // libmpv sends a first change event for each observed property and then one when the value
    // changes, so _state fills up without any explicit read.
    mpv_observe_property(h, obsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, obsDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, obsCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, obsPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(h, obsPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(h, obsTrackList, "track-list", MPV_FORMAT_NODE);
    mpv_observe_property(h, obsAid, "aid", MPV_FORMAT_STRING);
    mpv_observe_property(h, obsSid, "sid", MPV_FORMAT_STRING);
    mpv_observe_property(h, obsVolume, "volume", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, obsSpeed, "speed", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, obsCurrentAo, "current-ao", MPV_FORMAT_STRING);

    // Called on libmpv's threads: only post a drain to the UI thread, once until it has run.
    mpv_set_wakeup_callback(h, [](void* self) { static_cast<MpvPlayer*>(self)->_scheduleDrain(); }, this);
}

MpvPlayer::~MpvPlayer() { dispose(); }

// Shuts the player down and answers whoever still waits. A second call, as from the destructor
// after an explicit one, finds no handle and returns. Without the completions below, coroutines
// that await a reply, a held track change or the video output would stay suspended for good.
void MpvPlayer::dispose()
{
    if (!_handle)
        return;
    mpv_handle* h = _handle->get();
    // After this returns libmpv never calls back into this object.
    mpv_set_wakeup_callback(h, nullptr, nullptr);
    const char* stopArgs[] = {"stop", nullptr};
    mpv_command(h, stopArgs);
    _handle.reset(); // the core ends once the video view's renderer lets go too
    // The map is emptied before anyone is woken, so a coroutine that resumes inside complete() and
    // calls the player again cannot disturb the loop.
    auto replies = std::move(_replies);
    _replies.clear();
    for (auto& [id, reply] : replies) {
        reply->error = MPV_ERROR_UNINITIALIZED;
        reply->done.complete();
    }
    for (const Held& h : std::exchange(_heldTrackChanges, {})) {
        h.reply->error = MPV_ERROR_UNINITIALIZED;
        h.reply->done.complete();
    }
    if (_videoReady)
        _videoReady->complete();
}

// exchange returns the old value, so of several wakeups only the first posts a drain until _drain
// clears the flag. The queued call is what moves the work to this object's thread; libmpv forbids
// calling its API from within the wakeup callback.
void MpvPlayer::_scheduleDrain()
{
    if (_drainQueued->exchange(true))
        return;
    QMetaObject::invokeMethod(this, &MpvPlayer::_drain, Qt::QueuedConnection);
}

void MpvPlayer::_drain()
{
    // Cleared before the loop, so an event that arrives during it queues another drain. Were it
    // cleared afterwards, a wakeup between the last empty read and the store would be lost and its
    // event would lie in the queue until the next one.
    _drainQueued->store(false);
    // A listener may delete or dispose of the player while an event is handled, so both are
    // checked again in each round. keep holds the core meanwhile, because the event's memory
    // belongs to it.
    QPointer<MpvPlayer> self(this);
    while (self && _handle) {
        std::shared_ptr<MpvHandle> keep = _handle;
        // The timeout of 0 makes this return at once with MPV_EVENT_NONE when the queue is empty,
        // so the thread does not block.
        mpv_event* event = mpv_wait_event(keep->get(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        _onEvent(*event);
    }
    // libmpv hands out queued events before log lines: the lines that explain an end in error
    // are read only now.
    if (self && _handle && _endError)
        _tellEndError();
}

// Registers a reply ahead of a property read. The number put in *id travels with the request and
// is what _onEvent looks up; if libmpv refuses the request, the caller has to erase the entry.
MpvPlayer::ReplyPtr MpvPlayer::_newReply(const QString& what, uint64_t* id)
{
    auto reply = std::make_shared<Reply>();
    reply->what = what;
    *id = _nextId++;
    _replies.emplace(*id, reply);
    return reply;
}

// Gives a reply that is already complete, so a failure known beforehand takes the same await
// functions as one reported by libmpv.
MpvPlayer::ReplyPtr MpvPlayer::_failed(const QString& what, int error)
{
    auto reply = std::make_shared<Reply>();
    reply->what = what;
    reply->error = error;
    reply->done.complete();
    return reply;
}

// Numbers the reply and sends the request. libmpv posts no event for a request it refuses at once,
// so the entry is then removed and the reply completed here. Afterwards the reply is either done
// or in _replies, waiting for _onEvent or dispose.
void MpvPlayer::_dispatch(const ReplyPtr& reply, const Send& send)
{
    if (!_handle) {
        reply->error = MPV_ERROR_UNINITIALIZED;
        reply->done.complete();
        return;
    }
    const uint64_t id = _nextId++;
    _replies.emplace(id, reply);
    if (const int rc = send(_handle->get(), id); rc < 0) {
        _replies.erase(id);
        reply->error = rc;
        reply->done.complete();
    }
}

// The closure owns UTF-8 copies of the arguments, so a held command can still be sent long after
// args is gone. The pointer array is built at the moment of sending and closed with a null, which
// is how libmpv finds the end of the arguments.
MpvPlayer::Send MpvPlayer::_commandSend(const QStringList& args)
{
    QList<QByteArray> utf8;
    for (const QString& a : args)
        utf8 << a.toUtf8();
    return [utf8](mpv_handle* h, uint64_t id) {
        std::vector<const char*> argv;
        for (const QByteArray& a : utf8)
            argv.push_back(a.constData());
        argv.push_back(nullptr);
        return mpv_command_async(h, id, argv.data());
    };
}

MpvPlayer::Send MpvPlayer::_setSend(const QString& name, const QString& value)
{
    // For MPV_FORMAT_STRING libmpv expects the address of a char pointer, not the text itself,
    // hence the local copy and &data.
    return [n = name.toUtf8(), v = value.toUtf8()](mpv_handle* h, uint64_t id) {
        QByteArray text = v;
        char* data = text.data();
        return mpv_set_property_async(h, id, n.constData(), MPV_FORMAT_STRING, &data);
    };
}

MpvPlayer::ReplyPtr MpvPlayer::_command(const QString& what, const QStringList& args)
{
    auto reply = std::make_shared<Reply>();
    reply->what = what;
    _dispatch(reply, _commandSend(args));
    return reply;
}

MpvPlayer::ReplyPtr MpvPlayer::_set(const QString& name, const QString& value)
{
    auto reply = std::make_shared<Reply>();
    reply->what = QStringLiteral("set ") + name;
    _dispatch(reply, _setSend(name, value));
    return reply;
}

// Sends a track change at once, or holds it together with the number of the open it is meant for.
// With _openSerial at 3, a change asked for while that item opens is stored for 3, and one asked
// for while nothing is open is stored for 4.
MpvPlayer::ReplyPtr MpvPlayer::_trackChange(const QString& what, Send send)
{
    auto reply = std::make_shared<Reply>();
    reply->what = what;
    if (_handle && _holdsTrackChanges()) {
        // Asked for while an item opens: it belongs to that item. Asked for while nothing is
        // open: it goes to the next one.
        const bool opening = _opensAwaitingOutput > 0 || _opensUnanswered > 0 || _startingEntry.has_value();
        _heldTrackChanges.push_back({reply, std::move(send), opening ? _openSerial : _openSerial + 1});
    } else {
        _dispatch(reply, send);
    }
    return reply;
}

// No held change carries a number above _openSerial + 1, so this limit drops them all: at
// _openSerial 3 the limit is 5, and those for 3 and 4 go.
void MpvPlayer::forgetHeldChanges() { _dropHeldBefore(_openSerial + 2); }

// Keeps the changes meant for the given open or a later one, in their order, and completes the
// others with an error so that their callers do not wait for good. why takes the place of libmpv's
// general error text in _failureOf.
void MpvPlayer::_dropHeldBefore(uint64_t open)
{
    std::vector<Held> kept;
    for (Held& h : _heldTrackChanges) {
        if (h.forOpen >= open) {
            kept.push_back(std::move(h));
            continue;
        }
        h.reply->error = MPV_ERROR_GENERIC;
        h.reply->why = QStringLiteral("dropped: another item was opened before it played");
        h.reply->done.complete();
    }
    _heldTrackChanges = std::move(kept);
}

// Called wherever an open may have been answered, played, ended or given up; while changes still
// have to be held it does nothing. The list is swapped out before sending, because a refused
// change completes inside _dispatch and its caller may ask for another one there.
void MpvPlayer::_releaseTrackChanges()
{
    if (_holdsTrackChanges() || _heldTrackChanges.empty())
        return;
    // Requests are served in order: the changes go as they were asked for.
    const std::vector<Held> held = std::exchange(_heldTrackChanges, {});
    for (const Held& h : held)
        _dispatch(h.reply, h.send);
}

// Relies on playlist entry ids growing: once an entry has played or ended, it and those before it
// need no more waiting. The end can be seen before the answer to loadfile. If entry 7 has settled
// first, the late answer with 7 is not above _settledEntry, and _onEvent does not mark it as
// starting.
void MpvPlayer::_entrySettled(int64_t entry)
{
    _settledEntry = std::max(_settledEntry, entry);
    if (_startingEntry && *_startingEntry <= entry)
        _startingEntry.reset();
}

// The detail names the request and then the reason, as in "set aid: property unavailable". The
// reply's own why is preferred to libmpv's text.
Failure MpvPlayer::_failureOf(const Reply& reply)
{
    const QString text = reply.what + QStringLiteral(": ") + (reply.why.isEmpty() ? QString::fromUtf8(mpv_error_string(reply.error)) : reply.why);
    return Failures::playback(QStringLiteral("This stream could not be played."), redact(text), QStringLiteral("failure.playback.generic"));
}

// The reply is taken by value, so the coroutine keeps it alive after _onEvent has removed it from
// _replies. libmpv's error codes are negative; 0 and above mean success.
QCoro::Task<VoidResult> MpvPlayer::_awaitDone(ReplyPtr reply)
{
    OneShot done = reply->done;
    co_await done;
    if (reply->error < 0)
        co_return Err{_failureOf(*reply)};
    co_return ok();
}

QCoro::Task<Result<QString>> MpvPlayer::_awaitText(ReplyPtr reply)
{
    OneShot done = reply->done;
    co_await done;
    if (reply->error < 0)
        co_return Err{_failureOf(*reply)};
    co_return Ok{reply->value.toString()};
}

QCoro::Task<Result<QVariant>> MpvPlayer::_awaitValue(ReplyPtr reply)
{
    OneShot done = reply->done;
    co_await done;
    if (reply->error < 0)
        co_return Err{_failureOf(*reply)};
    co_return Ok{reply->value};
}

// Sends the item's headers, the end of any pause and the load, in that order. Only the answer to
// the load is returned, so a refused header list or pause does not by itself fail the open.
MpvPlayer::ReplyPtr MpvPlayer::_issueOpen(const PlayerMedia& media)
{
    if (!_handle)
        return _failed(QStringLiteral("open"), MPV_ERROR_UNINITIALIZED);
    // The request headers go with this item only; a header that would smuggle in more lines
    // is left out.
    QStringList fields;
    for (auto it = media.headers.cbegin(); it != media.headers.cend(); ++it) {
        // A header goes out as "name: value", so a colon inside the name would shift the point
        // where the value begins. The warning does not repeat the header, which keeps its contents
        // out of the log.
        if (it.key().isEmpty() || hasLineBreak(it.key()) || hasLineBreak(it.value()) || it.key().contains(QLatin1Char(':'))) {
            log().warn(kTag, QStringLiteral("left out a malformed request header"));
            continue;
        }
        fields << it.key() + QStringLiteral(": ") + it.value();
    }
    {
        // These containers point into one another: ptrs into the text of utf8, values at the same
        // text, and the list at values. None may be resized once the next is built. libmpv copies
        // the node during the call, so they may end with this block.
        QList<QByteArray> utf8;
        for (const QString& f : fields)
            utf8 << f.toUtf8();
        std::vector<char*> ptrs;
        for (QByteArray& f : utf8)
            ptrs.push_back(f.data());
        std::vector<mpv_node> values(ptrs.size());
        for (size_t i = 0; i < ptrs.size(); ++i) {
            values[i].format = MPV_FORMAT_STRING;
            values[i].u.string = ptrs[i];
        }
        // An item without headers sends an empty array too, which clears those of the item before
        // it. An array has no keys, hence the null.
        mpv_node_list list{int(values.size()), values.data(), nullptr};
        mpv_node node;
        node.format = MPV_FORMAT_NODE_ARRAY;
        node.u.list = &list;
        // Requests are served in order, so the headers are in place before the load.
        mpv_set_property_async(_handle->get(), 0, "http-header-fields", MPV_FORMAT_NODE, &node);
    }
    _set(QStringLiteral("pause"), QStringLiteral("no"));
    _setCompleted(false);
    auto reply = std::make_shared<Reply>();
    reply->what = QStringLiteral("open");
    reply->open = true;
    ++_opensUnanswered;
    _dispatch(reply, _commandSend({QStringLiteral("loadfile"), media.uri, QStringLiteral("replace")}));
    // The load was refused at once and no event will follow, so the count is taken back here. Left
    // standing, it would make later track changes look as if an item were still opening.
    if (reply->done.isDone()) {
        --_opensUnanswered;
        _releaseTrackChanges();
    }
    return reply;
}

// With the whitelist http,tcp, the options "timeout=5,protocol_whitelist=[file]" become
// "timeout=5,protocol_whitelist=[http,tcp]". Without a configured whitelist the options pass
// through unchanged.
QString MpvPlayer::_withWhitelist(const QString& streamOptions) const
{
    if (_config.protocolWhitelist.isEmpty())
        return streamOptions;
    QStringList parts;
    // A whitelist given by the caller is replaced by the player's own.
    static const QRegularExpression given(QStringLiteral(R"((^|,)protocol_whitelist=(\[[^\]]*\]|[^,]*))"));
    QString rest = streamOptions;
    rest.remove(given);
    // An entry removed from the front leaves its comma behind: "protocol_whitelist=file,timeout=5"
    // turns into ",timeout=5".
    if (rest.startsWith(QLatin1Char(',')))
        rest.remove(0, 1);
    if (!rest.isEmpty())
        parts << rest;
    parts << QStringLiteral("protocol_whitelist=[%1]").arg(_config.protocolWhitelist.join(QLatin1Char(',')));
    return parts.join(QLatin1Char(','));
}

// Waits for the video output or the time limit, whichever comes first, and then opens. It is
// static and holds the player through a QPointer, because the player may be destroyed during the
// wait; self is therefore tested again after it.
QCoro::Task<VoidResult> MpvPlayer::_openWhenReady(QPointer<MpvPlayer> self, OneShot ready, PlayerMedia media)
{
    // A hidden window makes no render context; the open gives up after a bound.
    OneShot waited;
    bool timedOut = false;
    // Both the output and the timer complete waited, so a single await covers the two. relay takes
    // its arguments by value because it may still be suspended after this coroutine has finished.
    auto relay = [](OneShot from, OneShot to) -> QCoro::Task<void> {
        co_await from;
        to.complete();
    };
    relay(ready, waited);
    ScopedTimer bound(*self->_clock, videoOutputWaitMs, [waited, &timedOut]() mutable {
        if (!waited.isDone()) {
            timedOut = true;
            waited.complete();
        }
    });
    co_await waited;
    // Undoes the count made in open, ahead of the returns below. _trackChange reads a count above
    // 0 as an item that is still opening.
    if (self)
        --self->_opensAwaitingOutput;
    if (!self || self->isDisposed())
        co_return Err{Failures::playback(QStringLiteral("This stream could not be played."), QStringLiteral("the player was closed"),
                                         QStringLiteral("failure.playback.generic"))};
    // Both may have happened by the time this resumes; an output that is ready then wins over the
    // timer.
    if (timedOut && !ready.isDone()) {
        self->_releaseTrackChanges();
        co_return Err{Failures::playback(QStringLiteral("This stream could not be played."),
                                         QStringLiteral("the video view made no render context in %1 s").arg(videoOutputWaitMs / 1000),
                                         QStringLiteral("failure.playback.generic"))};
    }
    ReplyPtr reply = self->_issueOpen(media);
    QCoro::Task<VoidResult> wait = _awaitDone(std::move(reply));
    VoidResult r = co_await std::move(wait);
    co_return r;
}

QCoro::Task<VoidResult> MpvPlayer::open(PlayerMedia media)
{
    // Raising the number first sorts the held changes. Going from 3 to 4 drops those for 3, whose
    // item is being replaced, and keeps those for 4, asked for before this open while nothing was
    // playing.
    _dropHeldBefore(++_openSerial);
    _liveItem = media.live;
    // Without a core there is no use in waiting: _issueOpen reports the error straight away.
    if (_videoReady && !_videoReady->isDone() && _handle) {
        ++_opensAwaitingOutput;
        return _openWhenReady(QPointer<MpvPlayer>(this), *_videoReady, std::move(media));
    }
    return _awaitDone(_issueOpen(media));
}

// Decides by the pause state libmpv last reported, not by the last request.
QCoro::Task<VoidResult> MpvPlayer::playOrPause() { return _paused ? play() : pause(); }
QCoro::Task<VoidResult> MpvPlayer::play() { return _awaitDone(_set(QStringLiteral("pause"), QStringLiteral("no"))); }
QCoro::Task<VoidResult> MpvPlayer::pause() { return _awaitDone(_set(QStringLiteral("pause"), QStringLiteral("yes"))); }

// "absolute" counts from the start of the item. The position is not set here; it arrives through
// the time-pos property.
QCoro::Task<VoidResult> MpvPlayer::seek(std::chrono::milliseconds position)
{
    return _awaitDone(_command(QStringLiteral("seek"), {QStringLiteral("seek"), secondsText(position), QStringLiteral("absolute")}));
}

// Values outside 0 to 100 are clamped, so 130 is sent as "100.000"; above 100 libmpv would amplify
// the sound.
QCoro::Task<VoidResult> MpvPlayer::setVolume(double volume)
{
    return _awaitDone(_set(QStringLiteral("volume"), QString::number(qBound(0.0, volume, 100.0), 'f', 3)));
}

QCoro::Task<VoidResult> MpvPlayer::setRate(double rate) { return _awaitDone(_set(QStringLiteral("speed"), QString::number(rate, 'f', 4))); }

MpvPlayer::Send MpvPlayer::_trackSwitchSend(const QString& name, const QString& id)
{
    // A stream the demuxer left out is read again from where the picture is ("seek 0"): left to
    // libmpv alone, once its demuxer has read a file to the end it never brings that stream, and
    // playback waits for it for good. A live stream is never read to its end, and libmpv refuses
    // to seek in it. Whether the item is live is known only when the change goes out.
    return [this, set = _setSend(name, id), again = _commandSend({QStringLiteral("seek"), QStringLiteral("0"), QStringLiteral("relative+exact")})](
               mpv_handle* h, uint64_t replyId) {
        // The property change alone decides what the caller hears. Nobody awaits the seek, and it
        // is not sent if the change was refused.
        const int rc = set(h, replyId);
        if (rc >= 0 && !_liveItem)
            again(h, 0);
        return rc;
    };
}

QCoro::Task<VoidResult> MpvPlayer::setAudioTrack(PlayerTrack track)
{
    return _awaitDone(_trackChange(QStringLiteral("set aid"), _trackSwitchSend(QStringLiteral("aid"), track.id)));
}

QCoro::Task<VoidResult> MpvPlayer::setSubtitleTrack(PlayerTrack track)
{
    return _awaitDone(_trackChange(QStringLiteral("set sid"), _trackSwitchSend(QStringLiteral("sid"), track.id)));
}

// "select" makes libmpv switch to the file as it is added. The command acts on the current item,
// so it is held during an open like a track switch.
QCoro::Task<VoidResult> MpvPlayer::addSubtitleFile(QString path, QString title)
{
    return _awaitDone(_trackChange(QStringLiteral("sub-add"), _commandSend({QStringLiteral("sub-add"), path, QStringLiteral("select"), title})));
}

QCoro::Task<VoidResult> MpvPlayer::stop() { return _awaitDone(_command(QStringLiteral("stop"), {QStringLiteral("stop")})); }

QCoro::Task<VoidResult> MpvPlayer::setMpvProperty(QString name, QString value)
{
    // A new value replaces the whole option, so without this the whitelist set at start would be
    // lost.
    if (name == QLatin1String("stream-lavf-o"))
        value = _withWhitelist(value);
    return _awaitDone(_set(name, value));
}

// Reads a property as text; the value comes later through _onEvent. A request refused at once is
// taken out of _replies, because no event would ever remove it.
QCoro::Task<Result<QString>> MpvPlayer::getProperty(QString name)
{
    const QString what = QStringLiteral("get ") + name;
    if (!_handle)
        return _awaitText(_failed(what, MPV_ERROR_UNINITIALIZED));
    uint64_t id = 0;
    ReplyPtr reply = _newReply(what, &id);
    if (const int rc = mpv_get_property_async(_handle->get(), id, name.toUtf8().constData(), MPV_FORMAT_STRING); rc < 0) {
        _replies.erase(id);
        return _awaitText(_failed(what, rc));
    }
    return _awaitText(std::move(reply));
}

// Works like getProperty but asks for a node, so lists and maps such as track-list keep their
// structure and number types.
QCoro::Task<Result<QVariant>> MpvPlayer::getPropertyNode(QString name)
{
    const QString what = QStringLiteral("get ") + name;
    if (!_handle)
        return _awaitValue(_failed(what, MPV_ERROR_UNINITIALIZED));
    uint64_t id = 0;
    ReplyPtr reply = _newReply(what, &id);
    if (const int rc = mpv_get_property_async(_handle->get(), id, name.toUtf8().constData(), MPV_FORMAT_NODE); rc < 0) {
        _replies.erase(id);
        return _awaitValue(_failed(what, rc));
    }
    return _awaitValue(std::move(reply));
}

// Makes later opens wait. A wait that is still running is kept, because opens may already be
// suspended on it and would miss the completion of a new one.
void MpvPlayer::holdOpensForVideoOutput()
{
    if (!_videoReady || _videoReady->isDone())
        _videoReady.emplace();
}

// The output is switched before the waiting opens wake, so their loadfile is queued behind it and
// the picture goes to the new output. If ok is false they go on with the output as it is.
void MpvPlayer::videoOutputReady(bool ok)
{
    if (ok && _handle)
        _set(QStringLiteral("vo"), QStringLiteral("libmpv"));
    if (_videoReady)
        _videoReady->complete();
}

// Puts the configured output back. Opens still waiting for the view are let go, as they would
// otherwise sit out the whole time limit.
void MpvPlayer::releaseVideoOutput()
{
    if (_handle)
        _set(QStringLiteral("vo"), _config.vo);
    if (_videoReady)
        _videoReady->complete();
}

// Turns one event into a state change, a signal or a completed reply. The event's data lasts only
// until the next mpv_wait_event, so what is kept has to be copied.
void MpvPlayer::_onEvent(const mpv_event& event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
        const auto* p = static_cast<const mpv_event_property*>(event.data);
        _onProperty(event.reply_userdata, p->data, p->format);
        break;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_GET_PROPERTY_REPLY: {
        // Requests that nobody awaits have no entry here, and their answers are passed over. A
        // found entry is erased before its reply completes, since the coroutine that resumes may
        // send new requests.
        auto it = _replies.find(event.reply_userdata);
        if (it == _replies.end())
            break;
        ReplyPtr reply = it->second;
        _replies.erase(it);
        reply->error = event.error;
        if (reply->open) {
            // The latest open's entry: track changes wait until it plays.
            --_opensUnanswered;
            const auto* c = static_cast<const mpv_event_command*>(event.data);
            // loadfile answers with a map that holds the id of the new playlist entry; a failed
            // open counts as 0.
            const qint64 entry = event.error >= 0 && c ? mpvNodeToVariant(&c->result).toMap().value(QStringLiteral("playlist_entry_id")).toLongLong() : 0;
            if (entry > _settledEntry)
                _startingEntry = entry;
            _releaseTrackChanges();
        }
        if (event.event_id == MPV_EVENT_GET_PROPERTY_REPLY && event.error >= 0) {
            // For a string the data points to a char pointer, for a node to the mpv_node itself,
            // hence the two different casts.
            const auto* p = static_cast<const mpv_event_property*>(event.data);
            if (p->format == MPV_FORMAT_STRING && p->data)
                reply->value = QString::fromUtf8(*static_cast<char* const*>(p->data));
            else if (p->format == MPV_FORMAT_NODE && p->data)
                reply->value = mpvNodeToVariant(p->data);
        }
        reply->done.complete();
        break;
    }
    case MPV_EVENT_START_FILE:
        // The next file can start before the queue has run empty. The earlier error is told now,
        // because its cause lines are cleared just below.
        if (_endError)
            _tellEndError();
        _currentEntry = static_cast<const mpv_event_start_file*>(event.data)->playlist_entry_id;
        _loaded = true;
        _restartSeen = false;
        _pausedForCache = false;
        _causeLines.clear();
        // Back to 0, so that nothing of the last file shows until libmpv reports values for this
        // one.
        _setPosition(std::chrono::milliseconds(0));
        _setDuration(std::chrono::milliseconds(0));
        _setBuffer(std::chrono::milliseconds(0));
        _updateFlags();
        break;
    // The first restart of a file means that it really plays, so held track changes may go out and
    // playing can turn true. libmpv sends the event again after seeks.
    case MPV_EVENT_PLAYBACK_RESTART:
        _restartSeen = true;
        _entrySettled(_currentEntry);
        _releaseTrackChanges();
        _updateFlags();
        break;
    case MPV_EVENT_END_FILE: {
        const auto* e = static_cast<const mpv_event_end_file*>(event.data);
        // What was held for this file waits for the next one.
        _entrySettled(e->playlist_entry_id);
        _onEndFile(e->reason, e->error);
        break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<const mpv_event_log_message*>(event.data);
        const QString prefix = QString::fromUtf8(m->prefix);
        const QString text = playerErrorText(QStringLiteral("%1: %2").arg(prefix, QString::fromUtf8(m->text).trimmed()));
        // Lower numbers are more severe in libmpv, so "at most this level" means at least as
        // severe. An empty level, or one without a case here, counts as error.
        const int configured = _config.logLevel == QLatin1String("fatal") ? MPV_LOG_LEVEL_FATAL
                             : _config.logLevel == QLatin1String("warn") ? MPV_LOG_LEVEL_WARN
                             : _config.logLevel == QLatin1String("info") ? MPV_LOG_LEVEL_INFO
                                                                          : MPV_LOG_LEVEL_ERROR;
        const bool error = m->log_level <= MPV_LOG_LEVEL_ERROR;
        // The lines that say why this file failed: its errors and the warnings that carry an
        // HTTP status (error-level lines never do). They may come after the end-file itself.
        const bool cause = !isOutputPrefix(prefix) && (error || (m->log_level == MPV_LOG_LEVEL_WARN && carriesHttpStatus(text)));
        // At most eight different lines are kept, so a stream that fails over and over does not
        // swell the message. _endError is tested as well because the end-file has already cleared
        // _loaded when the late lines come.
        if ((_loaded || _endError) && cause && _causeLines.size() < 8 && !_causeLines.contains(text))
            _causeLines << text;
        // While a file opens its errors wait for the end-file that they explain; once it plays
        // they go out as they come.
        if (error && isOutputPrefix(prefix)) {
            // A sound or picture output that fails is no failure of the stream.
            log().warn(kTag, text);
            break;
        }
        if (error && m->log_level <= configured && !_endError && (!_loaded || _restartSeen))
            Q_EMIT errorOccurred(text);
        break;
    }
    default:
        break;
    }
}

// An end in error is only noted here; _tellEndError reports it once the queue is empty or another
// file starts. Ends for other reasons, such as a stop, set neither completed nor an error.
void MpvPlayer::_onEndFile(int reason, int error)
{
    // Read before the flags are cleared; it tells a stream that broke off from one that never
    // began to play.
    const bool played = _restartSeen;
    _loaded = false;
    _restartSeen = false;
    _pausedForCache = false;
    _updateFlags();
    if (reason == MPV_END_FILE_REASON_EOF) {
        _setCompleted(true);
    } else if (reason == MPV_END_FILE_REASON_ERROR) {
        _endError = error;
        _endAfterPlaying = played;
    }
}

// Needs _endError to be set. Joins libmpv's text and the gathered lines, as in "loading failed:
// ffmpeg: HTTP error 404 Not Found". The stored error is cleared before the signals go out,
// because a listener may open another item at once or delete the player, which self notices.
// interrupted follows only if the file had played.
void MpvPlayer::_tellEndError()
{
    QString text = QString::fromUtf8(mpv_error_string(*_endError));
    if (!_causeLines.isEmpty())
        text += QStringLiteral(": ") + _causeLines.join(QStringLiteral("; "));
    const bool played = std::exchange(_endAfterPlaying, false);
    _endError.reset();
    _causeLines.clear();
    QPointer<MpvPlayer> self(this);
    const QString clean = playerErrorText(text);
    Q_EMIT errorOccurred(clean);
    if (self && played)
        Q_EMIT interrupted(clean);
}

// A property without a value arrives as MPV_FORMAT_NONE. Numbers then keep their last value, the
// two flags count as false, the track list as empty, and aid or sid as "auto".
void MpvPlayer::_onProperty(uint64_t id, const void* data, int format)
{
    const bool none = format == MPV_FORMAT_NONE || !data;
    switch (Observed(id)) {
    case obsTimePos:
        if (!none)
            _setPosition(fromSeconds(*static_cast<const double*>(data)));
        break;
    case obsDuration:
        if (!none)
            _setDuration(fromSeconds(*static_cast<const double*>(data)));
        break;
    case obsCacheTime:
        if (!none)
            _setBuffer(fromSeconds(*static_cast<const double*>(data)));
        break;
    case obsPausedForCache:
        // libmpv passes a flag as an int, so it is read as one and not as a bool.
        _pausedForCache = !none && *static_cast<const int*>(data);
        _updateFlags();
        break;
    case obsPause:
        _paused = !none && *static_cast<const int*>(data);
        _updateFlags();
        break;
    case obsTrackList:
        _readTracks(none ? QVariant() : mpvNodeToVariant(data));
        break;
    case obsAid:
    case obsSid: {
        const QString value = none ? QStringLiteral("auto") : QString::fromUtf8(*static_cast<char* const*>(data));
        const auto& list = id == obsAid ? _state.audioTracks : _state.subtitleTracks;
        // The selection can arrive before the track list. The track is then known by its id alone,
        // and _readTracks adds title and language later.
        PlayerTrack chosen{value, std::nullopt, std::nullopt};
        for (const auto& t : list)
            if (t.id == value)
                chosen = t;
        PlayerTrack& target = id == obsAid ? _state.audioTrack : _state.subtitleTrack;
        if (!(target == chosen)) {
            target = chosen;
            Q_EMIT tracksChanged();
        }
        break;
    }
    case obsVolume:
        if (!none && _state.volume != *static_cast<const double*>(data)) {
            _state.volume = *static_cast<const double*>(data);
            Q_EMIT volumeChanged(_state.volume);
        }
        break;
    case obsSpeed:
        if (!none && _state.rate != *static_cast<const double*>(data)) {
            _state.rate = *static_cast<const double*>(data);
            Q_EMIT rateChanged(_state.rate);
        }
        break;
    case obsCurrentAo:
        // With no device to open, libmpv falls back to its null output.
        if (!none)
            _setNoSoundOutput(QString::fromUtf8(*static_cast<char* const*>(data)) == QLatin1String("null") && _configuredAo != QLatin1String("null"));
        break;
    }
}

// Rebuilds both lists, with automatic and none in front even when there are no tracks. Ids are
// unique only within a type, so audio 1 and subtitle 1 are different tracks and each selection is
// looked up in its own pool. Other types, such as video, are left out.
void MpvPlayer::_readTracks(const QVariant& list)
{
    QList<PlayerTrack> audio{PlayerTrack::automatic(), PlayerTrack::none()};
    QList<PlayerTrack> subtitles{PlayerTrack::automatic(), PlayerTrack::none()};
    for (const QVariant& v : list.toList()) {
        const QVariantMap m = v.toMap();
        PlayerTrack t;
        t.id = QString::number(m.value(QStringLiteral("id")).toLongLong());
        if (m.contains(QStringLiteral("title")))
            t.title = m.value(QStringLiteral("title")).toString();
        if (m.contains(QStringLiteral("lang")))
            t.language = m.value(QStringLiteral("lang")).toString();
        const QString type = m.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("audio"))
            audio << t;
        else if (type == QLatin1String("sub"))
            subtitles << t;
    }
    _state.audioTracks = audio;
    _state.subtitleTracks = subtitles;
    // Selected tracks pick up their titles and languages.
    for (PlayerTrack* selected : {&_state.audioTrack, &_state.subtitleTrack}) {
        const auto& pool = selected == &_state.audioTrack ? audio : subtitles;
        for (const auto& t : pool)
            if (t.id == selected->id)
                *selected = t;
    }
    Q_EMIT tracksChanged();
}

// Derives both public flags from the raw ones, so an event handler only sets its own flag and
// calls this. A pause for the cache does not end playing: while it lasts, playing and buffering
// can both be true.
void MpvPlayer::_updateFlags()
{
    const bool playing = _loaded && !_paused && _restartSeen;
    // libmpv says "not paused for cache" as soon as a file loads; only a real pause for the cache
    // is buffering, and only its end is the end of buffering.
    const bool buffering = _loaded && _pausedForCache;
    if (buffering != _state.buffering) {
        _state.buffering = buffering;
        Q_EMIT bufferingChanged(buffering);
    }
    if (playing != _state.playing) {
        _state.playing = playing;
        Q_EMIT playingChanged(playing);
    }
}

// The field is written before the signal goes out, so a listener that reads the state sees the new
// value. Reports that round to the same millisecond are dropped, as in the setters below for equal
// values.
void MpvPlayer::_setPosition(std::chrono::milliseconds v)
{
    if (v == _state.position)
        return;
    _state.position = v;
    Q_EMIT positionChanged(v);
}

void MpvPlayer::_setDuration(std::chrono::milliseconds v)
{
    if (v == _state.duration)
        return;
    _state.duration = v;
    Q_EMIT durationChanged(v);
}

void MpvPlayer::_setBuffer(std::chrono::milliseconds v)
{
    if (v == _state.buffer)
        return;
    _state.buffer = v;
    Q_EMIT bufferChanged(v);
}

void MpvPlayer::_setNoSoundOutput(bool v)
{
    if (v == _state.noSoundOutput)
        return;
    _state.noSoundOutput = v;
    Q_EMIT soundOutputChanged(v);
}

// Turns true when a file reaches its natural end and false when the next open is issued, so
// playing the same item again can signal its end again.
void MpvPlayer::_setCompleted(bool v)
{
    if (v == _state.completed)
        return;
    _state.completed = v;
    Q_EMIT completedChanged(v);
}

} // namespace tavrin
