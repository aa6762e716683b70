/*
 * Turns session changes and tab requests into the home shell's state. Each session change is read
 * in full by the callback made in HomeScreen::watch, whose setters signal only on a difference; a
 * new source or width rebuilds the shown tabs and may send the user back to home. Tab changes all
 * pass through _setTab, which also records the visit, and built() derives the standing screens
 * from visits, readiness and the easy interface. PageStackGuard separately compares successive
 * session states and asks for pushed pages to be closed.
 */
#include "features/home/home_screen.h"

#include "core/async.h"
#include "core/detached.h"
#include "data/repo/viewer_repository.h"
#include "features/profiles/viewer_badge.h"
#include "l10n/app_text.h"
#include "state/session.h"

#include <algorithm>

namespace tavrin {

std::vector<int> HomeScreen::shownTabs(bool hasVod, Layout::Value width)
{
    if (!hasVod)
        return {home, liveTv, settings};
    // In a compact window the downloads are reached from the dashboard's top bar.
    if (width == Layout::compact)
        return {home, liveTv, movies, series, settings};
    return {home, liveTv, movies, series, downloads, settings};
}

QString HomeScreen::labelKey(int tab)
{
    switch (tab) {
    case home: return QStringLiteral("home.title");
    case liveTv: return QStringLiteral("home.liveTv");
    case movies: return QStringLiteral("home.movies");
    case series: return QStringLiteral("home.series");
    case settings: return QStringLiteral("home.settings");
    case downloads: return QStringLiteral("downloads.title");
    default: return {};
    }
}

HomeScreen::HomeScreen(SettingsGate gate, QObject* parent) : QObject(parent), _gate(std::move(gate))
{
    // The member defaults (films present, compact width) already give a valid list, so select()
    // works before any session is watched.
    _shown = shownTabs(_hasVod, _width);
    // One signal for every change that may build or drop a tab's screen.
    connect(this, &HomeScreen::tabChanged, this, &HomeScreen::builtChanged);
    connect(this, &HomeScreen::easyChanged, this, &HomeScreen::builtChanged);
    connect(this, &HomeScreen::headerChanged, this, &HomeScreen::builtChanged);
}

// A select() still waiting at the gate holds its own copy of this flag and reads it before
// touching the object again.
HomeScreen::~HomeScreen() { *_alive = false; }

Session* HomeScreen::session() const { return _session; }

void HomeScreen::watch(Session* session, const AppText* text)
{
    if (_session)
        disconnect(_session, nullptr, this, nullptr);
    _session = session;
    _text = text;
    // Without a session only the header and readiness are cleared; the tab, the source flag and
    // the lock keep their last values.
    if (!session) {
        _readHeader();
        return;
    }
    auto read = [this] {
        if (!_session)
            return;
        setLockSettings(_session->settings().parental.lockSettings);
        setEasyInterface(_session->settings().easyInterface);
        setHasVod(_session->hasVod());
        _readHeader();
    };
    connect(session, &Session::changed, this, read);
    read();
}

void HomeScreen::_readHeader()
{
    QString label, playlist;
    QColor colour;
    bool ready = false;
    if (_session) {
        ready = _session->phase() == SessionPhase::ready && _session->catalogOrNull();
        if (_session->profile())
            playlist = _session->profile()->name;
        else if (_text)
            playlist = _text->call(QStringLiteral("settings.playlist"));
        if (ViewerRepository* viewers = _session->viewersOrNull()) {
            const Viewer viewer = viewers->active();
            label = _text ? ViewerLabel::label(viewer, *_text) : viewer.name;
            colour = ViewerAvatar::colour(viewer.colour);
        }
    }
    if (label == _viewerLabel && playlist == _playlistName && colour == _viewerColour && ready == _ready)
        return;
    _viewerLabel = label;
    _playlistName = playlist;
    _viewerColour = colour;
    _ready = ready;
    Q_EMIT headerChanged();
}

QString HomeScreen::viewerLetter() const { return ViewerAvatar::letter(_viewerLabel); }

void HomeScreen::setHasVod(bool hasVod)
{
    if (_hasVod == hasVod)
        return;
    _hasVod = hasVod;
    _recompute();
}

void HomeScreen::setWidthClass(int width)
{
    const auto value = Layout::Value(std::clamp(width, int(Layout::compact), int(Layout::expanded)));
    if (value == _width)
        return;
    _width = value;
    _recompute();
}

void HomeScreen::setEasyInterface(bool easy)
{
    if (_easy == easy)
        return;
    _easy = easy;
    Q_EMIT easyChanged();
}

void HomeScreen::_recompute()
{
    _shown = shownTabs(_hasVod, _width);
    Q_EMIT shownChanged();
    // The shown tab may have dropped out: on series (3), losing the films leaves {0, 1, 4}, so
    // home is chosen. The same happens to downloads when the window turns compact.
    if (std::find(_shown.begin(), _shown.end(), _tab) == _shown.end())
        _setTab(home);
}

void HomeScreen::_setTab(int tab)
{
    // Visits are only ever added, so a tab that is left keeps its screen while the shell shows.
    const bool fresh = _visited.insert(tab).second;
    if (tab == _tab && !fresh)
        return;
    _tab = tab;
    Q_EMIT tabChanged();
}

QCoro::Task<void> HomeScreen::select(int tab)
{
    if (std::find(_shown.begin(), _shown.end(), tab) == _shown.end())
        co_return;
    if (tab == settings && _lockSettings && _gate) {
        // The shell may be destroyed while the PIN question is open, so the flag is copied before
        // the wait. The shown list needs no second check afterwards, as every list holds settings.
        const std::shared_ptr<bool> alive = _alive;
        const bool allowed = co_await _gate();
        if (!*alive || !allowed)
            co_return;
    }
    _setTab(tab);
}

void HomeScreen::selectLater(int tab)
{
    letRun(select(tab));
}

bool HomeScreen::back()
{
    if (_tab == home)
        return true;
    _setTab(home);
    return false;
}

QVariantList HomeScreen::shownTabsVariant() const
{
    QVariantList out;
    for (int t : _shown)
        out << t;
    return out;
}

std::set<int> HomeScreen::built() const
{
    // The visits themselves stay, so the same screens are built again once the shell is ready and
    // the easy interface is off.
    if (!_ready || _easy)
        return {};
    return _visited;
}

QVariantList HomeScreen::builtVariant() const
{
    QVariantList out;
    for (int t : built())
        out << t;
    return out;
}

QVariantList HomeScreen::visitedVariant() const
{
    QVariantList out;
    for (int t : _visited)
        out << t;
    return out;
}

void PageStackGuard::watch(Session* session)
{
    // Watching the same session again must not reset the state below, or a following profile
    // change would go unnoticed.
    if (session == _session)
        return;
    if (_session)
        disconnect(_session, nullptr, this, nullptr);
    _session = session;
    _ready = false;
    _profileId.reset();
    if (!session)
        return;
    auto read = [this, session] {
        observe(session->phase() == SessionPhase::ready,
                session->profile() ? std::optional(session->profile()->id) : std::nullopt);
    };
    connect(session, &Session::changed, this, read);
    read();
}

void PageStackGuard::observe(bool ready, const std::optional<QString>& profileId)
{
    // Only a step out of ready counts: ready with profile A, then ready with B closes, while going
    // from not ready to ready with B does not. The first report after a reset therefore never
    // closes.
    const bool close = (_ready && !ready) || (_ready && ready && _profileId != profileId);
    _ready = ready;
    _profileId = profileId;
    if (close)
        Q_EMIT closeToRoot();
}

} // namespace tavrin
