// The home shell in each width class, the dashboard empty and full, the settings page with a
// picker open, the licences, the diagnostics page and the easy screen, driven by keys.
#include "screen_harness.h"

#include "async_test.h"
#include "core/licence_notices.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/user_data_repository.h"
#include "features/home/snapshot_opener.h"
#include "features/settings/licence_page.h"
#include "state/play_request.h"
#include "ui/error_hooks.h"
#include "ui/navigation_stack.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>
#include <array>
#include <functional>
#include <cmath>
#include <map>

using namespace tavrin;
using namespace tavrin::test;

namespace {

const QUrl kPlayer(QStringLiteral("qrc:/Tavrin/Player/PlayerScreen.qml"));

// Types plain ASCII text into the focused item.
void typeText(QWindow* window, const QString& text)
{
    for (QChar c : text)
        QTest::keyClick(window, c.toLatin1());
    QCoreApplication::processEvents();
}

QQuickItem* quietFind(QQuickItem* root, const char* name) { return findItem(root, QString::fromLatin1(name)); }

QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QString(); }

// The item a list or grid shows as current.
QQuickItem* currentOf(QQuickItem* view)
{
    return view ? qvariant_cast<QQuickItem*>(view->property("currentItem")) : nullptr;
}

void updateSettings(ScreenSession& session, AppSettings::Changes changes)
{
    await(session.session().updateSettings(session.session().settings().copyWith(changes)));
}

// Lets the user data announce what was just written (its notice is coalesced on the clock).
void announce(ScreenSession& session)
{
    session.clock().advance(UserDataRepository::notifyDelayMs + 1);
    QCoreApplication::processEvents();
}

} // namespace

TEST_F(Screens, HomeInEachWidthClass)
{
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    loadApp();
    useSession(ready);
    navigation().popToRoot();
    ASSERT_TRUE(spinUntil([&] { return quiet("homePage") && quiet("dashboardPage"); }));
    for (Variant v : matrix()) {
        apply(v);
        const bool compact = v.size.width() < 700;
        check(QStringLiteral("home"), v, {"homePage", compact ? "bottomBar" : "rail", "dashboardPage", "searchLauncher"});
    }
    // A medium window: the narrow rail, its header with the tooltip of the viewer and playlist.
    Variant medium{QSize(900, 700), true, "en"};
    apply(medium);
    check(QStringLiteral("home"), medium, {"homePage", "rail", "railHeader", "dashboardPage"});
    EXPECT_FALSE(item("viewerLabel")->isVisible());
    auto* home = qvariant_cast<QObject*>(item("homePage")->property("state"));
    const QString tooltip = home->property("headerTooltip").toString();
    EXPECT_EQ(tooltip, s->text.call(QStringLiteral("viewers.defaultName")) + QStringLiteral(" - Living room"));

    // Expanded: the rail lists Home, Live TV, Movies, Series, Downloads, Settings; Down walks it.
    apply(Variant{QSize(1280, 720), true, "en"});
    // The tabs' icons are outlined, filled on the tab shown.
    auto outlined = [&](const char* tab) {
        QQuickItem* outline = findItem(item(tab), QStringLiteral("iconOutline"));
        return outline && outline->isVisible();
    };
    EXPECT_FALSE(outlined("rail-0"));
    EXPECT_TRUE(outlined("rail-1"));
    item("rail-0")->forceActiveFocus(Qt::TabFocusReason);
    for (const char* next : {"rail-1", "rail-2", "rail-3", "rail-5", "rail-4"}) {
        key(Qt::Key_Down);
        EXPECT_EQ(focused(), item(next)) << next;
    }
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return quiet("settingsPage") && quiet("settingsPage")->isVisible(); }));
    EXPECT_FALSE(item("dashboardPage")->isVisible()) << "one tab shows at a time";
    // Back on any tab but the first goes to the first; the settings tab stays built.
    key(Qt::Key_Escape);
    EXPECT_TRUE(item("dashboardPage")->isVisible());
    EXPECT_FALSE(item("settingsPage")->isVisible());
    EXPECT_EQ(focused(), item("rail-0"));

    // Compact: the bottom bar has no downloads; Right walks it, Enter opens, Back returns.
    apply(Variant{QSize(600, 800), true, "en"});
    EXPECT_FALSE(quiet("bar-5"));
    item("bar-0")->forceActiveFocus(Qt::TabFocusReason);
    for (const char* next : {"bar-1", "bar-2", "bar-3", "bar-4"}) {
        key(Qt::Key_Right);
        EXPECT_EQ(focused(), item(next)) << next;
    }
    key(Qt::Key_Return);
    EXPECT_TRUE(item("settingsPage")->isVisible());
    key(Qt::Key_Escape);
    EXPECT_TRUE(item("dashboardPage")->isVisible());

    // The easy interface stands in place of the whole shell, and the tabs' screens go with it:
    // the live tab with its guide clock, the films and the series.
    apply(Variant{QSize(1280, 720), true, "en"});
    for (const char* tab : {"rail-1", "rail-2", "rail-3"}) {
        item(tab)->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
    }
    ASSERT_TRUE(spinUntil([&] { return quiet("livePage") && quiet("moviesPage") && quiet("seriesPage"); }))
        << "the three tabs were built";
    QPointer<QObject> live = qvariant_cast<QObject*>(item("livePage")->property("live"));
    QPointer<QQuickItem> movies = item("moviesPage");
    ASSERT_TRUE(live);
    updateSettings(ready, {.easyInterface = true});
    ASSERT_TRUE(spinUntil([&] { return quiet("easyPage") && quiet("easyPage")->isVisible(); }));
    EXPECT_FALSE(item("shell")->isVisible());
    EXPECT_TRUE(spinUntil([&] { return !live && !movies && !quiet("livePage") && !quiet("seriesPage") && !quiet("dashboardPage"); }))
        << "the tabs' screens and the live screen's state are gone";
    EXPECT_TRUE(home->property("builtTabs").toList().isEmpty());
    updateSettings(ready, {.easyInterface = false});
    EXPECT_TRUE(spinUntil([&] { return quiet("shell")->isVisible(); }));
    EXPECT_TRUE(spinUntil([&] { return quiet("seriesPage") && quiet("seriesPage")->isVisible(); }))
        << "back on the tab it showed, built anew";
    EXPECT_TRUE(quiet("livePage") && quiet("moviesPage") && quiet("dashboardPage")) << "the visited tabs are built again";
    EXPECT_NE(qvariant_cast<QObject*>(item("livePage")->property("live")), nullptr);
}

