#pragma once
// The screen tests' window: one view, one engine and the app's frame objects for the whole run
// of a test program, the app's root view (TavrinApp) loaded in it, and the checks every
// rendering must pass. A page is shown the way the app shows it, pushed on the navigation stack
// inside the frame, so it is mirrored for right-to-left languages and drawn in the app's colours:
//
//   ScreenSession ready(s->panel, ScreenSession::Start::connects);
//   useSession(ready);                              // the root and every page's state follow it
//   showPage(QUrl("qrc:/Tavrin/Live/LivePage.qml"));
//   for (const Variant& v : matrix()) {
//       apply(v);
//       check("live", v, {"livePage", "channelList"});
//   }
//
// With TAVRIN_SCREENSHOT_DIR set, check() saves each rendering there as a PNG.

#include "l10n/app_text.h"
#include "data/models/app_settings.h"
#include "ui/app_frame.h"
#include "ui/app_theme.h"
#include "ui/artwork_cache.h"
#include "ui/language_choice.h"
#include "ui/navigation_stack.h"
#include "ui/root_state.h"

#include "async_test.h"
#include "screen_session.h"
#include "test_panel.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tavrin::test {

struct Variant {
    QSize size;
    bool dark;
    const char* language;
    QString name() const;
};

// 1280x720 and 600x800, dark and light, English, Arabic and Japanese.
QList<Variant> matrix();

// Looks through the visual tree (items made by a Repeater have no object parent).
QQuickItem* findItem(QQuickItem* from, const QString& name);

class Screens : public ::testing::Test {
public:
    // Pops every page, waits until they are gone and lets them be deleted.
    static void leaveAllPages();

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // Every case starts on the app's bare root, whatever ran before it in this program: the pages
    // an earlier case pushed are gone, the root and the screen context follow no session (a page
    // of an earlier session would otherwise stay, over a session that is gone), the settings are
    // the defaults again, the window has its first size and the pointer is outside it.
    void SetUp() override;

    struct Shared {
        AppText text;
        QmlTheme theme;
        AppFrame frame{text, theme, nullptr};
        RootState root{text, {}};
        AppSettings settings;
        LanguageChoice languages{[this] { return settings; },
                                 [this](AppSettings next) -> QCoro::Task<void> {
                                     settings = next;
                                     co_return;
                                 }};
        QTemporaryDir cacheDir;
        ArtworkCache artwork;
        TestPanel panel{PanelOptions{.demoArtwork = true}};
        QQuickView view;
        QStringList warnings;
        Shared();
    };
    static Shared* s;

    // Loads the app's root view (TavrinApp) unless it stands already, and clears the warnings.
    void loadApp();
    // Loads a page file on its own, outside the frame (only for parts that test the frame).
    void load(const QUrl& page, const QVariantMap& properties = {});
    // The root's phase and every page's state object follow this session from now on.
    void useSession(ScreenSession& session);
    // Pops every page, then pushes `page` on the app's navigation stack and waits until it shows.
    void showPage(const QUrl& page, const QVariantMap& properties = {});
    NavigationStack& navigation();

    void apply(const Variant& v);
    // Lets the window draw until no picture is still loading.
    static void settle();

    QQuickItem* item(const char* name) const;
    // What must hold for every rendering of a page: no QML warning, every main element visible
    // and inside the window (the first names the page; the others are looked for inside it).
    // Saves the rendering when asked to.
    void check(const QString& page, const Variant& v, const QList<const char*>& mainElements);

    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    QQuickItem* focused() const { return s->view.activeFocusItem(); }
};

// Declared right after a test's session: every page closes before the session and its clock go
// (a page's state, the player's above all, uses both).
struct ClosePagesAtEnd {
    ClosePagesAtEnd() = default;
    ClosePagesAtEnd(const ClosePagesAtEnd&) = delete;
    ClosePagesAtEnd& operator=(const ClosePagesAtEnd&) = delete;
    ~ClosePagesAtEnd() { Screens::leaveAllPages(); }
};

// The window's size at the start of every case.
inline constexpr QSize kFirstSize(1280, 720);

inline const QUrl kAppUrl(QStringLiteral("qrc:/Tavrin/App/Main.qml"));

} // namespace tavrin::test
