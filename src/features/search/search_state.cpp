/*
 * Turns typed text into results per kind and into the values the search page shows. Text goes from
 * _onChanged() through a timer to _settle(), which searches the lanes in use and, at the first
 * query long enough, starts _open() to load their indexes in turn. The lanes keep the flags,
 * failure and results; body() and sections() work out the page from them on each read, so
 * changed() has to follow whatever alters them. Once _closed is set, the handlers and the loading
 * loop stop.
 */
#include "features/search/search_state.h"

#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "l10n/app_text.h"
#include "ui/failure_presentation.h"
#include "state/loadable.h"
#include "state/play_request.h"
#include "state/session.h"

namespace tavrin {

// openResult() compares against these same strings, so the two must change together.
QString SearchLane::kindName() const
{
    switch (_kind) {
    case MediaKind::live: return QStringLiteral("live");
    case MediaKind::movie: return QStringLiteral("movie");
    case MediaKind::series: return QStringLiteral("series");
    }
    return QString();
}

// Replaces the whole result list inside a model reset. A missing index or a query under two
// characters empties the lane, so old results do not stay under a shortened text. The filter given
// to the index rejects items whose category the session hides, which is why a change of the
// session calls for a new search.
template <class T> void SearchLaneOf<T>::search(const QString& query, const Session& session)
{
    beginResetModel();
    if (!_index || query.size() < SearchScreenState::minQuery) {
        _results.clear();
    } else {
        const MediaKind kind = _kind;
        const Field categoryOf = _categoryOf;
        _results = _index->find(query, [&session, kind, &categoryOf](const T& item) {
            return !session.hidesCategory(kind, categoryOf(item));
        });
    }
    endResetModel();
    Q_EMIT stateChanged();
}

// The body of search() is in this source file and not in the header, so the three item types are
// instantiated here for code elsewhere to link. A lane for a further type needs its own line.
template class SearchLaneOf<Channel>;
template class SearchLaneOf<Movie>;
template class SearchLaneOf<Series>;

SearchScreenState::SearchScreenState(Session& session, const AppText& text, Clock& clock, QObject* parent)
    : QObject(parent), _session(session), _text(text), _clock(clock), _catalog(&session.catalog())
{
    // The openers hold the catalogue weakly and do not capture this: an opening can still be
    // running when the page is gone, and a vanished catalogue then becomes a failure.
    QPointer<CatalogRepository> catalog = _catalog;
    auto noProfile = [] { return Failures::unknown(QString::fromUtf8(Session::noActiveProfile)); };
    // The opener is a lambda coroutine, whose captures live in the function object; load() keeps a
    // copy of that object while it waits, so they stay valid even if the lane is deleted.
    _live = new SearchLaneOf<Channel>(
        MediaKind::live,
        [catalog, noProfile]() -> QCoro::Task<Result<std::shared_ptr<SearchIndex<Channel>>>> {
            if (!catalog)
                co_return Err{noProfile()};
            co_return co_await catalog->channelIndex();
        },
        [](const Channel& c) { return c.categoryId; }, [](const Channel& c) { return c.name; },
        [](const Channel& c) { return c.streamIcon; }, this);
    _movies = new SearchLaneOf<Movie>(
        MediaKind::movie,
        [catalog, noProfile]() -> QCoro::Task<Result<std::shared_ptr<SearchIndex<Movie>>>> {
            if (!catalog)
                co_return Err{noProfile()};
            co_return co_await catalog->movieIndex();
        },
        [](const Movie& m) { return m.categoryId; }, [](const Movie& m) { return m.name; },
        [](const Movie& m) { return m.streamIcon; }, this);
    _series = new SearchLaneOf<Series>(
        MediaKind::series,
        [catalog, noProfile]() -> QCoro::Task<Result<std::shared_ptr<SearchIndex<Series>>>> {
            if (!catalog)
                co_return Err{noProfile()};
            co_return co_await catalog->seriesIndex();
        },
        [](const Series& s) { return s.categoryId; }, [](const Series& s) { return s.name; },
        [](const Series& s) { return s.cover; }, this);
    // The three lanes exist in either case, so _movies and _series are never null; _lanes decides
    // which are searched, opened and shown. Live comes first, and failureVariant() relies on the
    // front entry.
    _lanes.push_back(_live);
    if (session.hasVod()) {
        _lanes.push_back(_movies);
        _lanes.push_back(_series);
    }
    // Sections and body are computed from the lanes, so a lane's own signal has to be passed on
    // for QML to read them again.
    for (SearchLane* lane : {static_cast<SearchLane*>(_live), static_cast<SearchLane*>(_movies), static_cast<SearchLane*>(_series)})
        connect(lane, &SearchLane::stateChanged, this, [this] {
            if (!_closed)
                Q_EMIT changed();
        });
    connect(&text, &AppText::localeChanged, this, [this] {
        if (!_closed)
            Q_EMIT changed();
    });
    connect(_catalog, &CatalogRepository::progressChanged, this, [this] {
        if (!_closed)
            Q_EMIT changed();
    });
    // A lock, the PIN or the viewer changes what may be listed: the results follow.
    connect(&session, &Session::changed, this, [this] {
        if (_closed || !_started)
            return;
        // Repeats the settled query through the filter in search(); no index is opened again for
        // this.
        for (SearchLane* lane : _lanes)
            lane->search(_query, _session);
        Q_EMIT changed();
    });
}

// The lanes are children, deleted by the QObject base destructor after this body, so close() can
// still reach them.
SearchScreenState::~SearchScreenState() { close(); }

QString SearchScreenState::hint() const
{
    return _text.call(_session.hasVod() ? QStringLiteral("home.searchEverything") : QStringLiteral("live.searchChannels"));
}

// The text property follows at once, the query only after the pause. Each change replaces the
// timer, so keys at 0, 100 and 300 ms lead to one search at about 560 ms.
void SearchScreenState::_onChanged(const QString& text)
{
    if (_closed)
        return;
    _textValue = text;
    Q_EMIT textChanged();
    QPointer<SearchScreenState> self(this);
    _timer = ScopedTimer(_clock, debounceMs, [self] {
        if (self && !self->_closed)
            self->_settle();
    });
}

// Short queries are searched too, because that is what empties the lanes: " a " becomes "a" and
// clears them, "ab" goes on to start the opening.
void SearchScreenState::_settle()
{
    _query = _textValue.trimmed();
    for (SearchLane* lane : _lanes)
        lane->search(_query, _session);
    Q_EMIT changed();
    if (_query.size() >= minQuery && !_started) {
        // Set before _open() runs and not reset, so later queries do not start the opening again;
        // after a failure that is left to _retry().
        _started = true;
        QCoro::Task<void> opening = _open();
        Q_UNUSED(opening);
    }
}

// Loads the missing indexes one after another, marking the rest as waiting. A failed lane does not
// end the loop: load() stores the failure and the next lane follows.
QCoro::Task<void> SearchScreenState::_open()
{
    std::vector<QPointer<SearchLane>> collected;
    // Lanes that have an index are left alone, so a retry after the films alone failed loads the
    // films alone.
    for (SearchLane* lane : _lanes)
        if (!lane->hasIndex() && !lane->_opening && !lane->_closed)
            collected.emplace_back(lane);
    if (collected.empty())
        co_return;
    for (auto& lane : collected) {
        lane->_waiting = true;
        lane->_failure.reset();
    }
    Q_EMIT changed();
    QPointer<SearchScreenState> self(this);
    for (auto& lane : collected) {
        if (!self || _closed || !lane)
            co_return;
        lane->_waiting = false;
        lane->_opening = true;
        Q_EMIT changed();
        co_await lane->load();
        // The state or the lane may have gone during the load; self is tested first because
        // _closed is itself a member.
        if (!self || _closed || !lane)
            co_return;
        // Uses the query as it is now, so text that settled during the load is the one searched.
        lane->search(_query, _session);
        Q_EMIT changed();
    }
}

void SearchScreenState::_retry()
{
    if (_closed)
        return;
    QCoro::Task<void> opening = _open();
    Q_UNUSED(opening);
}

// Takes the same path as typing: the text empties at once, while query and results stay until the
// pause has passed.
void SearchScreenState::_clear()
{
    _onChanged(QString());
}

void SearchScreenState::close()
{
    if (_closed)
        return;
    // Set first, so that whatever still arrives finds the state closed; it also makes the later
    // call from the destructor return at once.
    _closed = true;
    _timer.cancel();
    _live->close();
    _movies->close();
    _series->close();
}

QString SearchScreenState::body() const
{
    if (_query.size() < minQuery)
        return QStringLiteral("nothing");
    // "failure" needs every lane in use to have failed, "empty" needs none to have failed and none
    // to have results. If live failed and the others found nothing, neither holds and "sections"
    // is returned, so the failed lane shows its own status.
    bool busy = false, allFailed = true, anyFailed = false, allEmpty = true;
    for (SearchLane* lane : _lanes) {
        busy = busy || lane->waiting() || lane->opening();
        allFailed = allFailed && lane->hasFailure();
        anyFailed = anyFailed || lane->hasFailure();
        allEmpty = allEmpty && lane->resultCount() == 0;
    }
    if (_started && !busy && allFailed)
        return QStringLiteral("failure");
    if (_started && !busy && !anyFailed && allEmpty)
        return QStringLiteral("empty");
    return QStringLiteral("sections");
}

QVariant SearchScreenState::failureVariant() const
{
    // With the body "failure" every lane in use has failed, and the first one speaks for them.
    if (body() != QLatin1String("failure") || _lanes.empty() || !_lanes.front()->failure())
        return QVariant();
    return QVariant::fromValue(FailureFacts(*_lanes.front()->failure()));
}

QString SearchScreenState::emptyText() const
{
    // Names the settled query, not the text being typed.
    return _text.call(QStringLiteral("common.noResults"), AppText::Args{{QStringLiteral("query"), _query}});
}

QVariantList SearchScreenState::sections() const
{
    QVariantList out;
    // Progress is read through the catalogue, so without it there are no sections.
    if (!_catalog)
        return out;
    for (SearchLane* lane : _lanes) {
        QString status;
        QString statusText;
        QVariant fraction;
        QVariant failure;
        // Opening goes before waiting and failure. The status stays empty for a lane with none of
        // these, and such a lane is visible only with results.
        if (lane->opening()) {
            status = QStringLiteral("opening");
            const auto& progress = _catalog->progress(lane->kind());
            statusText = describeLoadProgress(_text, progress, _text.call(QStringLiteral("common.loading")));
            if (progress && progress->fraction())
                fraction = *progress->fraction();
        } else if (lane->waiting()) {
            status = QStringLiteral("waiting");
            statusText = _text.call(QStringLiteral("common.loading"));
        } else if (lane->hasFailure()) {
            status = QStringLiteral("failed");
            failure = QVariant::fromValue(FailureFacts(*lane->failure()));
        }
        const QString title = _text.call(lane->kind() == MediaKind::live    ? QStringLiteral("home.liveTv")
                                         : lane->kind() == MediaKind::movie ? QStringLiteral("home.movies")
                                                                            : QStringLiteral("home.series"));
        // With 12 results the header is the title followed by " · 12"; with none it is the bare
        // title.
        const int n = lane->resultCount();
        out << QVariantMap{{QStringLiteral("lane"), QVariant::fromValue<QObject*>(lane)},
                           {QStringLiteral("kind"), lane->kindName()},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("header"), n > 0 ? title + QStringLiteral(" · ") + QString::number(n) : title},
                           {QStringLiteral("visible"), !status.isEmpty() || n > 0},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("statusText"), statusText},
                           {QStringLiteral("fraction"), fraction},
                           {QStringLiteral("failure"), failure}};
    }
    return out;
}