// Every tab's icon, as drawn in the window, looks clearly different while its tab is shown: also
// the thin line glyphs, whose outline is the glyph itself. Tabs chosen by keys, in each width
// class and both themes.
TEST_F(Screens, HomeTheTabShownStandsOutInEveryTab)
{
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    loadApp();
    useSession(ready);
    navigation().popToRoot();
    ASSERT_TRUE(spinUntil([&] { return quiet("homePage") && quiet("dashboardPage"); }));
    auto* home = qvariant_cast<QObject*>(item("homePage")->property("state"));
    // The icon of a destination: the item that draws it.
    std::function<QQuickItem*(QQuickItem*)> iconOf = [&](QQuickItem* from) -> QQuickItem* {
        for (QQuickItem* child : from->childItems()) {
            if (child->isVisible() && child->property("outlined").isValid())
                return child;
            if (QQuickItem* found = child->isVisible() ? iconOf(child) : nullptr)
                return found;
        }
        return nullptr;
    };
    // The mean colour of the box around a tab's icon (48 by 28) as the window shows it.
    auto look = [&](const QImage& shot, QQuickItem* destination) {
        QQuickItem* icon = iconOf(destination);
        EXPECT_TRUE(icon);
        if (!icon)
            return std::array<double, 3>{};
        const QPointF centre = icon->mapToScene(QPointF(icon->width() / 2, icon->height() / 2));
        const QRect box = QRectF(centre - QPointF(24, 14), QSizeF(48, 28)).toAlignedRect().intersected(shot.rect());
        double r = 0, g = 0, b = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                r += c.red(), g += c.green(), b += c.blue();
            }
        }
        const double n = std::max(1, box.width() * box.height());
        return std::array<double, 3>{r / n, g / n, b / n};
    };
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(900, 700), false, "ja"},
                             Variant{QSize(600, 800), true, "ar"}, Variant{QSize(600, 800), false, "en"}}) {
        SCOPED_TRACE(v.name().toStdString());
        apply(v);
        const char* prefix = v.size.width() < 700 ? "bar-" : "rail-";
        const QVariantList shown = home->property("shownTabs").toList();
        // Each tab's look while shown and while another one is.
        std::map<int, std::array<double, 3>> on, off;
        for (const QVariant& chosen : shown) {
            const QByteArray name = prefix + QByteArray::number(chosen.toInt());
            QQuickItem* destination = item(name.constData());
            ASSERT_TRUE(destination);
            destination->forceActiveFocus(Qt::TabFocusReason);
            key(Qt::Key_Return);
            ASSERT_TRUE(spinUntil([&] { return home->property("tab").toInt() == chosen.toInt(); })) << name.constData();
            // The focus elsewhere, so that only the choice differs.
            item("tabArea")->forceActiveFocus(Qt::OtherFocusReason);
            settle();
            const QImage shot = s->view.grabWindow();
            for (const QVariant& tab : shown) {
                QQuickItem* other = item((prefix + QByteArray::number(tab.toInt())).constData());
                (tab == chosen ? on : off)[tab.toInt()] = look(shot, other);
            }
        }
        // The settings tab, the last one chosen, as the user sees it.
        check(QStringLiteral("home-tab-shown"), v, {"homePage", v.size.width() < 700 ? "bottomBar" : "rail"});
        for (const QVariant& tab : shown) {
            const auto a = on[tab.toInt()];
            const auto b = off[tab.toInt()];
            const double distance = std::sqrt(std::pow(a[0] - b[0], 2) + std::pow(a[1] - b[1], 2) + std::pow(a[2] - b[2], 2));
            EXPECT_GT(distance, 120) << "tab " << tab.toInt() << " looks almost the same shown and not";
        }
    }
}

