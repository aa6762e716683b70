#pragma once
// The full guide of one channel in a sheet over the live list: day headers, the programme on air,
// what is past and what can be replayed from the provider's archive. A row's flags are taken the
// first time the row is shown and kept until the view lets the row go, as the sheet has no clock.

#include "core/clock.h"
#include "core/local_date_time.h"
#include "core/result.h"
#include "data/models/catalog_models.h"
#include "data/models/programme.h"
#include "state/playable.h"
#include "ui/failure_presentation.h"

#include <QAbstractListModel>
#include <QPointer>
#include <optional>
#include <vector>

namespace tavrin {

class EpgController;
class Session;

class ChannelGuideSheet : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString channelName READ channelName CONSTANT)
    // "loading", "failure", "guide" or "empty".
    Q_PROPERTY(QString state READ state NOTIFY resultChanged)
    Q_PROPERTY(QVariant failure READ failureVariant NOTIFY resultChanged)
    // The failure as the failure view shows it (not valid without one).
    Q_PROPERTY(tavrin::FailureFacts failureFacts READ failureFacts NOTIFY resultChanged)
    // The row of the programme on air when the guide came; -1 without one.
    Q_PROPERTY(int nowRow READ nowRow NOTIFY resultChanged)
    // The day of the first programme, as its heading reads.
    Q_PROPERTY(QString firstDay READ firstDay NOTIFY resultChanged)
public:
    enum Role {
        TitleRole = Qt::UserRole + 1,
        DescriptionRole,
        TimeRole,        // "HH:mm"
        DayHeaderRole,   // empty when the row continues the day before
        FirstRole,
        OnAirRole,
        PastRole,
        CatchUpRole,
        DayRole,         // the heading of the day the row belongs to
    };
    Q_ENUM(Role)

    struct Flags {
        bool onAir = false;
        bool past = false;
        bool catchUp = false;
    };

    // Starts the first (not forced) fetch at once.
    ChannelGuideSheet(Channel channel, EpgController& epg, Session& session, Clock& clock = systemClock(),
                      QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString channelName() const { return _channel.name; }
    QString state() const;
    QVariant failureVariant() const;
    FailureFacts failureFacts() const;
    int nowRow() const { return _nowRow; }
    QString firstDay() const;
    const std::optional<Result<ChannelGuide>>& result() const { return _result; }

    static Flags flagsOf(const Programme& programme, bool channelArchive, LocalDateTime now);
    // A row's flags, taken now unless the row already has them.
    Flags flagsAt(int row) const;
    // The view dropped the row: it takes its flags afresh when built again.
    Q_INVOKABLE void rowReleased(int row);
    // The day header above a programme (abbreviated weekday, month and day, in US English).
    static QString dayHeader(const Programme& programme);
    static bool startsNewDay(const Programme& previous, const Programme& programme);

    QCoro::Task<void> load(bool force = false);
    Q_INVOKABLE void retry();
    // Plays a finished programme from the archive; does nothing without catch-up.
    Q_INVOKABLE void playCatchup(int row);
    Q_INVOKABLE void watchLive();
    // The sheet is gone: later answers are dropped.
    Q_INVOKABLE void close();
    const std::optional<Playable>& lastCatchup() const { return _lastCatchup; }

Q_SIGNALS:
    void resultChanged();
    // lastCatchup() holds what to open.
    void catchupRequested();
    void watchLiveRequested(const tavrin::Channel& channel);
    void closeRequested();

private:
    const Programme& _at(int row) const;

    Channel _channel;
    QPointer<EpgController> _epg;
    Session& _session;
    Clock& _clock;
    std::optional<Result<ChannelGuide>> _result;
    mutable std::vector<std::optional<Flags>> _flags;
    // Per row, the row that begins its day.
    std::vector<int> _dayStart;
    int _nowRow = -1;
    bool _closed = false;
    std::optional<Playable> _lastCatchup;
};

} // namespace tavrin
