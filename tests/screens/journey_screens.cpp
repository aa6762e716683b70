// One evening with the app, from the first window to signing out, as a user goes through it by
// keys and clicks: the real root over a real session on a temporary data folder, the real Secret
// Service, a test panel whose streams are real clips, and libmpv drawing into the video view.
#include "screen_harness.h"

#include "async_test.h"
#include "core/log.h"
#include "data/repo/user_data_repository.h"
#include "data/repo/viewer_repository.h"
#include "features/live/channel_guide_sheet.h"
#include "features/live/live_screen.h"
#include "features/player/quick/player_types.h"
#include "features/search/search_state.h"
#include "player_page.h"
#include "state/play_request.h"
#include "ui/navigation_stack.h"
#include "ui/root_binding.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using namespace tavrin;
using namespace tavrin::test;

namespace {

// Credentials nothing else in the app or the log could spell by chance.
const QString kUser = QStringLiteral("evening-viewer");
const QString kPassword = QStringLiteral("Qz7wLm4p");
const QString kPin = QStringLiteral("2468");

bool shows(QQuickItem* item) { return item && item->isVisible(); }

// Whether the item's own focus outline is lit (not one of an item inside it).
bool marked(QQuickItem* item)
{
    if (!item)
        return false;
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == QLatin1String("focusOutline"))
            return child->property("lit").toBool();
        for (QQuickItem* inner : child->childItems())
            if (inner->objectName() == QLatin1String("focusOutline") && !child->inherits("QQuickControl"))
                return inner->property("lit").toBool();
    }
    return false;
}
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// A visible item of that name (a page's repeated names are looked for in what shows).
QQuickItem* visibleNamed(QQuickItem* from, const QString& name)
{
    if (!from || !from->isVisible())
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = visibleNamed(child, name))
            return found;
    return nullptr;
}

// The visible text item that reads exactly `text`.
QQuickItem* visibleText(QQuickItem* from, const QString& text)
{
    if (!from || !from->isVisible())
        return nullptr;
    if (from->inherits("QQuickText") && from->property("text").toString() == text)
        return from;
    for (QQuickItem* child : from->childItems())
        if (QQuickItem* found = visibleText(child, text))
            return found;
    return nullptr;
}

// The player pages of a test play without sound or a full screen; the default set-up again at the end.
struct QuietPlayer {
    QuietPlayer()
    {
        PlayerPagesSetup player;
        player.options.factory = PlaybackController::mpvFactory({{QStringLiteral("ao"), QStringLiteral("null")}});
        player.options.acceleratedVideo = false;
        player.options.leaveFullscreen = [] {};
        player.toggleFullscreen = [] {};
        setPlayerPagesSetup(std::move(player));
    }
    ~QuietPlayer() { setPlayerPagesSetup({}); }
    QuietPlayer(const QuietPlayer&) = delete;
    QuietPlayer& operator=(const QuietPlayer&) = delete;
};