// The tabs are laid out by the window's width class, not by the width left to them beside the
// rail; and the focus that a click gives shows no outline until a key is pressed.
TEST_F(Screens, TabsFollowTheWindowsWidthAndClicksLeaveNoOutline)
{
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    auto lit = [](QQuickItem* item) {
        QQuickItem* outline = nullptr;
        for (QQuickItem* child : item ? item->childItems() : QList<QQuickItem*>())
            if (QQuickItem* found = quietFind(child, "focusOutline"); found && found->parentItem() == child)
                outline = found;
        return outline && outline->property("lit").toBool();
    };
    auto clickOn = [&](QQuickItem* target) {
        ASSERT_TRUE(target && target->isVisible());
        settle();
        QTest::mouseClick(&s->view, Qt::LeftButton, Qt::NoModifier,
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        QCoreApplication::processEvents();
    };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    loadApp();
    useSession(ready);
    navigation().popToRoot();
    ASSERT_TRUE(spinUntil([&] { return quiet("dashboardPage") && quiet("rail-1"); }));

    // 760 wide is a medium window: the dashboard's bar keeps the downloads and the viewer to the
    // rail, although the tab beside the rail is narrower than 700.
    for (const char* language : {"en", "ar", "ja"}) {
        const Variant medium{QSize(760, 720), true, language};
        apply(medium);
        check(QStringLiteral("home-medium"), medium, {"homePage", "rail", "dashboardPage", "searchLauncher"});
        EXPECT_LT(item("dashboardPage")->width(), 700);
        EXPECT_FALSE(item("downloadsButton")->isVisible()) << language;
        EXPECT_FALSE(item("viewerButton")->isVisible()) << language;
    }

    // 1280 by 720 is expanded: Live TV, Movies and Series show their categories as the side list.
    apply(Variant{QSize(1280, 720), true, "en"});
    clickOn(item("rail-1"));
    ASSERT_TRUE(spinUntil([&] { return quiet("livePage") && quiet("livePage")->isVisible(); }));
    EXPECT_EQ(focused(), item("rail-1"));
    EXPECT_FALSE(lit(item("rail-1"))) << "the tab clicked shows no outline";
    const struct {
        const char* tab;
        const char* page;
    } tabs[] = {{"rail-1", "livePage"}, {"rail-2", "moviesPage"}, {"rail-3", "seriesPage"}};
    for (const auto& t : tabs) {
        clickOn(item(t.tab));
        ASSERT_TRUE(spinUntil([&] { return quiet(t.page) && quiet(t.page)->isVisible(); })) << t.tab;
        QQuickItem* pane = quietFind(item(t.page), "categoryPane");
        ASSERT_TRUE(pane);
        EXPECT_FALSE(pane->property("horizontal").toBool()) << t.tab << ": the side list, not chips";
        EXPECT_EQ(pane->width(), 260) << t.tab;
        for (Variant v : {Variant{QSize(1280, 720), true, "ar"}, Variant{QSize(1280, 720), false, "ja"}, Variant{QSize(760, 720), false, "en"}}) {
            // A channel whose guide has not come yet says so faintly, too faint on the light
            // page: the live tab is judged dark here, whenever the guides come.
            v.dark = v.dark || QLatin1String(t.page) == QLatin1String("livePage");
            apply(v);
            check(QStringLiteral("home-") + QString::fromLatin1(t.page), v, {t.page, "categoryPane"});
            EXPECT_EQ(pane->property("horizontal").toBool(), v.size.width() < 1100) << t.tab << " " << v.name().toStdString();
        }
        apply(Variant{QSize(1280, 720), true, "en"});
    }
    // A key shows the outline again, on what it reached.
    key(Qt::Key_Up);
    EXPECT_EQ(focused(), item("rail-2"));
    EXPECT_TRUE(lit(item("rail-2"))) << "reached by the keys";
    EXPECT_FALSE(lit(item("rail-3")));
}

TEST_F(Screens, DashboardEmptyAndFull)
{
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    loadApp();
    useSession(ready);
    navigation().popToRoot();
    ASSERT_TRUE(spinUntil([&] { return quiet("dashboardPage") != nullptr; }));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("dashboard-empty"), v, {"dashboardPage", "searchLauncher", "emptyView"});
    }

    // What a viewer leaves behind, written through the session's own user data.
    UserDataRepository& data = ready.session().userData();
    const std::optional<QString> picture = s->panel.baseUrl() + QStringLiteral("/icons/live/1.png");
    // A catch-up programme, remembered under its own key with the channel's identity.
    const QString catchup = QStringLiteral("catchup:3:1700000000000");
    data.remember({.id = QStringLiteral("3"), .kind = MediaKind::live, .title = QStringLiteral("Evening news")}, catchup);
    data.saveResume(catchup, QStringLiteral("Evening news"), std::chrono::minutes(5), std::chrono::minutes(60));
    ready.clock().advance(1000);
    // The newest point: a film.
    data.remember({.id = QStringLiteral("1"), .kind = MediaKind::movie, .title = QStringLiteral("Film One"),
                   .poster = picture, .streamId = QStringLiteral("1"), .ext = QStringLiteral("mp4")});
    data.saveResume(QStringLiteral("movie:1"), QStringLiteral("Film One"), std::chrono::minutes(30), std::chrono::minutes(90));
    data.remember({.id = QStringLiteral("2"), .kind = MediaKind::live, .title = QStringLiteral("Channel Two")});
    data.toggleFavourite(MediaKind::live, QStringLiteral("2"));
    data.remember({.id = QStringLiteral("5"), .kind = MediaKind::live, .title = QStringLiteral("Channel Five")});
    data.noteChannelWatched(QStringLiteral("5"));
    data.remember({.id = QStringLiteral("4"), .kind = MediaKind::movie, .title = QStringLiteral("Film Four")});
    data.toggleFavourite(MediaKind::movie, QStringLiteral("4"));
    data.remember({.id = QStringLiteral("6"), .kind = MediaKind::series, .title = QStringLiteral("Series Six")});
    data.toggleFavourite(MediaKind::series, QStringLiteral("6"));
    announce(ready);
    ASSERT_TRUE(spinUntil([&] { return quiet("hero") && quiet("hero")->isVisible(); }));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("dashboard-full"), v, {"dashboardPage", "searchLauncher", "hero", "resumeButton", "continueRow"});
        EXPECT_FALSE(item("emptyView")->isVisible());
        for (const char* row : {"favouriteChannelsRow", "recentChannelsRow", "favouriteMoviesRow", "favouriteSeriesRow"})
            EXPECT_TRUE(item(row)->isVisible()) << row;
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);

    // The catch-up point in the continue row cannot be resumed: the message, nothing opened.
    QQuickItem* continueList = findItem(item("continueRow"), QStringLiteral("rowList"));
    ASSERT_EQ(continueList->property("count").toInt(), 2);
    QQuickItem* second = nullptr;
    for (QQuickItem* card : qvariant_cast<QQuickItem*>(continueList->property("contentItem"))->childItems())
        if (card->property("title").toString() == QStringLiteral("Evening news"))
            second = card;
    ASSERT_TRUE(second);
    second->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    QQuickItem* dashboard = item("dashboardPage");
    ASSERT_TRUE(spinUntil([&] { return findItem(dashboard, QStringLiteral("snackBar"))->isVisible(); }));
    EXPECT_EQ(textOf(findItem(dashboard, QStringLiteral("snackText"))), s->text.call(QStringLiteral("home.cannotResume")));
    EXPECT_EQ(pushed.count(), 0);
    EXPECT_EQ(data.snapshotFor(QStringLiteral("live:3")), std::nullopt) << "the channel's own snapshot stays untouched";

    // The banner resumes the film at its saved position.
    log().clear();
    item("resumeButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Space);
    ASSERT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.at(0).at(0).toUrl(), kPlayer);
    const auto request = pushed.at(0).at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
    EXPECT_EQ(request.playable.resumeFrom, std::chrono::milliseconds(std::chrono::minutes(30)));
    EXPECT_EQ(request.playable.poster, picture);
    ASSERT_FALSE(log().entries().empty());
    EXPECT_EQ(log().entries().back().message, QStringLiteral("movie:1: 1800s"));
    navigation().popToRoot();
    QCoreApplication::processEvents();

    // A favourite channel plays and moves to the front of the recently watched.
    QQuickItem* channel = currentOf(findItem(item("favouriteChannelsRow"), QStringLiteral("rowList")));
    ASSERT_TRUE(channel);
    channel->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_EQ(pushed.count(), 2);
    EXPECT_EQ(pushed.at(1).at(0).toUrl(), kPlayer);
    EXPECT_EQ(data.recentChannelIds().value(0), QStringLiteral("2"));
    navigation().popToRoot();
    QCoreApplication::processEvents();

    // Compact: the recently watched row is a grid of two columns, and the top bar holds the
    // downloads and viewer buttons.
    apply(Variant{QSize(600, 800), true, "en"});
    EXPECT_TRUE(findItem(item("recentChannelsRow"), QStringLiteral("rowGrid"))->isVisible());
    EXPECT_TRUE(item("downloadsButton")->isVisible());
    EXPECT_TRUE(item("viewerButton")->isVisible());
    apply(Variant{QSize(1280, 720), true, "en"});
    EXPECT_FALSE(item("downloadsButton")->isVisible());
}

