// The live tab with its guide sheet and the films and series tabs, shown in the app's frame over
// a real session against the test panel: every rendering, the keys between the category pane,
// the list and the search field, playing and opening, favourites in place, the search's quiet
// time, and the empty and failed views.
#include "screen_harness.h"

#include "async_test.h"
#include "data/repo/user_data_repository.h"
#include "features/live/channel_guide_sheet.h"
#include "features/live/channel_list_model.h"
#include "features/live/live_screen.h"
#include "features/vod/vod_browser.h"
#include "state/play_request.h"
#include "ui/navigation_stack.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QQmlEngine>
#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

namespace {

const QUrl kLive(QStringLiteral("qrc:/Tavrin/Live/LiveScreen.qml"));
const QUrl kMovies(QStringLiteral("qrc:/Tavrin/Vod/MoviesScreen.qml"));
const QUrl kSeries(QStringLiteral("qrc:/Tavrin/Vod/SeriesScreen.qml"));
const QUrl kPlayer(QStringLiteral("qrc:/Tavrin/Player/PlayerScreen.qml"));

class BrowseScreens : public Screens {
protected:
    // A ready session that outlives the pages shown over it (they are left in TearDown).
    ScreenSession& connect() { return connect(s->panel); }
    // A ready session against a panel of this test's own (kept until the test's end).
    ScreenSession& connect(const PanelOptions& options)
    {
        _panels.push_back(std::make_unique<TestPanel>(options));
        EXPECT_TRUE(_panels.back()->listen());
        return connect(*_panels.back());
    }
    // Keys sent straight to the window: no turn of the event loop between two of them.
    void pressAtOnce(Qt::Key k, int times)
    {
        for (int i = 0; i < times; ++i) {
            QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier);
            QKeyEvent up(QEvent::KeyRelease, k, Qt::NoModifier);
            QCoreApplication::sendEvent(&s->view, &down);
            QCoreApplication::sendEvent(&s->view, &up);
        }
    }
    // The name of the focused item's nearest holder whose name starts with `prefix`.
    QString focusedHolder(QLatin1String prefix)
    {
        for (QQuickItem* p = focused(); p; p = p->parentItem())
            if (p->objectName().startsWith(prefix))
                return p->objectName();
        return QStringLiteral("none: ") + QString::fromStdString(describe(focused()));
    }
    ScreenSession& connect(TestPanel& panel)
    {
        _sessions.push_back(std::make_unique<ScreenSession>(panel, ScreenSession::Start::connects));
        ScreenSession& session = *_sessions.back();
        EXPECT_TRUE(session.ok());
        useSession(session);
        return session;
    }
    void TearDown() override
    {
        s->panel.clearFaults();
        leaveAllPages();
        _sessions.clear();
    }
    template <class T> T* stateOf(const char* page)
    {
        QQuickItem* p = item(page);
        if (!p)
            return nullptr;
        const char* property = std::is_same_v<T, LiveScreen> ? "live" : "browser";
        return qobject_cast<T*>(p->property(property).value<QObject*>());
    }
    // The list's rows are built and drawn, all of them where they arrive in pieces.
    bool waitForRows(const char* list)
    {
        const bool shown = spinUntil([&] {
            auto* l = findItem(s->view.contentItem(), QString::fromLatin1(list));
            auto* model = l ? l->property("model").value<QObject*>() : nullptr;
            return l && l->isVisible() && l->property("count").toInt() > 0 && !(model && model->property("arriving").toBool());
        }, 20000);
        EXPECT_TRUE(shown) << list << ": " << s->warnings.join(QLatin1Char('\n')).toStdString();
        return shown;
    }
    void click(QQuickItem* target)
    {
        ASSERT_TRUE(target);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(&s->view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        QCoreApplication::processEvents();
    }
    // The user data announces its changes after its quiet time, on the session's clock.
    void letUserDataAnnounce(ScreenSession& session)
    {
        session.clock().advance(UserDataRepository::notifyDelayMs + 10);
        QCoreApplication::processEvents();
    }
    // Leaves the page pushed on top (the player and detail pages are not there yet: their
    // error boxes' warnings are dropped).
    void popPage()
    {
        navigation().pop();
        auto* pages = findItem(s->view.contentItem(), QStringLiteral("pages"));
        spinUntil([&] { return pages && !pages->property("busy").toBool(); });
        settle();
        s->warnings.clear();
    }
    static std::string describe(QQuickItem* item)
    {
        std::string out;
        for (QQuickItem* p = item; p; p = p->parentItem())
            out += std::string(p->metaObject()->className()) + "(" + p->objectName().toStdString() + ") < ";
        return out;
    }
    bool isInside(QQuickItem* inner, const char* outerName)
    {
        for (QQuickItem* p = inner; p; p = p->parentItem())
            if (p->objectName() == QLatin1String(outerName))
                return true;
        return false;
    }

private:
    std::vector<std::unique_ptr<TestPanel>> _panels;
    std::vector<std::unique_ptr<ScreenSession>> _sessions;
};

} // namespace

