/*
 * Keeps guides by stream id and feeds a small pool of fetches from a queue. A key moves from
 * request() into _queue and _pending, is taken by _drain(), and ends in _guides or _failed when
 * _fetch() has its answer; the freed slot then drains the queue again. Screens learn of changes
 * through one signal with a growing revision. After dispose() nothing is queued, stored or
 * announced.
 */
#include "features/epg/epg_controller.h"

#include "core/log.h"
#include "data/repo/catalog_repository.h"

namespace tavrin {
namespace {
const QString kTag = QStringLiteral("epg");
}

EpgController::EpgController(CatalogRepository* catalog, Clock& clock, QObject* parent)
    : QObject(parent), _catalog(catalog), _clock(clock)
{
}

EpgController::~EpgController() { dispose(); }

void EpgController::request(const Channel& channel)
{
    if (_disposed || !channel.epgChannelId || channel.epgChannelId->isEmpty())
        return;
    const QString& key = channel.streamId;
    // A failed channel is not asked for again on each redraw; clear() or a successful full guide
    // lifts that.
    if (_guides.contains(key) || _pending.contains(key) || _failed.contains(key))
        return;
    _pending.insert(key);
    _queue.push_back(key);
    while (int(_queue.size()) > maxQueued) {
        // Scrolling fast: the channels asked for last are the ones on screen.
        _pending.remove(_queue.front());
        _queue.pop_front();
    }
    _drain();
}

void EpgController::_drain()
{
    while (_inFlight < maxInFlight && !_queue.empty()) {
        QString key = _queue.front();
        _queue.pop_front();
        // Counted before the call, because the coroutine runs at once up to its first wait and may
        // even finish there, giving the slot back and draining the queue itself.
        ++_inFlight;
        QCoro::Task<void> fetching = _fetch(std::move(key));
        Q_UNUSED(fetching); // not waited for
    }
}

// The key is taken by value: the coroutine outlives the caller's local string.
QCoro::Task<void> EpgController::_fetch(QString key)
{
    QPointer<EpgController> self(this);
    std::optional<Result<ChannelGuide>> result;
    try {
        if (CatalogRepository* catalog = _catalog) {
            auto asking = catalog->guide(key, false, false);
            Result<ChannelGuide> answer = co_await std::move(asking);
            result.emplace(std::move(answer));
        } else {
            result.emplace(Err{Failures::unknown(QStringLiteral("no catalogue"))});
        }
    } catch (const std::exception& e) {
        log().error(kTag, QString::fromUtf8(e.what()));
    } catch (...) {
        log().error(kTag, QStringLiteral("guide fetch failed"));
    }
    if (!self)
        co_return;
    // An exception leaves result empty, so the key lands in neither set and may be requested
    // again, whereas an error answer marks it as failed.
    if (!_disposed && result) {
        if (result->isOk()) {
            _guides.insert(key, result->value());
            _failed.remove(key);
            _notify();
        } else {
            _failed.insert(key);
        }
    }
    // Also after a throw: the slot is free again.
    --_inFlight;
    _pending.remove(key);
    if (!_disposed)
        _drain();
}

std::optional<Programme> EpgController::nowOn(const QString& streamId) const
{
    const auto it = _guides.constFind(streamId);
    if (it == _guides.constEnd())
        return std::nullopt;
    return it->now(_clock);
}

std::optional<ChannelGuide> EpgController::guideFor(const QString& streamId) const
{
    const auto it = _guides.constFind(streamId);
    if (it == _guides.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<Result<ChannelGuide>> EpgController::fullGuide(QString streamId, bool force)
{
    QPointer<EpgController> self(this);
    CatalogRepository* catalog = _catalog;
    if (!catalog)
        co_return Err{Failures::unknown(QStringLiteral("no catalogue"))};
    auto asking = catalog->guide(streamId, true, force);
    Result<ChannelGuide> result = co_await std::move(asking);
    // An empty full guide does not replace a stored short one, but the caller still receives it.
    if (self && !_disposed && result.isOk() && !result.value().isEmpty()) {
        _guides.insert(streamId, result.value());
        _failed.remove(streamId);
        _notify();
    }
    co_return result;
}

void EpgController::startClock()
{
    // _timer keeps a value once set, so repeated calls never start a second chain of ticks.
    if (_timer || _disposed)
        return;
    _scheduleTick();
}

void EpgController::_scheduleTick()
{
    QPointer<EpgController> self(this);
    // Each timer fires once and schedules the next. The weak pointer covers a callback that runs
    // after the controller is gone.
    _timer = _clock.schedule(tickMs, [self]() {
        if (!self || self->_disposed)
            return;
        self->_notify();
        self->_scheduleTick();
    });
}

void EpgController::clear()
{
    if (_disposed)
        return;
    // _inFlight is left alone: running fetches give their slots back when they end.
    _guides.clear();
    _pending.clear();
    _failed.clear();
    _queue.clear();
    _notify();
}

void EpgController::dispose()
{
    // Safe to call twice, as the destructor calls it again after an explicit dispose().
    if (_disposed)
        return;
    _disposed = true;
    if (_timer)
        _clock.cancel(*_timer);
    _queue.clear();
    disconnect(this, &EpgController::changed, nullptr, nullptr);
}

void EpgController::_notify()
{
    if (_disposed)
        return;
    // Raised before the signal, so a binding that reads it in response sees the new number.
    ++_revision;
    Q_EMIT changed();
}

} // namespace tavrin