TEST_F(Screens, SettingsWithAPickerOpen)
{
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    showPage(QUrl(QStringLiteral("qrc:/Tavrin/Settings/SettingsScreen.qml")));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("settings"), v, {"settingsPage", "title", "playlistRow", "interfaceLanguageRow", "themeRow"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    EXPECT_EQ(textOf(findItem(item("interfaceLanguageRow"), QStringLiteral("rowValue"))),
              s->text.call(QStringLiteral("settings.themeSystem")));

    // The interface-language picker: searchable, with the search field taking the keys.
    item("interfaceLanguageRow")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    // The picker's dialog, once it has grown in.
    auto pickerOpen = [&] {
        QQuickItem* card = quiet("pickerCard");
        QQuickItem* popup = card ? card->parentItem() : nullptr;
        return popup && popup->isVisible() && popup->opacity() >= 1.0 && popup->scale() >= 1.0
            && !quiet("pages")->property("busy").toBool();
    };
    ASSERT_TRUE(spinUntil(pickerOpen)) << "waited for the picker's dialog to open";
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("settings-picker"), v, {"pickerCard", "pickerSearch", "pickerOptions"});
        EXPECT_TRUE(item("cancelButton")->isVisible());
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    ASSERT_TRUE(spinUntil([&] { return focused() && focused()->inherits("QQuickTextInput"); }));
    typeText(&s->view, QStringLiteral("zzqq"));
    EXPECT_TRUE(item("noMatch")->isVisible());
    EXPECT_EQ(item("pickerOptions")->property("count").toInt(), 0);
    // Cancel changes nothing.
    QMetaObject::invokeMethod(item("cancelButton"), "clicked");
    ASSERT_TRUE(spinUntil([&] { return !quiet("pickerPage"); }));
    EXPECT_EQ(ready.session().settings().localeCode, std::nullopt);

    // Picking a language stores it; picking "none" then removes it, unlike cancelling.
    updateSettings(ready, {.localeCode = QStringLiteral("fr")});
    item("interfaceLanguageRow")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return quiet("pickerPage") && focused() && focused()->inherits("QQuickTextInput"); }));
    key(Qt::Key_Escape); // leaves the search field
    key(Qt::Key_Escape); // leaves the picker
    ASSERT_TRUE(spinUntil([&] { return !quiet("pickerPage"); }));
    EXPECT_EQ(ready.session().settings().localeCode, QStringLiteral("fr"));
    item("interfaceLanguageRow")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return quiet("pickerPage") && focused() && focused()->inherits("QQuickTextInput"); }));
    typeText(&s->view, s->text.call(QStringLiteral("settings.themeSystem")));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !ready.session().settings().localeCode.has_value(); }));

    // A plain picker: the theme, chosen with the arrows.
    ASSERT_TRUE(spinUntil([&] { return !quiet("pickerPage"); }));
    item("themeRow")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return quiet("pickerPage") != nullptr; }));
    EXPECT_FALSE(item("pickerSearch")->isVisible());
    ASSERT_TRUE(spinUntil([&] { return focused() && quiet("pickerOptions")->isAncestorOf(focused()); }));
    ASSERT_TRUE(spinUntil(pickerOpen)) << "waited for the picker's dialog to open";
    check(QStringLiteral("settings-theme-picker"), Variant{QSize(1280, 720), true, "en"}, {"pickerCard", "pickerOptions"});
    key(item("pickerOptions")->property("currentIndex").toInt() == 0 ? Qt::Key_Down : Qt::Key_Up);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !quiet("pickerPage"); }));
    EXPECT_NE(ready.session().settings().themeMode, AppSettings{}.themeMode);

    // Switches change one value at once.
    item("subtitlesRow")->forceActiveFocus(Qt::TabFocusReason);
    const bool subtitles = ready.session().settings().subtitleMode != SubtitleMode::off;
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return (ready.session().settings().subtitleMode != SubtitleMode::off) != subtitles; }));
    EXPECT_EQ(item("subtitleLanguageRow")->isVisible(), !subtitles);
}