TEST_F(BrowseScreens, LiveChannelsAndGuide)
{
    ScreenSession& session = connect();
    ASSERT_TRUE(session.ok());
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kLive);
    ASSERT_TRUE(waitForRows("channelList"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("live"), v, {"livePage", "appBar", "searchField", "categoryPane", "channelList", "filterButton"});
    }

    // The filter sheet: quality and catch-up, no rating or years; a quality chip then Apply sets
    // one criterion, Escape after a change keeps the filter as it was.
    LiveScreen* state = stateOf<LiveScreen>("livePage");
    ASSERT_TRUE(state);
    click(item("filterButton"));
    ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(600, 800), false, "ar"}}) {
        apply(v);
        check(QStringLiteral("live-filter"), v, {"filterContent", "filterClear", "filterQuality", "filterOnly4k", "filterOnlyArchive", "filterApply"});
        EXPECT_FALSE(item("filterRating")->isVisible());
        EXPECT_FALSE(item("filterYears")->isVisible());
        EXPECT_FALSE(item("filterClear")->isEnabled()) << "nothing to clear yet";
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    click(item("filterOnlyArchive"));
    EXPECT_TRUE(item("filterClear")->isEnabled());
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
    EXPECT_EQ(state->filterCount(), 0) << "dismissed: the filter stays as it was";
    click(item("filterButton"));
    ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
    click(item("filterOnlyArchive"));
    click(item("filterApply"));
    ASSERT_TRUE(spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
    EXPECT_EQ(state->filterCount(), 1);
    EXPECT_TRUE(findItem(item("filterButton"), QStringLiteral("filterBadge"))->isVisible());
    for (int r = 0; r < state->list().rowCount(); ++r)
        EXPECT_TRUE(state->list().channelAt(r)->tvArchive);
    state->setFilter({});

    // The guide sheet of the first channel, from its guide button.
    apply(Variant{QSize(1280, 720), true, "en"});
    click(item("guideButton"));
    ASSERT_TRUE(spinUntil([&] {
        auto* list = findItem(s->view.contentItem(), QStringLiteral("guideList"));
        return list && list->isVisible() && list->property("count").toInt() > 0;
    }, 20000));
    // The programme on air is in view, although it stands far down the day.
    settle();
    QQuickItem* guideList = item("guideList");
    QObject* guide = guideList->property("model").value<QObject*>();
    ASSERT_TRUE(guide);
    EXPECT_GT(guide->property("nowRow").toInt(), 12) << "the panel's guide starts hours before now";
    // Every guide opened starts at the programme on air, not only the first.
    auto onAirInView = [&]() -> testing::AssertionResult {
        QQuickItem* list = findItem(s->view.contentItem(), QStringLiteral("guideList"));
        QQuickItem* onAir = list ? findItem(list, QStringLiteral("programmeOnAir")) : nullptr;
        if (!onAir)
            return testing::AssertionFailure() << "the row on air is not built";
        const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        if (shown.contains(onAir->mapRectToScene(QRectF(0, 0, onAir->width(), onAir->height()))))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "on air at " << onAir->mapToScene(QPointF(0, 0)).y()
                                           << ", the list from " << shown.top() << " to " << shown.bottom();
    };
    auto onAirShown = [&] {
        return spinUntil([&] { return bool(onAirInView()); },
                         [&] { return std::string("the programme on air in view: ") + onAirInView().message(); });
    };
    EXPECT_TRUE(onAirShown());
    // A new window size or language keeps the guide where it stands.
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("live-guide"), v, {"guideContent", "guideHeader", "guideChannelName", "watchLive", "guideList"});
        EXPECT_TRUE(onAirInView()) << v.name().toStdString();
    }
    // The programme on air is marked.
    EXPECT_TRUE(findItem(s->view.contentItem(), QStringLiteral("onAirMark")));

    // Watch live: the sheet closes and the player opens without a list to switch in.
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);
    click(item("watchLive"));
    ASSERT_TRUE(spinUntil([&] { return !pushed.isEmpty(); }));
    EXPECT_EQ(pushed.at(0).at(0).toUrl(), kPlayer);
    const PlayRequest live = pushed.at(0).at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
    EXPECT_FALSE(live.playable.id.isEmpty());
    EXPECT_TRUE(live.channels.empty());
    EXPECT_FALSE(live.channelIndex);
    popPage();

    // A long press on a row opens its guide instead of playing.
    ASSERT_TRUE(spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("guideList")); }));
    QQuickItem* second = findItem(item("channelList"), QStringLiteral("channel_2"));
    ASSERT_TRUE(second);
    settle();
    const QPoint at = second->mapToScene(QPointF(second->width() / 3, second->height() / 2)).toPoint();
    pushed.clear();
    QTest::mousePress(&s->view, Qt::LeftButton, Qt::NoModifier, at);
    spinUntil([] { return false; }, 800);
    QTest::mouseRelease(&s->view, Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("guideChannelName")); }));
    EXPECT_EQ(findItem(s->view.contentItem(), QStringLiteral("guideChannelName"))->property("text").toString(), QStringLiteral("Channel 2"));
    EXPECT_TRUE(pushed.isEmpty()) << "nothing plays";
    EXPECT_TRUE(onAirShown()) << "the second guide opened";

    // The sheet stands at three quarters of the window; its handle drags it up to 95 % and no
    // further, and back down to 75 % and no further.
    ASSERT_TRUE(waitForRows("guideList"));
    settle();
    QQuickItem* content = item("guideContent");
    QQuickItem* handle = item("sheetHandle");
    ASSERT_TRUE(content && handle);
    const double window = s->view.height();
    const double padding = window * 0.75 - content->height();
    EXPECT_NEAR(padding, 12, 2) << "opens at 75 %: " << content->height();
    auto sheetFraction = [&] { return (content->height() + padding) / window; };
    auto drag = [&](QQuickItem* from, int dy) {
        const QPoint start = from->mapToScene(QPointF(from->width() / 2, from->height() / 2)).toPoint();
        // In small steps: the list follows a drag only from about its tenth move on.
        // Held a moment at the end, so that the list takes no flick from the release.
        QTest::mousePress(&s->view, Qt::LeftButton, Qt::NoModifier, start);
        for (int i = 1; i <= 40; ++i) {
            QTest::mouseMove(&s->view, start + QPoint(0, dy * i / 40));
            QTest::qWait(5);
        }
        QTest::qWait(100);
        QTest::mouseRelease(&s->view, Qt::LeftButton, Qt::NoModifier, start + QPoint(0, dy));
        QCoreApplication::processEvents();
    };
    drag(handle, -300);
    EXPECT_NEAR(sheetFraction(), 0.95, 0.005) << "the handle drags it to its most";
    check(QStringLiteral("live-guide-expanded"), Variant{QSize(1280, 720), true, "en"}, {"guideContent", "guideHeader", "guideList"});
    drag(handle, 400);
    EXPECT_NEAR(sheetFraction(), 0.75, 0.005) << "and back to where it opened";

    // Growing the sheet leaves a list scrolled part way (at the programme on air, as it opened)
    // as it was: the row the user looks at, under the pointer, stays at its place in the list.
    QQuickItem* programmes = item("guideList");
    const auto rowAt = [&](QPointF inList) -> QQuickItem* {
        auto* content = programmes->property("contentItem").value<QQuickItem*>();
        return content->childAt(inList.x(), programmes->mapToItem(content, inList).y());
    };
    {
        settle();
        const QPointF middle(programmes->width() / 2, programmes->height() / 2);
        QQuickItem* looked = rowAt(middle);
        ASSERT_TRUE(looked);
        const double lookedAt = looked->mapToItem(programmes, QPointF(0, 0)).y();
        const double scrolled = programmes->property("contentY").toDouble();
        ASSERT_GT(scrolled, programmes->property("originY").toDouble() + 100) << "part way down the day";
        drag(programmes, -80);
        EXPECT_GT(sheetFraction(), 0.78) << "the sheet grew";
        EXPECT_NEAR(looked->mapToItem(programmes, QPointF(0, 0)).y(), lookedAt, 0.5) << "the row stayed where it was";
        EXPECT_NEAR(programmes->property("contentY").toDouble(), scrolled, 0.5) << "the list did not move";
        drag(handle, 400);
        ASSERT_NEAR(sheetFraction(), 0.75, 0.005);
    }

    // Dragging the programme list moves the sheet first; the list keeps its place.
    QMetaObject::invokeMethod(programmes, "positionViewAtBeginning");
    settle();
    const double listAt = programmes->property("contentY").toDouble();
    drag(programmes, -80);
    EXPECT_GT(sheetFraction(), 0.78) << "the sheet grew";
    EXPECT_NEAR(programmes->property("contentY").toDouble(), listAt, 0.5) << "the list did not move";
    drag(programmes, -400);
    EXPECT_NEAR(sheetFraction(), 0.95, 0.005);
    EXPECT_TRUE(programmes->property("interactive").toBool()) << "at its most, the list scrolls";
    drag(programmes, -200);
    EXPECT_GT(programmes->property("contentY").toDouble(), listAt + 50) << "now the list moves";
    EXPECT_NEAR(sheetFraction(), 0.95, 0.005);
    EXPECT_TRUE(pushed.isEmpty()) << "no drag played a programme";
    key(Qt::Key_Escape);
}