class Journey : public Screens {
protected:
    QQuickItem* root() const { return s->view.contentItem(); }
    QQuickItem* at(const char* name) const { return visibleNamed(root(), QString::fromLatin1(name)); }
    bool waitShown(const char* name, int ms = 20000)
    {
        const bool shown = spinUntil([&] { return at(name) != nullptr; }, ms);
        EXPECT_TRUE(shown) << name << " does not show; focus on " << focusName() << "; warnings: "
                           << s->warnings.join(QLatin1Char('\n')).toStdString();
        return shown;
    }
    std::string focusName() const
    {
        QQuickItem* f = focused();
        return f ? std::string(f->metaObject()->className()) + "(" + f->objectName().toStdString() + ")" : std::string("nothing");
    }
    // The page stack has finished moving.
    void settled()
    {
        auto* pages = findItem(root(), QStringLiteral("pages"));
        spinUntil([&] { return pages && !pages->property("busy").toBool(); });
        QCoreApplication::processEvents();
    }
    // Lets the window lay out and draw once, so that positioned items stand where they show.
    void drawn()
    {
        bool swapped = false;
        auto c = QObject::connect(&s->view, &QQuickWindow::frameSwapped, [&] { swapped = true; });
        s->view.update();
        EXPECT_TRUE(spinUntil([&] { return swapped; }, "a frame drawn"));
        QObject::disconnect(c);
    }
    void click(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        settled();
        drawn();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        ASSERT_TRUE(QRectF(QPointF(0, 0), QSizeF(s->view.size())).contains(centre)) << target->objectName().toStdString() << " is off screen";
        QTest::mouseClick(&s->view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }
    void click(const char* name)
    {
        ASSERT_TRUE(waitShown(name));
        click(at(name));
    }
    // Moves the focus to a control as the arrows would, then presses OK.
    void press(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        target->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(&s->view, c.toLatin1());
        QCoreApplication::processEvents();
    }
    void back()
    {
        key(Qt::Key_Escape);
        settled();
    }
    // Waits until the player on top shows frames, then leaves it with Back.
    void watchAndLeave(const char* what)
    {
        ASSERT_TRUE(waitShown("playerPage")) << what;
        const PlayerPage player = PlayerPage::find(root());
        ASSERT_TRUE(player.ok()) << what;
        EXPECT_TRUE(spinUntil([&] { return player.playing(); }, 30000))
            << what << " shows no picture; phase " << player.phase() << ", frames " << player.video->framesRendered();
        back();
        ASSERT_TRUE(spinUntil([&] { return !findItem(root(), QStringLiteral("playerPage")); })) << what << ": Back leaves the player";
    }
};

} // namespace