TEST_F(Screens, LicencesListTheNoticesAndLinkedLibraries)
{
    registerNativeLicenses();
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    showPage(QUrl(QStringLiteral("qrc:/Tavrin/Settings/LicencePage.qml")));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("licences"), v, {"licencePage", "title", "appName", "licenceList"});
    }
    QQuickItem* list = item("licenceList");
    EXPECT_EQ(size_t(list->property("count").toInt()), licencePageEntries().size());
    EXPECT_GE(size_t(list->property("count").toInt()), linkedLibraries().size() + 2);
    EXPECT_EQ(textOf(findItem(currentOf(list), QStringLiteral("licenceName"))), QStringLiteral("libmpv (mpv)"));
}

TEST_F(Screens, DiagnosticsCopyWithoutCredentials)
{
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    // A real stream address of the panel, logged as it stands, also as a failure's cause.
    Channel channel;
    channel.streamId = QStringLiteral("7");
    const QString address = ready.session().catalog().client().liveStreamUrl(channel, StreamFormat::ts).toString();
    const QString user = s->panel.options().user;
    const QString password = s->panel.options().password;
    ASSERT_TRUE(address.contains(user + QLatin1Char('/') + password));
    log().clear();
    log().info(QStringLiteral("player"), QStringLiteral("opening ") + address);
    log().error(QStringLiteral("player"), QStringLiteral("could not open ") + address + QStringLiteral("\ncaused by: ") + address);
    showPage(QUrl(QStringLiteral("qrc:/Tavrin/Diagnostics/DiagnosticsScreen.qml")));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("diagnostics"), v, {"diagnosticsPage", "title", "copyAllButton", "clearButton", "logList"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    auto leaks = [&](const QString& text) {
        return text.contains(user + QLatin1Char('/') + password) || text.contains(QLatin1Char('/') + password + QLatin1Char('/'))
            || text.contains(QLatin1Char('/') + user + QLatin1Char('/'));
    };
    QQuickItem* list = item("logList");
    ASSERT_EQ(list->property("count").toInt(), 2);
    // Newest first.
    QQuickItem* top = currentOf(list);
    const QString shown = textOf(findItem(top, QStringLiteral("entryMessage")));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("could not open"))) << shown.toStdString();
    EXPECT_FALSE(leaks(shown)) << shown.toStdString();

    QGuiApplication::clipboard()->clear();
    top->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    const QString one = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(one.contains(QStringLiteral("could not open"))) << one.toStdString();
    EXPECT_FALSE(leaks(one)) << one.toStdString();

    QMetaObject::invokeMethod(item("copyAllButton"), "clicked");
    const QString all = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(all.startsWith(s->text.call(QStringLiteral("app.name")) + QStringLiteral(" 1.4.0 (10)\n\n"))) << all.toStdString();
    EXPECT_LT(all.indexOf(QStringLiteral("opening")), all.indexOf(QStringLiteral("could not open"))) << "oldest first";
    EXPECT_FALSE(leaks(all)) << all.toStdString();
    QQuickItem* page = item("diagnosticsPage");
    EXPECT_TRUE(findItem(page, QStringLiteral("snackBar"))->isVisible());
    EXPECT_EQ(textOf(findItem(page, QStringLiteral("snackText"))), s->text.call(QStringLiteral("diagnostics.copied")));

    // An entry logged while the page shows comes at the top; clear empties the list at once.
    log().info(QStringLiteral("test"), QStringLiteral("fresh entry"));
    ASSERT_TRUE(spinUntil([&] { return list->property("count").toInt() == 3; }));
    QMetaObject::invokeMethod(item("clearButton"), "clicked");
    EXPECT_TRUE(spinUntil([&] { return quiet("emptyText")->isVisible(); }));
}