// The guide's rows: the past dimmed, the times lined up; a click on a replayable row plays it,
// and by the keys the row on air is the one focused and outlined first, and Enter plays the row
// outlined. The filter button takes the focus back from its sheet closed by a click unmarked.
TEST_F(BrowseScreens, GuideRowsByClicksAndKeys)
{
    ScreenSession& session = connect();
    ASSERT_TRUE(session.ok());
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kLive);
    ASSERT_TRUE(waitForRows("channelList"));
    apply(Variant{QSize(1280, 720), true, "en"});
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);
    auto outlineLit = [](QQuickItem* row) {
        for (QQuickItem* child : row ? row->childItems() : QList<QQuickItem*>())
            for (QQuickItem* inner : child->childItems())
                if (inner->objectName() == QLatin1String("focusOutline"))
                    return inner->property("lit").toBool();
        return false;
    };
    auto list = [&] { return findItem(s->view.contentItem(), QStringLiteral("guideList")); };
    auto guide = [&] { return qobject_cast<ChannelGuideSheet*>(list()->property("model").value<QObject*>()); };
    auto rowAt = [&](int index) {
        QQuickItem* found = nullptr;
        for (QQuickItem* row : qvariant_cast<QQuickItem*>(list()->property("contentItem"))->childItems())
            if (row->property("index").toInt() == index && row->objectName().startsWith(QLatin1String("programme")))
                found = row;
        return found;
    };
    auto opened = [&](const char* channel) {
        const bool shown = spinUntil([&] {
            QQuickItem* l = list();
            return l && l->isVisible() && l->property("count").toInt() > 0 && guide()
                && findItem(s->view.contentItem(), QStringLiteral("guideChannelName"))->property("text").toString() == QString::fromLatin1(channel)
                && l->property("currentIndex").toInt() == guide()->nowRow();
        }, 20000);
        EXPECT_TRUE(shown) << channel << "'s guide on its programme on air";
        settle();
        return shown;
    };
    auto playedRow = [&](int row) {
        EXPECT_TRUE(spinUntil([&] { return !pushed.isEmpty(); })) << "row " << row << " plays";
        if (pushed.isEmpty())
            return QString();
        const PlayRequest request = pushed.takeFirst().at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
        return request.playable.id;
    };
    auto catchupId = [&](int row) {
        return QStringLiteral("catchup:4:%1").arg(guide()->result()->value().programmes()[size_t(row)].start.epochMs());
    };

    // Channel 1 keeps no archive: its past is dimmed, the programme on air and what follows are not.
    click(findItem(findItem(item("channelList"), QStringLiteral("channel_1")), QStringLiteral("guideButton")));
    ASSERT_TRUE(opened("Channel 1"));
    const int now = guide()->nowRow();
    ASSERT_GT(now, 1);
    for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(760, 720), false, "ar"}, Variant{QSize(600, 800), true, "ja"}}) {
        apply(v);
        check(QStringLiteral("live-guide-rows"), v, {"guideContent", "guideList", "programmeOnAir"});
        const struct {
            int row;
            double time;
            double title;
        } looks[] = {{now - 1, 0.5, 0.55}, {now, 1, 1}, {now + 1, 1, 1}};
        for (const auto& look : looks) {
            QQuickItem* row = rowAt(look.row);
            ASSERT_TRUE(row) << look.row;
            QQuickItem* time = findItem(row, QStringLiteral("programmeTime"));
            QQuickItem* title = findItem(row, QStringLiteral("programmeTitle"));
            ASSERT_TRUE(time && title) << look.row;
            EXPECT_DOUBLE_EQ(time->opacity(), look.time) << "the time of row " << look.row << " " << v.name().toStdString();
            EXPECT_DOUBLE_EQ(title->opacity(), look.title) << "the title of row " << look.row << " " << v.name().toStdString();
            EXPECT_EQ(title->property("color").value<QColor>(), s->theme.property("onSurface").value<QColor>()) << "the title's colour stays";
        }
        // The times stand in tabular figures: every row's time is as wide as any other's.
        QList<double> widths;
        for (int r = now - 3; r <= now + 3; ++r)
            if (QQuickItem* row = rowAt(r))
                widths << findItem(findItem(row, QStringLiteral("programmeTime")), QStringLiteral("figures"))->width();
        ASSERT_GE(widths.size(), 5);
        for (double w : widths)
            EXPECT_DOUBLE_EQ(w, widths.first()) << v.name().toStdString();
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !list(); }));

    // Channel 4 keeps an archive: a click on the row of a past programme (not on its replay
    // button) plays it.
    click(findItem(findItem(item("channelList"), QStringLiteral("channel_4")), QStringLiteral("guideButton")));
    ASSERT_TRUE(opened("Channel 4"));
    {
        QQuickItem* past = rowAt(now - 1);
        ASSERT_TRUE(past);
        const QPoint at = past->mapToScene(QPointF(past->width() / 3, past->height() / 2)).toPoint();
        const QString expected = catchupId(now - 1);
        QTest::mouseClick(&s->view, Qt::LeftButton, Qt::NoModifier, at);
        EXPECT_EQ(playedRow(now - 1), expected);
        EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
    }
    popPage();

    // By the keys: the list starts on the programme on air, the row outlined; up to the one
    // before it, outlined in its place; Enter plays it.
    ASSERT_TRUE(spinUntil([&] { return !list(); }));
    QQuickItem* channel4 = findItem(item("channelList"), QStringLiteral("channel_4"));
    findItem(channel4, QStringLiteral("guideButton"))->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(opened("Channel 4"));
    ASSERT_EQ(focused(), item("watchLive")) << describe(focused());
    key(Qt::Key_Down);
    ASSERT_EQ(focused(), rowAt(now)) << describe(focused());
    EXPECT_EQ(focused()->objectName(), QStringLiteral("programmeOnAir"));
    EXPECT_TRUE(outlineLit(rowAt(now)));
    key(Qt::Key_Up);
    ASSERT_EQ(focused(), rowAt(now - 1)) << describe(focused());
    EXPECT_EQ(list()->property("currentIndex").toInt(), now - 1);
    EXPECT_TRUE(outlineLit(rowAt(now - 1)));
    EXPECT_FALSE(outlineLit(rowAt(now)));
    const QString expected = catchupId(now - 1);
    key(Qt::Key_Return);
    EXPECT_EQ(playedRow(now - 1), expected);
    popPage();

    // The filter sheet closed by a click gives the focus back to its button, shown unmarked.
    ASSERT_TRUE(spinUntil([&] { return !list(); }));
    click(item("filterButton"));
    ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
    settle();
    click(item("filterApply"));
    ASSERT_TRUE(spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
    ASSERT_TRUE(spinUntil([&] { return focused() == item("filterButton"); })) << describe(focused());
    settle();
    EXPECT_FALSE(findItem(item("filterButton"), QStringLiteral("focusOutline"))->property("lit").toBool())
        << "no outline after a click";
    key(Qt::Key_Right);
    EXPECT_TRUE(findItem(item("refreshButton"), QStringLiteral("focusOutline"))->property("lit").toBool())
        << "a key shows it again";
}

