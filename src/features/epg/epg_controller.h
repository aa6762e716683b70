#pragma once
// The short programme guides of the channels a screen shows, so that channel rows can say what
// is on now. Guides are asked for lazily: queued (at most 60, the oldest dropped first, so the
// channels on screen now are served first), fetched two at a time, each channel once until
// clear(). A 30-second clock makes screens redraw what is on now.

#include "core/clock.h"
#include "core/result.h"
#include "data/models/catalog_models.h"
#include "data/models/programme.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <deque>
#include <optional>

namespace tavrin {

class CatalogRepository;

class EpgController : public QObject {
    Q_OBJECT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    static constexpr int maxQueued = 60;
    static constexpr int maxInFlight = 2;
    static constexpr qint64 tickMs = 30'000;

    // Nothing is fetched and no clock runs until asked.
    explicit EpgController(CatalogRepository* catalog, Clock& clock = systemClock(), QObject* parent = nullptr);
    ~EpgController() override;

    void request(const Channel& channel);
    // The programme on air from the loaded guide; none without one.
    std::optional<Programme> nowOn(const QString& streamId) const;
    std::optional<ChannelGuide> guideFor(const QString& streamId) const;
    // The full guide; one with programmes replaces the stored short guide. Errors go back as
    // they came.
    QCoro::Task<Result<ChannelGuide>> fullGuide(QString streamId, bool force = false);
    void startClock();
    void clear();
    void dispose();

    bool isDisposed() const { return _disposed; }
    bool isPending(const QString& streamId) const { return _pending.contains(streamId); }
    bool hasFailed(const QString& streamId) const { return _failed.contains(streamId); }
    bool isLoaded(const QString& streamId) const { return _guides.contains(streamId); }
    int queued() const { return int(_queue.size()); }
    int inFlight() const { return _inFlight; }
    // Increased on every notification, for QML bindings.
    int revision() const { return _revision; }

Q_SIGNALS:
    void changed();

private:
    void _drain();
    void _scheduleTick();
    QCoro::Task<void> _fetch(QString key);
    void _notify();

    QPointer<CatalogRepository> _catalog;
    Clock& _clock;
    QHash<QString, ChannelGuide> _guides;
    QSet<QString> _pending;
    QSet<QString> _failed;
    std::deque<QString> _queue;
    int _inFlight = 0;
    bool _disposed = false;
    std::optional<Clock::TimerId> _timer;
    int _revision = 0;
};

} // namespace tavrin