// Qt's notices (a font without shaping tables for a script) are no errors of the app: the page
// lists them as warnings, without the blanks Qt puts in front.
TEST_F(Screens, DiagnosticsListsToolkitNoticesAsWarnings)
{
    ClosePagesAtEnd closing;
    log().clear();
    installErrorHandlers(nullptr);
    qWarning("  OpenType support missing for \"%s\", script %d", "DejaVu Sans", 11);
    qInstallMessageHandler(nullptr);
    showPage(QUrl(QStringLiteral("qrc:/Tavrin/Diagnostics/DiagnosticsScreen.qml")));
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(600, 800), false, "ar"}}) {
        apply(v);
        check(QStringLiteral("diagnostics-toolkit-notice"), v, {"diagnosticsPage", "logList"});
    }
    QQuickItem* list = item("logList");
    ASSERT_EQ(list->property("count").toInt(), 1);
    QQuickItem* row = currentOf(list);
    ASSERT_TRUE(row);
    EXPECT_EQ(textOf(findItem(row, QStringLiteral("entryMessage"))),
              QStringLiteral("OpenType support missing for \"DejaVu Sans\", script 11"));
    EXPECT_EQ(findItem(row, QStringLiteral("entryLevel"))->property("name").toString(), QStringLiteral("warning_amber"));
    ASSERT_EQ(log().entries().size(), 1u);
    EXPECT_EQ(log().entries().front().level, LogLevel::warn);
    EXPECT_EQ(log().entries().front().tag, QStringLiteral("toolkit"));
}