TEST_F(BrowseScreens, LiveKeysEnterFavouriteAndSearch)
{
    ScreenSession& session = connect();
    ASSERT_TRUE(session.ok());
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kLive);
    ASSERT_TRUE(waitForRows("channelList"));
    apply(Variant{QSize(1280, 720), true, "en"});
    LiveScreen* state = stateOf<LiveScreen>("livePage");
    ASSERT_TRUE(state);
    QQuickItem* list = item("channelList");

    // Wide: the pane beside the list, the search field above both.
    ASSERT_TRUE(spinUntil([&] { return focused() && isInside(focused(), "channelList"); })) << describe(focused());
    key(Qt::Key_Left);
    EXPECT_TRUE(isInside(focused(), "categoryList")) << "left of the list: the pane";
    key(Qt::Key_Right);
    EXPECT_TRUE(isInside(focused(), "channelList")) << "back to the list";
    key(Qt::Key_Up);
    EXPECT_TRUE(isInside(focused(), "searchField")) << "above the first row: the search field";
    key(Qt::Key_Down);
    EXPECT_TRUE(isInside(focused(), "channelList"));

    // Narrow: the chips between the search field and the list.
    apply(Variant{QSize(600, 800), true, "en"});
    item("searchField")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    EXPECT_TRUE(isInside(focused(), "categoryList")) << "below the search field: the chips";
    key(Qt::Key_Down);
    EXPECT_TRUE(isInside(focused(), "channelList")) << "below the chips: the list";
    apply(Variant{QSize(1280, 720), true, "en"});

    // Down the list to the fourth row; Enter plays it with the visible channels for switching.
    list->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_EQ(list->property("currentIndex").toInt(), 0);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    ASSERT_EQ(list->property("currentIndex").toInt(), 3);
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);
    key(Qt::Key_Return);
    ASSERT_EQ(pushed.count(), 1);
    EXPECT_EQ(pushed.at(0).at(0).toUrl(), kPlayer);
    const PlayRequest request = pushed.at(0).at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
    EXPECT_EQ(int(request.channels.size()), state->list().rowCount());
    ASSERT_TRUE(request.channelIndex);
    EXPECT_EQ(*request.channelIndex, 3);
    EXPECT_EQ(request.channels[3].streamId, state->list().channelAt(3)->streamId);
    popPage();
    ASSERT_TRUE(spinUntil([&] { return item("channelList") == list && list->isVisible(); }));

    // A favourite marked on a scrolled row changes that row only: no reset, the view stays.
    QAbstractItemModelTester tester(&state->list(), QAbstractItemModelTester::FailureReportingMode::Warning);
    list->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < 20; ++i)
        key(Qt::Key_Down);
    const int row = list->property("currentIndex").toInt();
    ASSERT_EQ(row, 23);
    settle();
    spinUntil([] { return false; }, 300); // the scroll into view has run its course
    const double scrolled = list->property("contentY").toDouble();
    ASSERT_GT(scrolled, 0);
    QSignalSpy reset(&state->list(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(&state->list(), &QAbstractItemModel::dataChanged);
    auto* current = list->property("currentItem").value<QQuickItem*>();
    ASSERT_TRUE(current);
    click(findItem(current, QStringLiteral("favouriteButton")));
    letUserDataAnnounce(session);
    // The hearts' changes (the now-playing lines change on their own as guides arrive).
    const auto heartRows = [&] {
        QList<int> rows;
        for (const QList<QVariant>& signal : changed) {
            const auto roles = signal.at(2).value<QList<int>>();
            if (roles.contains(ChannelListModel::FavouriteRole))
                for (int r = signal.at(0).toModelIndex().row(); r <= signal.at(1).toModelIndex().row(); ++r)
                    rows << r;
        }
        return rows;
    };
    ASSERT_TRUE(spinUntil([&] { return !heartRows().isEmpty(); }));
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(heartRows(), QList<int>{row});
    EXPECT_TRUE(current->property("favourite").toBool());
    EXPECT_EQ(list->property("currentIndex").toInt(), row);
    EXPECT_NEAR(list->property("contentY").toDouble(), scrolled, 1.0);
    EXPECT_EQ(list->property("currentItem").value<QQuickItem*>(), current) << "the row item stays";

    // The search reports after its quiet time on the session's clock; clearing reports at once.
    // Typed straight onto the field's ring, as on a desktop: the first letter starts editing.
    item("searchField")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(item("searchField")->property("waiting").toBool());
    for (char c : {'l', ' ', '1'})
        QTest::keyClick(&s->view, c);
    QCoreApplication::processEvents();
    EXPECT_TRUE(focused() && focused()->objectName() == QLatin1String("searchInput")) << describe(focused());
    EXPECT_EQ(item("searchInput")->property("text").toString(), QStringLiteral("l 1"));
    EXPECT_EQ(state->query(), QString()) << "nothing before the quiet time";
    session.clock().advance(219);
    EXPECT_EQ(state->query(), QString());
    session.clock().advance(1);
    EXPECT_EQ(state->query(), QStringLiteral("l 1"));
    EXPECT_FALSE(item("categoryPane")->isEnabled()) << "the pane is off while searching";
    EXPECT_LT(state->list().rowCount(), 40);
    click(item("searchClear"));
    EXPECT_EQ(state->query(), QString()) << "clearing reports at once";
    session.clock().advance(1000);
    EXPECT_EQ(state->query(), QString()) << "and nothing late";
    EXPECT_TRUE(item("categoryPane")->isEnabled());
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// A large channel list reaches the view in pieces. Keys pressed before the rows below have come
// go on to them; Enter plays the row the keys reached with every channel of the list; a search
// typed meanwhile shows its own rows from the first; the focus stays on the row throughout.
TEST_F(BrowseScreens, LiveKeysAndSearchWhileALargeListArrives)
{
    ScreenSession& session = connect(PanelOptions{.live = 2000, .demoArtwork = true});
    ASSERT_TRUE(session.ok());
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kLive);
    ASSERT_TRUE(waitForRows("channelList"));
    LiveScreen* state = stateOf<LiveScreen>("livePage");
    ASSERT_TRUE(state);
    QQuickItem* list = item("channelList");
    QAbstractItemModelTester tester(&state->list(), QAbstractItemModelTester::FailureReportingMode::Warning);
    const QString category = state->pane().entries()[3].id;
    // Every channel arrives afresh; what follows happens before a further piece can come.
    const auto arriveAgain = [&] {
        state->selectCategory(category);
        state->selectCategory(QStringLiteral("__all__"));
        ASSERT_TRUE(state->list().arriving());
        ASSERT_EQ(list->property("count").toInt(), ChannelListModel::piece);
        ASSERT_EQ(list->property("currentIndex").toInt(), 0) << "a new set starts at its first row";
    };
    const auto press = [&](Qt::Key k, int times) { pressAtOnce(k, times); };
    const auto rowOfFocus = [&] { return focusedHolder(QLatin1String("channel_")); };
    const auto nameOf = [&](int row) {
        const Channel* c = state->list().channelAt(row);
        return c ? QStringLiteral("channel_") + c->streamId : QStringLiteral("no row %1 yet").arg(row);
    };

    list->forceActiveFocus(Qt::TabFocusReason);
    arriveAgain();
    ASSERT_TRUE(isInside(focused(), "channelList")) << describe(focused());
    press(Qt::Key_Down, 12);
    EXPECT_EQ(list->property("currentIndex").toInt(), 12) << "the keys went past the rows so far";
    EXPECT_EQ(rowOfFocus(), nameOf(12));
    QSignalSpy pushed(&navigation(), &NavigationStack::pushed);
    press(Qt::Key_Return, 1);
    ASSERT_EQ(pushed.count(), 1);
    const PlayRequest request = pushed.at(0).at(1).toMap().value(QStringLiteral("request")).value<PlayRequest>();
    EXPECT_EQ(request.channels.size(), size_t(2000)) << "every channel of the list, those still to come too";
    ASSERT_TRUE(request.channelIndex);
    EXPECT_EQ(*request.channelIndex, 12);
    EXPECT_EQ(QStringLiteral("channel_") + request.channels.at(12).streamId, nameOf(12));
    popPage();
    ASSERT_TRUE(spinUntil([&] { return item("channelList") == list && list->isVisible(); }));
    ASSERT_TRUE(spinUntil([&] { return !state->list().arriving(); })) << "rows so far: " << state->list().rowCount();
    EXPECT_EQ(list->property("count").toInt(), 2000);
    EXPECT_EQ(list->property("currentIndex").toInt(), 12) << "the rows that came after kept the row";

    // A search typed while the list arrives, from a row the first piece holds: its own rows,
    // from the first.
    list->forceActiveFocus(Qt::TabFocusReason);
    arriveAgain();
    press(Qt::Key_Down, 5);
    ASSERT_EQ(list->property("currentIndex").toInt(), 5);
    item("searchField")->forceActiveFocus(Qt::TabFocusReason);
    for (char c : QByteArrayLiteral("Channel 12"))
        QTest::keyClick(&s->view, c);
    session.clock().advance(220);
    ASSERT_EQ(state->query(), QStringLiteral("Channel 12"));
    ASSERT_TRUE(spinUntil([&] { return !state->list().arriving(); })) << "rows so far: " << state->list().rowCount();
    const int found = int(state->list().rows().size());
    EXPECT_EQ(found, 111) << "12, 120-129, 1200-1299";
    EXPECT_EQ(list->property("count").toInt(), found);
    for (int r = 0; r < found; ++r)
        ASSERT_TRUE(state->list().channelAt(r)->name.contains(QLatin1String("Channel 12"))) << r;
    EXPECT_EQ(list->property("currentIndex").toInt(), 0);
    list->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Down);
    EXPECT_EQ(rowOfFocus(), nameOf(1));
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(BrowseScreens, FilmKeysWhileALargeGridArrives)
{
    ScreenSession& session = connect(PanelOptions{.movies = 2000, .demoArtwork = true});
    ASSERT_TRUE(session.ok());
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kMovies);
    ASSERT_TRUE(waitForRows("posterGrid"));
    VodBrowser* state = stateOf<VodBrowser>("moviesPage");
    ASSERT_TRUE(state);
    QQuickItem* grid = item("posterGrid");
    PosterGridModel& tiles = state->grid();
    QAbstractItemModelTester tester(&tiles, QAbstractItemModelTester::FailureReportingMode::Warning);
    const int columns = grid->property("columns").toInt();
    ASSERT_GT(columns, 1);
    ASSERT_TRUE(spinUntil([&] { return !tiles.arriving(); })) << "tiles so far: " << tiles.rowCount();
    const auto press = [&](Qt::Key k, int times) { pressAtOnce(k, times); };
    const auto tileOfFocus = [&] { return focusedHolder(QLatin1String("tile_")); };

    grid->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(spinUntil([&] { return focused() && isInside(focused(), "posterGrid"); }));
    press(Qt::Key_Down, 2);
    ASSERT_EQ(grid->property("currentIndex").toInt(), 2 * columns);

    // Every film arrives afresh: the new set starts at its first tile, and keys pressed before
    // its further pieces come go past the tiles so far to the tile they mean.
    QSignalSpy reset(&tiles, &QAbstractItemModel::modelReset);
    const QString category = state->pane().entries()[1].id;
    state->selectCategory(category);
    ASSERT_TRUE(spinUntil([&] { return reset.count() >= 1; })) << "the category's tiles";
    ASSERT_TRUE(spinUntil([&] { return !tiles.arriving(); }));
    reset.clear();
    state->selectCategory(QStringLiteral("__all__"));
    ASSERT_TRUE(spinUntil([&] { return reset.count() >= 1; })) << "every film again";
    ASSERT_TRUE(tiles.arriving()) << "tiles so far: " << tiles.rowCount();
    EXPECT_EQ(grid->property("currentIndex").toInt(), 0) << "a new set starts at its first tile";
    press(Qt::Key_Down, 3);
    EXPECT_EQ(grid->property("currentIndex").toInt(), 3 * columns) << "the keys went past the tiles so far";
    EXPECT_EQ(tileOfFocus().toStdString(), "tile_" + tiles.idAt(3 * columns).toStdString());
    ASSERT_TRUE(spinUntil([&] { return !tiles.arriving(); })) << "tiles so far: " << tiles.rowCount();
    EXPECT_EQ(grid->property("count").toInt(), 2000);
    EXPECT_EQ(grid->property("currentIndex").toInt(), 3 * columns) << "the tiles that came after kept the tile";
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

TEST_F(BrowseScreens, LiveEmptyCategoryAndFailedLoad)
{
    {
        ASSERT_TRUE(connect().ok());
        apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kLive);
        ASSERT_TRUE(waitForRows("channelList"));
        click(item("category___favourites__"));
        ASSERT_TRUE(spinUntil([&] { return item("channelsEmpty")->isVisible(); }));
        for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(600, 800), false, "ar"}}) {
            apply(v);
            check(QStringLiteral("live-no-favourites"), v, {"livePage", "channelsEmpty", "categoryPane"});
            EXPECT_EQ(findItem(item("channelsEmpty"), QStringLiteral("message"))->property("text").toString(),
                      s->text.call(QStringLiteral("live.noFavouriteChannels")));
        }
    }
    // The channel list cannot be fetched: the shared failure view, translated. A refusal is no
    // use trying again: no retry. A server error may pass: its retry loads the list.
    const struct {
        PanelFault fault;
        const char* title;
        bool retry;
    } failures[] = {
        {PanelFault::forbidden, "failure.auth.title", false},
        {PanelFault::serverError, "failure.server.title", true},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.title);
        navigation().popToRoot();
        ASSERT_TRUE(connect().ok());
        s->panel.setFault(f.fault, QStringLiteral("get_live_streams"));
        apply(Variant{QSize(1280, 720), true, "en"});
        showPage(kLive);
        ASSERT_TRUE(spinUntil([&] {
            auto* failure = findItem(s->view.contentItem(), QStringLiteral("loadableFailure"));
            return failure && failure->isVisible();
        }, 20000)) << "waited for the failure view";
        QList<const char*> shown{"livePage", "loadableFailure", "icon", "title", "body"};
        if (f.retry)
            shown << "retry";
        for (const Variant& v : {Variant{QSize(1280, 720), true, "en"}, Variant{QSize(600, 800), false, "ar"}}) {
            apply(v);
            check(QStringLiteral("live-failed"), v, shown);
            QQuickItem* failure = item("loadableFailure");
            EXPECT_EQ(findItem(failure, QStringLiteral("title"))->property("text").toString(), s->text.call(QString::fromLatin1(f.title)));
            EXPECT_EQ(findItem(failure, QStringLiteral("retry"))->isVisible(), f.retry);
        }
        s->panel.clearFaults();
        if (f.retry) {
            click(findItem(item("loadableFailure"), QStringLiteral("retry")));
            EXPECT_TRUE(waitForRows("channelList"));
        }
    }
}

