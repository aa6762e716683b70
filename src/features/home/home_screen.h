#pragma once
// The home shell's state: which tabs show for the source and the window's width class, the tab
// shown, the tabs built so far, Back on any tab but the first, and the settings tab behind the
// parental PIN. The PIN question is handed in, so the shell does not know how it is asked.

#include "ui/layout.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tavrin {

class AppText;
class Session;

// Answers true when the user may go on (no PIN set, already unlocked, or the right PIN entered).
using SettingsGate = std::function<QCoro::Task<bool>()>;

class HomeScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(int tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList shownTabs READ shownTabsVariant NOTIFY shownChanged)
    Q_PROPERTY(QVariantList visitedTabs READ visitedVariant NOTIFY tabChanged)
    // The tabs whose screens stand: the visited ones while the shell shows (ready, without the
    // easy interface); none otherwise, so that their screens and timers go.
    Q_PROPERTY(QVariantList builtTabs READ builtVariant NOTIFY builtChanged)
    Q_PROPERTY(int widthClass READ widthClass WRITE setWidthClass NOTIFY shownChanged)
    Q_PROPERTY(bool easyInterface READ easyInterface NOTIFY easyChanged)
    // The rail's header: the active viewer and the playlist.
    Q_PROPERTY(QString viewerLabel READ viewerLabel NOTIFY headerChanged)
    Q_PROPERTY(QString viewerLetter READ viewerLetter NOTIFY headerChanged)
    Q_PROPERTY(QColor viewerColour READ viewerColour NOTIFY headerChanged)
    Q_PROPERTY(QString playlistName READ playlistName NOTIFY headerChanged)
    Q_PROPERTY(QString headerTooltip READ headerTooltip NOTIFY headerChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY headerChanged)
public:
    enum Tab { home = 0, liveTv = 1, movies = 2, series = 3, settings = 4, downloads = 5 };
    Q_ENUM(Tab)

    static std::vector<int> shownTabs(bool hasVod, Layout::Value width);
    static QString labelKey(int tab);

    explicit HomeScreen(SettingsGate gate, QObject* parent = nullptr);
    ~HomeScreen() override;

    // Follows the session's source, settings, parental lock, viewer and profile.
    void watch(Session* session, const AppText* text = nullptr);
    // What watch() reads, settable by hand.
    void setHasVod(bool hasVod);
    void setLockSettings(bool lock) { _lockSettings = lock; }
    void setEasyInterface(bool easy);

    Session* session() const;
    int tab() const { return _tab; }
    const std::vector<int>& shown() const { return _shown; }
    const std::set<int>& visited() const { return _visited; }
    int widthClass() const { return int(_width); }
    void setWidthClass(int width);
    bool easyInterface() const { return _easy; }
    QVariantList shownTabsVariant() const;
    QVariantList visitedVariant() const;
    std::set<int> built() const;
    QVariantList builtVariant() const;
    QString viewerLabel() const { return _viewerLabel; }
    QString viewerLetter() const;
    QColor viewerColour() const { return _viewerColour; }
    QString playlistName() const { return _playlistName; }
    QString headerTooltip() const { return _viewerLabel + QStringLiteral(" - ") + _playlistName; }
    // The session is ready with its catalogue: the shell may show its tabs.
    bool ready() const { return _ready; }

    // Chooses a tab; the settings tab asks the gate first while the settings are locked.
    QCoro::Task<void> select(int tab);
    Q_INVOKABLE void selectLater(int tab);
    // A back action: true when the page may be left (the first tab), else goes to the first tab.
    Q_INVOKABLE bool back();

Q_SIGNALS:
    void tabChanged();
    void shownChanged();
    void easyChanged();
    void headerChanged();
    void builtChanged();

private:
    void _setTab(int tab);
    void _recompute();

    void _readHeader();

    SettingsGate _gate;
    QPointer<Session> _session;
    const AppText* _text = nullptr;
    QString _viewerLabel;
    QColor _viewerColour;
    QString _playlistName;
    bool _ready = false;
    bool _hasVod = true;
    bool _lockSettings = false;
    bool _easy = false;
    Layout::Value _width = Layout::compact;
    int _tab = 0;
    std::set<int> _visited{0};
    std::vector<int> _shown;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Closes every pushed page back to the root when the session leaves `ready` or its profile
// changes, so no page outlives the user data it was built on.
class PageStackGuard : public QObject {
    Q_OBJECT
public:
    explicit PageStackGuard(QObject* parent = nullptr) : QObject(parent) {}
    // Follows this session; another session (set anew) starts the guard over.
    void watch(Session* session);
    // What watch() reports: the phase is ready or not, and the active profile's identity.
    void observe(bool ready, const std::optional<QString>& profileId);

Q_SIGNALS:
    void closeToRoot();

private:
    QPointer<Session> _session;
    bool _ready = false;
    std::optional<QString> _profileId;
};

} // namespace tavrin