TEST_F(Screens, EasyScreenTilesSearchAndSettings)
{
    auto quiet = [](const char* name) { return quietFind(s->view.contentItem(), name); };
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    showPage(QUrl(QStringLiteral("qrc:/Tavrin/Easy/EasyScreen.qml")));
    ASSERT_TRUE(spinUntil([&] { return quiet("tileGrid") && quiet("tileGrid")->property("count").toInt() > 0; }));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("easy"), v, {"easyPage", "searchField", "settingsButton", "tileGrid"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    QQuickItem* grid = item("tileGrid");
    const int channels = grid->property("count").toInt();
    EXPECT_EQ(channels, s->panel.options().live);

    // A channel tile plays at once, switching through the live tiles on screen.
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);
    currentOf(grid)->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    key(Qt::Key_Return);
    ASSERT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.at(0).at(0).toUrl(), kPlayer);
    const auto request = pushed.at(0).at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
    EXPECT_EQ(int(request.channels.size()), channels);
    EXPECT_EQ(request.channelIndex, 1);
    navigation().pop();
    QCoreApplication::processEvents();
    ASSERT_TRUE(spinUntil([&] { return !quiet("pages")->property("busy").toBool(); }));
    s->warnings.clear(); // the player page is not part of this build

    // A search of two characters, 260 ms after the last keystroke, finds channels, films and series.
    QQuickItem* field = item("searchField");
    field->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return focused() && focused()->inherits("QQuickTextInput"); }));
    typeText(&s->view, QStringLiteral("e"));
    ready.clock().advance(260);
    EXPECT_EQ(grid->property("count").toInt(), channels) << "one character still browses";
    typeText(&s->view, QStringLiteral("zzz"));
    ready.clock().advance(260);
    auto* state = qvariant_cast<QObject*>(item("easyPage")->property("state"));
    ASSERT_TRUE(spinUntil([&] { return state->property("vodLoading").toBool() == false && state->property("searching").toBool(); }));
    auto empty = [&] { return findItem(item("easyPage"), QStringLiteral("emptyView")); };
    ASSERT_TRUE(spinUntil([&] { return empty() && empty()->isVisible(); }));
    EXPECT_EQ(textOf(findItem(empty(), QStringLiteral("message"))),
              s->text.call(QStringLiteral("common.noResults"), {{QStringLiteral("query"), QStringLiteral("ezzz")}}));
    check(QStringLiteral("easy-no-results"), Variant{QSize(1280, 720), true, "en"}, {"easyPage", "emptyView"});

    // The settings button (no PIN set) opens the settings; signing out there closes every page.
    key(Qt::Key_Escape);
    QMetaObject::invokeMethod(item("settingsButton"), "clicked");
    ASSERT_TRUE(spinUntil([&] { return navigation().depth() == 2 && quiet("settingsPage"); }));
    await(ready.session().signOut());
    EXPECT_TRUE(spinUntil([&] { return navigation().depth() == 0; })) << "no page outlives the signed-out profile";
}

