/*
 * Fetches a channel's guide asynchronously and serves its programmes as rows, with everything
 * derived from the stored result. load() swaps in the result, the flag slots and the day starts
 * within one model reset, so their sizes agree with rowCount(). Replay and live viewing both close
 * the sheet before announcing what to open, and a closed sheet takes no further answers.
 */
#include "features/live/channel_guide_sheet.h"

#include "core/detached.h"
#include "core/local_date_time.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "features/epg/epg_controller.h"
#include "state/session.h"

#include <QLocale>

namespace tavrin {

ChannelGuideSheet::ChannelGuideSheet(Channel channel, EpgController& epg, Session& session, Clock& clock, QObject* parent)
    : QAbstractListModel(parent), _channel(std::move(channel)), _epg(&epg), _session(session), _clock(clock)
{
    // The coroutine starts running here and goes on after the task object is dropped.
    QCoro::Task<void> first = load(false);
    Q_UNUSED(first);
}

int ChannelGuideSheet::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !_result || !_result->isOk())
        return 0;
    return int(_result->value().programmes().size());
}

// Unchecked: the result must be present and successful, and the row below rowCount().
const Programme& ChannelGuideSheet::_at(int row) const
{
    return _result->value().programmes()[size_t(row)];
}

QString ChannelGuideSheet::state() const
{
    if (!_result)
        return QStringLiteral("loading");
    if (!_result->isOk())
        return QStringLiteral("failure");
    return _result->value().isEmpty() ? QStringLiteral("empty") : QStringLiteral("guide");
}

QString ChannelGuideSheet::firstDay() const
{
    return rowCount() > 0 ? dayHeader(_at(0)) : QString();
}

QVariant ChannelGuideSheet::failureVariant() const
{
    if (!_result || _result->isOk())
        return {};
    const Failure& f = _result->failure();
    return QVariantMap{{QStringLiteral("kind"), failureKindName(f.kind)},
                       {QStringLiteral("message"), f.message},
                       {QStringLiteral("messageKey"), f.messageKey ? QVariant(*f.messageKey) : QVariant()}};
}

FailureFacts ChannelGuideSheet::failureFacts() const
{
    if (!_result || _result->isOk())
        return {};
    return FailureFacts(_result->failure());
}

ChannelGuideSheet::Flags ChannelGuideSheet::flagsOf(const Programme& p, bool channelArchive, LocalDateTime now)
{
    Flags f;
    f.onAir = p.isLive(now);
    // On air wins, so a row is never both on air and past.
    f.past = p.isFinished(now) && !f.onAir;
    // Needs the archive on both channel and programme, and a moment strictly after the end: for
    // one ending at 20:00, exactly 20:00 is still too early.
    f.catchUp = channelArchive && now > p.end && p.hasArchive;
    return f;
}

ChannelGuideSheet::Flags ChannelGuideSheet::flagsAt(int row) const
{
    // One slot serves all three flag roles, so they describe the same moment. A row first read at
    // 19:50 for a programme ending at 20:00 still says on air at 20:05 unless it was released.
    auto& slot = _flags[size_t(row)];
    if (!slot) {
        slot = flagsOf(_at(row), _channel.tvArchive, LocalDateTime::now(_clock));
    }
    return *slot;
}

void ChannelGuideSheet::rowReleased(int row)
{
    // Ignores rows outside the current set, such as a release that comes after a reload with fewer
    // rows.
    if (row >= 0 && row < int(_flags.size()))
        _flags[size_t(row)].reset();
}

bool ChannelGuideSheet::startsNewDay(const Programme& previous, const Programme& programme)
{
    // The year is not compared: two starts on the same day and month share a header.
    const QDate a = previous.start.toQDateTime().date();
    const QDate b = programme.start.toQDateTime().date();
    return a.day() != b.day() || a.month() != b.month();
}