TEST_F(BrowseScreens, FilmsAndSeriesTabs)
{
    ScreenSession& session = connect();
    ASSERT_TRUE(session.ok());
    const struct {
        const char* name;
        QUrl url;
        const char* page;
        QUrl detail;
        const char* property;
    } tabs[] = {
        {"films", kMovies, "moviesPage", QUrl(QStringLiteral("qrc:/Tavrin/Vod/MovieDetailScreen.qml")), "movie"},
        {"series", kSeries, "seriesPage", QUrl(QStringLiteral("qrc:/Tavrin/Vod/SeriesDetailScreen.qml")), "series"},
    };
    for (const auto& tab : tabs) {
        SCOPED_TRACE(tab.name);
        apply(Variant{QSize(1280, 720), true, "en"});
        showPage(tab.url);
        ASSERT_TRUE(waitForRows("posterGrid"));
        for (const Variant& v : matrix()) {
            apply(v);
            check(QString::fromLatin1(tab.name), v, {tab.page, "appBar", "searchField", "categoryPane", "posterGrid"});
        }
        apply(Variant{QSize(1280, 720), true, "en"});
        VodBrowser* state = stateOf<VodBrowser>(tab.page);
        ASSERT_TRUE(state);
        QQuickItem* grid = item("posterGrid");
        EXPECT_EQ(grid->property("columns").toInt(), posterColumns(grid->width()));

        // The filter sheet with the rating and the years.
        click(item("filterButton"));
        ASSERT_TRUE(spinUntil([&] { return findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
        check(QString::fromLatin1(tab.name) + QStringLiteral("-filter"), Variant{QSize(1280, 720), true, "en"},
              {"filterContent", "filterClear", "filterRating", "filterYears", "filterOnly4k", "filterApply"});
        EXPECT_FALSE(item("filterQuality")->isVisible());
        EXPECT_FALSE(item("filterOnlyArchive")->isVisible());
        key(Qt::Key_Escape);
        ASSERT_TRUE(spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("filterApply")); }));
        grid->forceActiveFocus(Qt::TabFocusReason);

        // Right reaches the first tile's heart, Right again the second tile; Enter opens its
        // detail page, holding the item.
        ASSERT_TRUE(spinUntil([&] { return focused() && isInside(focused(), "posterGrid"); }));
        key(Qt::Key_Right);
        EXPECT_EQ(focused()->objectName(), QStringLiteral("favouriteButton")) << describe(focused());
        EXPECT_EQ(grid->property("currentIndex").toInt(), 0);
        key(Qt::Key_Right);
        ASSERT_EQ(grid->property("currentIndex").toInt(), 1);
        QSignalSpy pushed(&navigation(), &NavigationStack::pushed);
        key(Qt::Key_Return);
        ASSERT_EQ(pushed.count(), 1);
        EXPECT_EQ(pushed.at(0).at(0).toUrl(), tab.detail);
        const QVariant held = pushed.at(0).at(1).toMap().value(QString::fromLatin1(tab.property));
        if (state->kind() == MediaKind::movie)
            EXPECT_EQ(held.value<Movie>().streamId, state->grid().idAt(1));
        else
            EXPECT_EQ(held.value<Series>().seriesId, state->grid().idAt(1));
        popPage();

        // A heart on a tile: that tile only.
        QSignalSpy reset(state->tilesObject(), SIGNAL(modelReset()));
        QQuickItem* first = nullptr;
        QMetaObject::invokeMethod(grid, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, first), Q_ARG(int, 0));
        ASSERT_TRUE(first);
        click(findItem(first, QStringLiteral("favouriteButton")));
        letUserDataAnnounce(session);
        ASSERT_TRUE(spinUntil([&] { return state->grid().data(state->grid().index(0), PosterGridModel::FavouriteRole).toBool(); }));
        EXPECT_EQ(reset.count(), 0);

        // While the grid scrolls, by whatever means, its hearts leave the pointer alone; once it
        // rests they follow it again.
        QQuickItem* heart = findItem(first, QStringLiteral("favouriteButton"));
        ASSERT_TRUE(spinUntil([&] { return heart->property("hoverEnabled").toBool(); }))
            << "a heart of the resting grid follows the pointer";
        const qreal top = grid->property("contentY").toReal();
        grid->setProperty("contentY", top + 1);
        EXPECT_FALSE(heart->property("hoverEnabled").toBool()) << "the grid scrolls";
        ASSERT_TRUE(spinUntil([&] { return heart->property("hoverEnabled").toBool(); }))
            << "the grid rests again, yet its heart still ignores the pointer";
        grid->setProperty("contentY", top);

        // A search that finds nothing: the empty view names the query.
        state->searchField().setText(QStringLiteral("no such title"));
        session.clock().advance(220);
        ASSERT_TRUE(spinUntil([&] { return item("itemsEmpty")->isVisible(); }));
        check(QString::fromLatin1(tab.name) + QStringLiteral("-no-results"), Variant{QSize(1280, 720), true, "en"},
              {tab.page, "itemsEmpty"});
        EXPECT_EQ(findItem(item("itemsEmpty"), QStringLiteral("message"))->property("text").toString(),
                  s->text.call(QStringLiteral("common.noResults"), {{QStringLiteral("query"), QStringLiteral("no such title")}}));
    }
}