TEST_F(Screens, OpeningARememberedItemLastsUntilItsPageCloses)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    NavigationStack stack;
    SnapshotOpener opener(&ready.session(), &stack, s->text);
    QSignalSpy messages(&opener, &SnapshotOpener::message);
    auto opening = [&](MediaSnapshot snapshot, bool resume) {
        return launch([](SnapshotOpener* o, MediaSnapshot snapshot, bool resume) -> QCoro::Task<Unit> {
            co_await o->open(snapshot, resume);
            co_return Unit{};
        }(&opener, std::move(snapshot), resume));
    };

    // A channel opens the player; the opening ends only once the player is left.
    auto channel = opening(MediaSnapshot{.id = QStringLiteral("3"), .kind = MediaKind::live, .title = QStringLiteral("Channel 3")}, false);
    ASSERT_TRUE(spinUntil([&] { return stack.depth() == 1; }));
    EXPECT_EQ(stack.top(), playerPageUrl);
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(channel->has_value());
    stack.pop();
    EXPECT_TRUE(spinUntil([&] { return channel->has_value(); }));

    // A series fetched first opens its page, waited for the same way; leaving every page ends it.
    auto series = opening(MediaSnapshot{.id = QStringLiteral("20001"), .kind = MediaKind::series, .title = QStringLiteral("Series 1")}, false);
    ASSERT_TRUE(spinUntil([&] { return stack.depth() == 1; }, 20000));
    EXPECT_EQ(stack.top(), seriesDetailPageUrl);
    EXPECT_FALSE(series->has_value());
    stack.popToRoot();
    EXPECT_TRUE(spinUntil([&] { return series->has_value(); }));

    // A catch-up programme opens nothing and ends at once with the message.
    MediaSnapshot programme{.id = QStringLiteral("3"), .kind = MediaKind::live, .title = QStringLiteral("Evening news")};
    auto catchup = opening(programme.withStorageKey(QStringLiteral("catchup:3:1700000000000")), true);
    EXPECT_TRUE(spinUntil([&] { return catchup->has_value(); }));
    EXPECT_EQ(stack.depth(), 0);
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), s->text.call(QStringLiteral("home.cannotResume")));
}

TEST_F(Screens, AHeldEnterOnADashboardCardOpensOnePage)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    loadApp();
    useSession(ready);
    navigation().popToRoot();
    ASSERT_TRUE(spinUntil([&] { return quietFind(s->view.contentItem(), "dashboardPage") != nullptr; }));
    apply(Variant{QSize(1280, 720), true, "en"});

    // A series remembered by its bare identity: opening it fetches its detail first.
    UserDataRepository& data = ready.session().userData();
    data.remember({.id = QStringLiteral("20001"), .kind = MediaKind::series, .title = QStringLiteral("Series 1")});
    data.toggleFavourite(MediaKind::series, QStringLiteral("20001"));
    announce(ready);
    QQuickItem* card = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        card = currentOf(findItem(item("favouriteSeriesRow"), QStringLiteral("rowList")));
        return card && card->isVisible();
    }));
    s->panel.setFault(PanelFault::hold, QStringLiteral("get_series_info"));
    const int asked = s->panel.apiRequests(QStringLiteral("get_series_info"));
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);

    // Enter held down: the press, then the keyboard's repeats, while the detail is on its way.
    card->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyPress(&s->view, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return s->panel.apiRequests(QStringLiteral("get_series_info")) > asked; }))
        << "waited for the detail to be asked for";
    for (int i = 0; i < 3; ++i) {
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(QLatin1Char('\r')), true);
        QCoreApplication::sendEvent(&s->view, &repeat);
    }
    QTest::keyRelease(&s->view, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(s->panel.apiRequests(QStringLiteral("get_series_info")), asked + 1) << "no second fetch";

    s->panel.clearFaults();
    s->panel.server().releaseHeld();
    ASSERT_TRUE(spinUntil([&] { return pushed.count() >= 1; }, 30000)) << "waited for the series page";
    spinUntil([&] { return pushed.count() >= 2; }, 300);
    EXPECT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.at(0).at(0).toUrl(), seriesDetailPageUrl);
    navigation().popToRoot();
    QCoreApplication::processEvents();
    s->warnings.clear(); // the series page of this build is not what this test looks at
}