QString ChannelGuideSheet::dayHeader(const Programme& programme)
{
    // A fixed locale keeps headings like "Mon, May 6" the same whatever the system language.
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(programme.start.toQDateTime().date(), QStringLiteral("ddd, MMM d"));
}

QVariant ChannelGuideSheet::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const int row = index.row();
    const Programme& p = _at(row);
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole: return p.title;
    case DescriptionRole: return p.description.value_or(QString());
    case TimeRole: return p.start.toQDateTime().toString(QStringLiteral("HH:mm"));
    // Row 0 is tested first, so the row before it is never read.
    case DayHeaderRole: return row == 0 || startsNewDay(_at(row - 1), p) ? dayHeader(p) : QString();
    case FirstRole: return row == 0;
    case OnAirRole: return flagsAt(row).onAir;
    case PastRole: return flagsAt(row).past;
    case CatchUpRole: return flagsAt(row).catchUp;
    // Reads the heading from the day's first row, so all rows grouped under one day give identical
    // text.
    case DayRole: return dayHeader(_at(_dayStart[size_t(row)]));
    default: return {};
    }
}

QHash<int, QByteArray> ChannelGuideSheet::roleNames() const
{
    return {{TitleRole, "title"},   {DescriptionRole, "description"}, {TimeRole, "time"},
            {DayHeaderRole, "dayHeader"}, {FirstRole, "first"}, {OnAirRole, "onAir"},
            {PastRole, "past"},     {CatchUpRole, "catchUp"}, {DayRole, "day"}};
}

QCoro::Task<void> ChannelGuideSheet::load(bool force)
{
    if (!_epg || _closed)
        co_return;
    // The sheet may be destroyed during the wait; self must be tested before any member, _closed
    // included, is touched.
    QPointer<ChannelGuideSheet> self(this);
    Result<ChannelGuide> answer = co_await _epg->fullGuide(_channel.streamId, force);
    if (!self || _closed)
        co_return;
    beginResetModel();
    // Stored first because rowCount() below reads it; after a failure it gives 0 and both vectors
    // become empty.
    _result.emplace(std::move(answer));
    _flags.assign(size_t(rowCount()), std::nullopt);
    _dayStart.assign(size_t(rowCount()), 0);
    _nowRow = -1;
    if (_result->isOk()) {
        const LocalDateTime now = LocalDateTime::now(_clock);
        const auto& list = _result->value().programmes();
        for (size_t i = 0; i < list.size(); ++i) {
            // The first match is kept if programmes overlap.
            if (_nowRow < 0 && list[i].isLive(now))
                _nowRow = int(i);
            // Starts at 22:00, 23:30, 00:30 and 02:00 give 0, 0, 2, 2.
            _dayStart[i] = i > 0 && !startsNewDay(list[i - 1], list[i]) ? _dayStart[i - 1] : int(i);
        }
    }
    endResetModel();
    Q_EMIT resultChanged();
}

void ChannelGuideSheet::retry()
{
    // The previous result stays visible until the new answer arrives, so state() does not return
    // to "loading".
    letRun(load(true));
}

void ChannelGuideSheet::playCatchup(int row)
{
    // The range test must precede flagsAt(), which indexes without checking.
    if (row < 0 || row >= rowCount() || !flagsAt(row).catchUp)
        return;
    CatalogRepository* catalog = _session.catalogOrNull();
    if (!catalog) {
        log().warn(QStringLiteral("live"), QString::fromLatin1(Session::noActiveProfile));
        return;
    }
    // Filled before the signals, since catchupRequested carries no argument and its slots read
    // lastCatchup().
    _lastCatchup = Playable::catchup(_channel, _at(row), catalog->client());
    Q_EMIT closeRequested();
    close();
    Q_EMIT catchupRequested();
}

void ChannelGuideSheet::watchLive()
{
    Q_EMIT closeRequested();
    close();
    Q_EMIT watchLiveRequested(_channel);
}

// Final: nothing clears the flag, so a later retry() fetches nothing.
void ChannelGuideSheet::close() { _closed = true; }

} // namespace tavrin