TEST_F(Journey, FromTheFirstWindowToSigningOut)
{
    QTemporaryDir clips;
    QString why;
    ASSERT_TRUE(TestPanel::generateClips(clips.path(), &why, 8)) << why.toStdString();
    TestPanel panel(PanelOptions{.user = kUser, .password = kPassword, .live = 12, .movies = 6, .series = 3,
                                 .clipsDir = clips.path(), .demoArtwork = true});
    ASSERT_TRUE(panel.listen());
    QuietPlayer player;

    ScreenSession fresh(panel, ScreenSession::Start::noProfile);
    ASSERT_TRUE(fresh.ok());
    Session& session = fresh.session();
    // What the root showed while it waited.
    QStringList captions;
    QObject::connect(&s->root, &RootState::changed, &session, [&] {
        if (s->root.page() == RootState::Loading && !captions.contains(s->root.caption()))
            captions << s->root.caption();
    });
    // Every page closes while the session and the player's set-up still stand.
    ClosePagesAtEnd closing;
    useSession(fresh);
    apply(Variant{QSize(1280, 720), true, "en"});
    bindFrameToSession(s->frame, session);
    loadApp();
    log().clear();

    // The first window: the playlist form, typed into one key at a time.
    ASSERT_TRUE(waitShown("firstRunPage"));
    ASSERT_TRUE(spinUntil([&] { return focused() && focused()->objectName() == QLatin1String("addressInput"); }));
    // Tab, then letters, as on a desktop; Enter in the last field (the name) connects.
    type(panel.baseUrl());
    key(Qt::Key_Tab);
    type(kUser);
    key(Qt::Key_Tab);
    type(kPassword);
    // The password's eye, inside its field, is passed by.
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), at("nameRing")) << focusName();
    type(QStringLiteral("Evening"));
    key(Qt::Key_Return);

    // Connecting, then home with an empty dashboard.
    ASSERT_TRUE(waitShown("homePage", 30000));
    EXPECT_TRUE(captions.contains(s->text.call(QStringLiteral("failure.connectingTo"), {{QStringLiteral("name"), QStringLiteral("Evening")}})))
        << "captions seen: " << captions.join(QStringLiteral(", ")).toStdString();
    ASSERT_TRUE(waitShown("dashboardPage"));
    EXPECT_TRUE(shows(at("emptyView")));
    EXPECT_EQ(session.phase(), SessionPhase::ready);

    // Live TV: the list, the first channel played until its picture shows, and back.
    click("rail-1");
    ASSERT_TRUE(waitShown("livePage"));
    ASSERT_TRUE(spinUntil([&] { return at("channel_1") != nullptr; }, 30000));
    press(at("channel_1"));
    watchAndLeave("the first channel");
    EXPECT_EQ(focused(), at("channel_1")) << "the row played has the focus again, not " << focusName();
    EXPECT_TRUE(shows(at("livePage")));

    // The guide of a channel with an archive, and a programme of the past played from it.
    QQuickItem* withArchive = at("channel_4");
    ASSERT_TRUE(withArchive);
    click(findItem(withArchive, QStringLiteral("guideButton")));
    ASSERT_TRUE(waitShown("guideList"));
    ASSERT_TRUE(spinUntil([&] { return at("guideList")->property("count").toInt() > 0; }, 20000));
    EXPECT_EQ(textOf(at("guideChannelName")), QStringLiteral("Channel 4"));
    QQuickItem* catchUp = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        catchUp = visibleNamed(at("guideList"), QStringLiteral("catchUpButton"));
        return catchUp != nullptr;
    })) << "a past programme can be played again";
    press(catchUp);
    watchAndLeave("a catch-up programme");
    EXPECT_TRUE(at("channel_4")->isAncestorOf(focused())) << "the focus is back on the channel's row, not on " << focusName();

    // Search from the dashboard finds a film; its page downloads it.
    back(); // the live tab's Back goes to the first tab
    ASSERT_TRUE(waitShown("dashboardPage"));
    click("searchLauncher");
    ASSERT_TRUE(waitShown("searchPage"));
    ASSERT_TRUE(spinUntil([&] { return focused() == at("searchInput"); }));
    type(QStringLiteral("Film 2"));
    fresh.clock().advance(SearchScreenState::debounceMs);
    ASSERT_TRUE(waitShown("result_movie_0", 60000));
    key(Qt::Key_Down);
    // The first result is the film (no channel or series is called that).
    ASSERT_EQ(focused(), at("result_movie_0")) << focusName();
    key(Qt::Key_Return);
    ASSERT_TRUE(waitShown("movieDetailPage"));
    ASSERT_TRUE(spinUntil([&] { return textOf(at("detailTitle")) == QLatin1String("Film 2"); }, 30000));
    ASSERT_TRUE(waitShown("downloadButton", 30000));
    press(at("downloadButton"));
    ASSERT_TRUE(waitShown("downloadDone", 60000)) << "the download finishes";

    // The downloads tab plays it from the disk.
    back();
    back();
    ASSERT_TRUE(waitShown("dashboardPage"));
    click("rail-5");
    ASSERT_TRUE(waitShown("downloadRow_0"));
    EXPECT_EQ(textOf(findItem(at("downloadsPage"), QStringLiteral("downloadTitle"))), QStringLiteral("Film 2"));
    const int streamsBefore = panel.streamRequests();
    press(at("downloadRow_0"));
    watchAndLeave("the downloaded film");
    EXPECT_EQ(panel.streamRequests(), streamsBefore) << "played from the disk";

    // A series: its page offers the next episode, which plays.
    click("rail-3");
    ASSERT_TRUE(waitShown("posterGrid", 30000));
    QQuickItem* tile = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (tile = at("posterGrid") ? qvariant_cast<QQuickItem*>(at("posterGrid")->property("currentItem")) : nullptr); }));
    click(tile);
    ASSERT_TRUE(waitShown("seriesDetailPage"));
    ASSERT_TRUE(waitShown("nextUpButton", 30000));
    EXPECT_TRUE(textOf(at("nextUpButton")).contains(QStringLiteral("S01E01"))) << textOf(at("nextUpButton")).toStdString();
    press(at("nextUpButton"));
    watchAndLeave("the next episode");
    // Back on the series page the button shows its focus at once.
    EXPECT_TRUE(spinUntil([&] { return focused() == at("nextUpButton"); })) << focusName();
    EXPECT_TRUE(at("nextUpButton")->property("visualFocus").toBool());
    back();
    ASSERT_TRUE(waitShown("homePage"));

    // Settings: the light theme, then Arabic, which mirrors the layout.
    click("rail-4");
    ASSERT_TRUE(waitShown("settingsPage"));
    press(at("themeRow"));
    ASSERT_TRUE(waitShown("pickerOptions"));
    click(visibleText(at("pickerOptions"), s->text.call(QStringLiteral("settings.themeLight"))));
    ASSERT_TRUE(spinUntil([&] { return session.settings().themeMode == AppThemeMode::light; }));
    // The theme follows the stored settings on the next turn of the event loop.
    EXPECT_TRUE(spinUntil([&] { return !s->theme.property("dark").toBool(); }, "the light theme"));
    settled();
    press(at("interfaceLanguageRow"));
    ASSERT_TRUE(waitShown("pickerSearch"));
    ASSERT_TRUE(spinUntil([&] { return focused() && focused()->inherits("QQuickTextInput"); }));
    type(QStringLiteral("Arabic"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return session.settings().localeCode == QStringLiteral("ar"); }));
    ASSERT_TRUE(spinUntil([&] { return !at("pickerPage"); }));
    settle();
    EXPECT_TRUE(s->text.rightToLeft());
    QQuickItem* rail = at("rail");
    ASSERT_TRUE(rail);
    EXPECT_GT(rail->mapToScene(QPointF(0, 0)).x(), s->view.width() / 2.0) << "the rail stands on the right";
    EXPECT_EQ(textOf(findItem(at("settingsPage"), QStringLiteral("title"))), s->text.call(QStringLiteral("settings.title")));
    check(QStringLiteral("journey-settings"), Variant{QSize(1280, 720), false, "ar"}, {"homePage", "settingsPage", "themeRow", "rail"});

    // Diagnostics: the log of the evening, copied without the credentials.
    press(at("diagnosticsRow"));
    ASSERT_TRUE(waitShown("diagnosticsPage"));
    ASSERT_TRUE(spinUntil([&] { return at("logList") && at("logList")->property("count").toInt() > 0; }));
    QGuiApplication::clipboard()->clear();
    click("copyAllButton");
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(s->text.call(QStringLiteral("app.name")))) << copied.left(200).toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("127.0.0.1"))) << "the streams' addresses are there";
    EXPECT_FALSE(copied.contains(kUser)) << copied.toStdString();
    EXPECT_FALSE(copied.contains(kPassword)) << copied.toStdString();
    for (QQuickItem* entry : at("logList")->findChildren<QQuickItem*>())
        if (entry->objectName() == QLatin1String("entryMessage")) {
            EXPECT_FALSE(textOf(entry).contains(kUser));
            EXPECT_FALSE(textOf(entry).contains(kPassword));
        }
    back();

    // A second viewer, restricted, becomes the one watching.
    press(at("viewerRow"));
    ASSERT_TRUE(waitShown("addViewer"));
    press(at("addViewer")->childItems().first());
    ASSERT_TRUE(spinUntil([&] { return focused() == at("viewerName"); }));
    type(QStringLiteral("Kim"));
    click("viewerRestricted");
    click("saveViewer");
    ASSERT_TRUE(waitShown("viewerTap1"));
    ASSERT_TRUE(spinUntil([&] { return !at("viewerDialogContent"); })) << "the dialog closes";
    click("viewerTap1");
    ASSERT_TRUE(spinUntil([&] { return session.viewers().active().name == QLatin1String("Kim"); }));
    EXPECT_TRUE(session.viewers().active().restricted);
    EXPECT_TRUE(at("viewersPage")->isAncestorOf(focused())) << "the page keeps the focus, not " << focusName();
    back();

    // A PIN, and the first live category locked for Kim.
    press(at("parentalRow"));
    ASSERT_TRUE(waitShown("parentalPage"));
    press(at("setPin"));
    ASSERT_TRUE(spinUntil([&] { return focused() == at("newPinInput"); }));
    type(kPin);
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), at("confirmPinInput")) << focusName();
    type(kPin);
    key(Qt::Key_Return); // Enter in the last field saves
    ASSERT_TRUE(spinUntil([&] { return session.settings().parental.pin.has_value(); }));
    ASSERT_TRUE(spinUntil([&] { return !at("newPinInput"); }));
    press(at("lockedCategories"));
    ASSERT_TRUE(waitShown("lockedCategoriesPage"));
    QQuickItem* live1 = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        QQuickItem* label = visibleText(at("categoryList"), QStringLiteral("Live 1"));
        while (label && !label->objectName().startsWith(QLatin1String("category")))
            label = label->parentItem();
        live1 = label;
        return live1 != nullptr;
    }, 20000));
    press(live1);
    ASSERT_TRUE(spinUntil([&] { return session.userData().lockedCategoryCount() == 1; }));
    ASSERT_TRUE(spinUntil([&] { return !at("pages")->property("busy").toBool(); }));
    check(QStringLiteral("journey-locked-categories"), Variant{QSize(1280, 720), false, "ar"}, {"lockedCategoriesPage", "searchField", "categoryList"});
    back();
    back();
    ASSERT_TRUE(waitShown("settingsPage"));

    // The live list no longer has the locked category's channels for Kim.
    back();
    ASSERT_TRUE(waitShown("dashboardPage"));
    fresh.clock().advance(UserDataRepository::notifyDelayMs + 1);
    click("rail-1");
    ASSERT_TRUE(waitShown("livePage"));
    ASSERT_TRUE(spinUntil([&] { return at("channel_2") != nullptr; }, 20000));
    EXPECT_TRUE(spinUntil([&] { return !at("channel_1"); })) << "channel 1 is in the locked category";
    EXPECT_FALSE(visibleText(at("categoryPane"), QStringLiteral("Live 1")));
    check(QStringLiteral("journey-live-locked"), Variant{QSize(1280, 720), false, "ar"}, {"homePage", "livePage", "channelList", "rail"});

    // Signing out goes back to the first window.
    back();
    click("rail-4");
    // The PIN is asked unless the parental controls are still open from setting it.
    ASSERT_TRUE(spinUntil([&] { return at("pinInput") || at("playlistRow"); }, [&] { return "the PIN dialog or the settings page; focus on " + focusName(); }));
    if (at("pinInput")) {
        type(kPin);
        key(Qt::Key_Return);
    }
    // The playlist's form, from the playlists page, left without a change.
    ASSERT_TRUE(waitShown("playlistRow"));
    press(at("playlistRow"));
    ASSERT_TRUE(waitShown("profileMenu0"));
    press(at("profileMenu0"));
    ASSERT_TRUE(waitShown("editProfile"));
    press(at("editProfile"));
    ASSERT_TRUE(waitShown("playlistFormPage"));
    click("cancelButton");
    ASSERT_TRUE(spinUntil([&] { return !at("playlistFormPage"); }));
    back();
    ASSERT_TRUE(waitShown("signOutRow"));
    press(at("signOutRow"));
    ASSERT_TRUE(waitShown("firstRunPage", 30000));
    EXPECT_TRUE(spinUntil([&] { return focused() && focused()->objectName() == QLatin1String("addressInput"); }))
        << "the form edits its address at once, the focus is on " << focusName();
    EXPECT_EQ(session.phase(), SessionPhase::needsProfile);
    EXPECT_FALSE(session.profile());
    EXPECT_EQ(navigation().depth(), 0);
}