void SearchScreenState::openResult(const QString& kind, int row)
{
    if (_closed)
        return;
    // A result of a category hidden since it was found opens nothing.
    if (kind == QLatin1String("live")) {
        // at() gives null for a row outside the current results, so a stale row from the page
        // opens nothing.
        if (const Channel* c = _live->at(row); c && !_session.hidesCategory(MediaKind::live, c->categoryId)) {
            _session.userData().noteChannelWatched(c->streamId);
            // Stored before the signals, so a handler of playRequested() that calls playRequest()
            // gets this channel.
            _lastPlay = Playable::liveChannel(*c, _session.catalog().client());
            Q_EMIT openPlayer(*_lastPlay);
            Q_EMIT playRequested();
        }
    } else if (kind == QLatin1String("movie")) {
        if (const Movie* m = _movies->at(row); m && !_session.hidesCategory(MediaKind::movie, m->categoryId)) {
            // Copied because the pointer leads into the lane's results, which a new search run by
            // a handler would replace.
            const Movie film = *m;
            Q_EMIT openMovie(film);
            Q_EMIT movieRequested(QVariant::fromValue(film));
        }
    } else if (kind == QLatin1String("series")) {
        if (const Series* s = _series->at(row); s && !_session.hidesCategory(MediaKind::series, s->categoryId)) {
            const Series series = *s;
            Q_EMIT openSeries(series);
            Q_EMIT seriesRequested(QVariant::fromValue(series));
        }
    }
}

QVariant SearchScreenState::playRequest() const
{
    // Null until a channel has been opened; films and series do not touch it.
    if (!_lastPlay)
        return QVariant();
    return QVariant::fromValue(PlayRequest{*_lastPlay, {}, std::nullopt});
}

} // namespace tavrin