// The same evening's pages by the keys alone, as with a remote: no click, and no control given
// the focus by the test. After every key some control of the page on top has the focus.
TEST_F(Journey, EveryPageByTheKeysAlone)
{
    QuietPlayer player;
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    loadApp();
    navigation().popToRoot();
    apply(Variant{QSize(1280, 720), true, "en"});
    // The window manager activates the app's window.
    s->view.requestActivate();
    ASSERT_TRUE(spinUntil([] { return s->view.isActive(); }));
    ASSERT_TRUE(waitShown("dashboardPage"));

    auto named = [&](const char* name) { return focused() && focused()->objectName() == QLatin1String(name); };
    // One key, then the focus must stand on a visible control, never on the window or the frame.
    auto press = [&](Qt::Key k) {
        key(k);
        settled();
        QQuickItem* f = focused();
        EXPECT_TRUE(f && f->isVisible() && f != root() && f != s->view.rootObject() && f->objectName() != QLatin1String("shell"))
            << "after key " << k << " the focus is on " << focusName();
    };
    // Presses the key until the named control has the focus.
    auto walkTo = [&](const char* name, Qt::Key k, int most = 8) {
        for (int i = 0; i < most && !named(name); ++i)
            press(k);
        return named(name);
    };

    // Home gives the selected destination the focus on its own.
    ASSERT_TRUE(spinUntil([&] { return named("rail-0"); })) << focusName();

    // Search from the dashboard, a film's page, its heart in the bar above.
    press(Qt::Key_Right);
    ASSERT_TRUE(named("searchLauncher")) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return named("searchInput"); })) << "the search page edits at once";
    type(QStringLiteral("film 2"));
    ready.clock().advance(SearchScreenState::debounceMs);
    ASSERT_TRUE(waitShown("result_movie_0", 60000));
    ASSERT_TRUE(walkTo("result_movie_0", Qt::Key_Down, 3)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitShown("movieDetailPage"));
    ASSERT_TRUE(spinUntil([&] { return named("playButton"); }, 30000)) << focusName();
    press(Qt::Key_Up);
    EXPECT_TRUE(named("backButton")) << focusName();
    ASSERT_TRUE(walkTo("favouriteButton", Qt::Key_Right, 2)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return ready.session().userData().isFavourite(MediaKind::movie, QStringLiteral("10002")); }));
    press(Qt::Key_Escape);
    EXPECT_TRUE(named("result_movie_0")) << "back on the result it came from, not " << focusName();
    press(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return named("searchLauncher"); })) << focusName();

    // Live TV: a row, its heart and its guide, which opens on Watch live and closes with Back.
    press(Qt::Key_Left);
    ASSERT_TRUE(walkTo("rail-1", Qt::Key_Down)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitShown("livePage"));
    ASSERT_TRUE(waitShown("channel_1"));
    for (int i = 0; i < 6 && !named("channel_1"); ++i)
        press(i < 2 ? Qt::Key_Right : Qt::Key_Down);
    ASSERT_TRUE(named("channel_1")) << focusName();
    EXPECT_TRUE(marked(focused())) << "the row reached by the keys shows its outline";
    press(Qt::Key_Right);
    ASSERT_TRUE(named("favouriteButton")) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return ready.session().userData().isFavourite(MediaKind::live, QStringLiteral("1")); }));
    // Down the list to the first channel with an archive, and its guide.
    press(Qt::Key_Left);
    ASSERT_TRUE(walkTo("channel_4", Qt::Key_Down, 4)) << focusName();
    ASSERT_TRUE(walkTo("guideButton", Qt::Key_Right, 2)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return named("watchLive"); })) << focusName();
    // The guide stands at three quarters of the window; arrow down into the programmes, and once
    // more: the sheet grows to its most before the list moves.
    QQuickItem* guide = at("guideContent");
    ASSERT_TRUE(guide);
    const double window = s->view.height();
    const double padding = window * 0.75 - guide->height();
    EXPECT_NEAR(padding, 12, 2) << "opens at 75 %: " << guide->height();
    ASSERT_TRUE(spinUntil([&] { return at("guideList") && at("guideList")->property("count").toInt() > 0; }, 20000));
    auto* programmes = qobject_cast<ChannelGuideSheet*>(at("guideList")->property("model").value<QObject*>());
    ASSERT_TRUE(programmes);
    ASSERT_GT(programmes->nowRow(), 0);
    // The row the list marks as current is the one focused and outlined, and only it.
    auto onlyMarked = [&](QQuickItem* row) -> testing::AssertionResult {
        QQuickItem* list = at("guideList");
        if (focused() != row)
            return testing::AssertionFailure() << "the focus is on " << focusName();
        if (qvariant_cast<QQuickItem*>(list->property("currentItem")) != row)
            return testing::AssertionFailure() << "the current row is " << list->property("currentIndex").toInt();
        for (QQuickItem* other : qvariant_cast<QQuickItem*>(list->property("contentItem"))->childItems())
            if (other != row && marked(other))
                return testing::AssertionFailure() << other->objectName().toStdString() << " is outlined too";
        if (!marked(row))
            return testing::AssertionFailure() << "the focused row shows no outline";
        return testing::AssertionSuccess();
    };
    press(Qt::Key_Down);
    ASSERT_TRUE(named("programmeOnAir")) << "the list starts on the programme on air, not " << focusName();
    EXPECT_TRUE(onlyMarked(focused()));
    const int row = at("guideList")->property("currentIndex").toInt();
    EXPECT_EQ(row, programmes->nowRow());
    press(Qt::Key_Down);
    // At its most once the growth has ended (the list then scrolls), not merely within a pixel of it.
    EXPECT_TRUE(spinUntil([&] {
        return std::abs(guide->height() + padding - window * 0.95) < 1 && at("guideList")->property("interactive").toBool();
    })) << "grows to 95 %: " << guide->height();
    EXPECT_EQ(at("guideList")->property("currentIndex").toInt(), row) << "the sheet moved first, not the list";
    press(Qt::Key_Down);
    EXPECT_EQ(at("guideList")->property("currentIndex").toInt(), row + 1) << "then the list";
    EXPECT_TRUE(onlyMarked(focused()));
    // Up past the programme on air to the one before it, which the archive plays: Enter plays
    // the row outlined.
    press(Qt::Key_Up);
    press(Qt::Key_Up);
    ASSERT_EQ(at("guideList")->property("currentIndex").toInt(), row - 1);
    EXPECT_TRUE(onlyMarked(focused()));
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !pushed.isEmpty(); })) << "Enter on a past programme plays it";
    const PlayRequest catchup = pushed.at(0).at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
    EXPECT_EQ(catchup.playable.id, QStringLiteral("catchup:4:%1").arg(programmes->result()->value().programmes()[size_t(row - 1)].start.epochMs()));
    ASSERT_TRUE(spinUntil([&] { return !at("guideSheet"); })) << "the sheet closed for the player";
    ASSERT_TRUE(waitShown("playerPage"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !at("playerPage"); })) << "Back leaves the player";
    EXPECT_TRUE(spinUntil([&] { return focused() && at("channel_4")->isAncestorOf(focused()); })) << "back on the channel's row, not " << focusName();
    // The guide again, left with Back.
    ASSERT_TRUE(walkTo("guideButton", Qt::Key_Right, 2)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return named("watchLive"); })) << focusName();
    press(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !at("guideSheet"); }));
    EXPECT_TRUE(spinUntil([&] { return named("guideButton"); })) << "back on the row's guide button, not " << focusName();
    press(Qt::Key_Left);
    press(Qt::Key_Left);
    EXPECT_TRUE(named("channel_4")) << focusName();

    // The live search, typed straight onto its field as on a desktop.
    ASSERT_TRUE(walkTo("searchField", Qt::Key_Up, 6)) << focusName();
    type(QStringLiteral("zz"));
    EXPECT_TRUE(named("searchInput")) << "the first letter starts editing: " << focusName();
    EXPECT_EQ(textOf(at("searchInput")), QStringLiteral("zz"));
    press(Qt::Key_Escape);
    EXPECT_TRUE(named("searchField")) << focusName();

    // The films tab: a poster's heart, reached from its tile by the arrow towards it.
    press(Qt::Key_Escape);
    ASSERT_TRUE(named("rail-0")) << focusName();
    ASSERT_TRUE(walkTo("rail-2", Qt::Key_Down)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return at("posterGrid") && at("posterGrid")->property("count").toInt() > 0; }, 30000));
    for (int i = 0; i < 4 && !at("posterGrid")->isAncestorOf(focused()); ++i)
        press(Qt::Key_Right);
    ASSERT_TRUE(at("posterGrid")->isAncestorOf(focused())) << focusName();
    QQuickItem* poster = focused();
    ASSERT_TRUE(poster->objectName().startsWith(QLatin1String("tile_"))) << focusName();
    const QString filmId = poster->objectName().mid(5);
    press(Qt::Key_Right);
    ASSERT_TRUE(named("favouriteButton") && poster->isAncestorOf(focused())) << "the tile's heart: " << focusName();
    EXPECT_TRUE(focused()->property("visualFocus").toBool());
    const bool wasFavourite = ready.session().userData().isFavourite(MediaKind::movie, filmId);
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return ready.session().userData().isFavourite(MediaKind::movie, filmId) != wasFavourite; }));
    press(Qt::Key_Left);
    EXPECT_EQ(focused(), poster) << "back on its tile: " << focusName();
    press(Qt::Key_Right);
    press(Qt::Key_Right);
    EXPECT_TRUE(focused() != poster && focused()->objectName().startsWith(QLatin1String("tile_"))) << "on to the next tile: " << focusName();

    // The downloads tab keeps the rail's focus and has no back button of a page.
    press(Qt::Key_Escape);
    ASSERT_TRUE(named("rail-0")) << focusName();
    ASSERT_TRUE(walkTo("rail-5", Qt::Key_Down)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitShown("downloadsPage"));
    EXPECT_TRUE(named("rail-5")) << focusName();
    EXPECT_FALSE(visibleNamed(at("downloadsPage"), QStringLiteral("backButton")));

    // Back to the first tab, then the settings: the theme's picker, answered by the arrows.
    press(Qt::Key_Escape);
    ASSERT_TRUE(named("rail-0")) << focusName();
    ASSERT_TRUE(walkTo("rail-4", Qt::Key_Down)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitShown("settingsPage"));
    press(Qt::Key_Right);
    ASSERT_TRUE(at("settingsList")->isAncestorOf(focused())) << focusName();
    ASSERT_TRUE(walkTo("themeRow", Qt::Key_Up, 12)) << focusName();
    const AppThemeMode before = ready.session().settings().themeMode;
    press(Qt::Key_Return);
    ASSERT_TRUE(waitShown("pickerOptions"));
    ASSERT_TRUE(spinUntil([&] { return at("pickerOptions")->isAncestorOf(focused()); })) << focusName();
    press(at("pickerOptions")->property("currentIndex").toInt() == 0 ? Qt::Key_Down : Qt::Key_Up);
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return ready.session().settings().themeMode != before; }));
    EXPECT_TRUE(spinUntil([&] { return named("themeRow"); })) << "back on the row, not " << focusName();

    // The rail's header opens the viewer switcher; Back closes it.
    press(Qt::Key_Left);
    ASSERT_TRUE(walkTo("railHeader", Qt::Key_Up, 8)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitShown("switcherSheet"));
    ASSERT_TRUE(spinUntil([&] { return named("switcherTap0"); })) << focusName();
    press(Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return named("railHeader"); })) << focusName();

    // The easy screen, in place of home, has a control focused at once.
    await(ready.session().updateSettings(ready.session().settings().copyWith({.easyInterface = true})));
    ASSERT_TRUE(waitShown("easyPage"));
    EXPECT_TRUE(spinUntil([&] { return focused() && at("easyPage")->isAncestorOf(focused()); })) << focusName();
    press(Qt::Key_Down);
    EXPECT_TRUE(at("easyPage")->isAncestorOf(focused())) << focusName();

    // Out of it by keys alone: the gear, the switch turned off, Back. The tab shown has the
    // focus, and the arrows go on from there.
    for (int i = 0; i < 4 && at("tileGrid")->isAncestorOf(focused()); ++i)
        press(Qt::Key_Up);
    ASSERT_TRUE(walkTo("settingsButton", Qt::Key_Right, 3)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(waitShown("settingsPage"));
    ASSERT_TRUE(spinUntil([&] { return focused() && at("settingsPage")->isAncestorOf(focused()); })) << focusName();
    ASSERT_TRUE(walkTo("easyRow", Qt::Key_Down, 12) || walkTo("easyRow", Qt::Key_Up, 24)) << focusName();
    press(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !ready.session().settings().easyInterface; }));
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitShown("rail"));
    auto onRail = [&] { return focused() && focused()->objectName().startsWith(QLatin1String("rail-")); };
    ASSERT_TRUE(spinUntil(onRail)) << "the focus is on " << focusName();
    const QString from = focused()->objectName();
    press(from == QLatin1String("rail-0") ? Qt::Key_Down : Qt::Key_Up);
    EXPECT_TRUE(onRail() && focused()->objectName() != from) << "the arrow moves on from " << from.toStdString() << " to " << focusName();
}
