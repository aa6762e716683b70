// The app's frame and root: every phase's page, the failure page's keys, and the shared widgets
// hosted in the frame.
#include "rendering_check.h"
#include "screen_harness.h"


#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>
#include <algorithm>

using namespace tavrin;
using namespace tavrin::test;

TEST_F(Screens, RootByPhase)
{
    // Starting passes too fast to hold (the store is local): its caption comes from the inputs.
    loadApp();
    s->root.setInputs({.phase = RootState::Phase::starting});
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("root-starting"), v, {"loadingPage", "caption"});
    }
    {
        // Connecting, held by a panel that never answers.
        ScreenSession connecting(s->panel, ScreenSession::Start::heldConnecting);
        ASSERT_TRUE(connecting.ok());
        useSession(connecting);
        EXPECT_EQ(item("caption")->property("text").toString(),
                  s->text.call(QStringLiteral("failure.connectingTo"), {{QStringLiteral("name"), QStringLiteral("Living room")}}));
        for (const Variant& v : matrix()) {
            apply(v);
            check(QStringLiteral("root-connecting"), v, {"loadingPage", "caption"});
        }
    }
    // The settled phases from a real start.
    const struct {
        const char* name;
        ScreenSession::Start start;
        QList<const char*> elements;
        QList<const char*> absent;
    } settled[] = {
        {"root-first-run", ScreenSession::Start::noProfile, {"firstRunPage"}, {}},
        {"root-home", ScreenSession::Start::connects, {"homePage"}, {}},
        // No download has finished, so no way to the downloads.
        {"root-failed", ScreenSession::Start::panelFails, {"failedPage", "title", "body", "retry", "back"}, {"watchDownloads"}},
    };
    for (const auto& page : settled) {
        SCOPED_TRACE(page.name);
        ScreenSession session(s->panel, page.start);
        ASSERT_TRUE(session.ok());
        useSession(session);
        for (const Variant& v : matrix()) {
            apply(v);
            check(QString::fromLatin1(page.name), v, page.elements);
            for (const char* name : page.absent) {
                QQuickItem* found = findItem(s->view.contentItem(), QString::fromLatin1(name));
                EXPECT_TRUE(!found || !found->isVisible()) << name;
            }
        }
    }
}

TEST_F(Screens, FailurePageKeysFollowTheDirection)
{
    loadApp();
    ScreenSession failed(s->panel, ScreenSession::Start::panelFails);
    ASSERT_TRUE(failed.ok());
    useSession(failed);
    for (const char* language : {"en", "ar"}) {
        apply(Variant{QSize(1280, 720), true, language});
        item("retry")->forceActiveFocus(Qt::TabFocusReason);
        const Qt::Key onward = QByteArray(language) == "ar" ? Qt::Key_Left : Qt::Key_Right;
        key(onward);
        EXPECT_EQ(focused(), item("back")) << language;
        key(onward);
        EXPECT_EQ(focused(), item("back")) << "the end of the row stays: " << language;
    }
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}

// The data folder is a file, so no store opens: the page still has its ways out, by keys. The
// playlists page says why it lists nothing; once the folder is sound, retry starts again.
TEST_F(Screens, FailurePageWhenTheStoreCannotBeOpened)
{
    loadApp();
    ScreenSession broken(s->panel, ScreenSession::Start::storeFails);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(broken.ok());
    useSession(broken);
    ASSERT_TRUE(spinUntil([&] { return item("failedPage") && item("failedPage")->isVisible(); }));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("root-store-failed"), v, {"failedPage", "title", "body", "retry", "back"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    QQuickItem* page = item("failedPage");
    QQuickItem* retry = findItem(page, QStringLiteral("retry"));
    QQuickItem* playlists = findItem(page, QStringLiteral("back"));
    ASSERT_TRUE(retry && playlists);
    EXPECT_EQ(playlists->property("text").toString(), s->text.call(QStringLiteral("profiles.title")));
    retry->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Right);
    ASSERT_EQ(focused(), playlists);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] {
        QQuickItem* failure = findItem(s->view.contentItem(), QStringLiteral("profilesFailure"));
        return failure && failure->isVisible();
    })) << "the playlists page says why it lists nothing";
    auto* pages = findItem(s->view.contentItem(), QStringLiteral("pages"));
    ASSERT_TRUE(spinUntil([&] { return !pages->property("busy").toBool(); })) << "the page has come in";
    QQuickItem* failure = item("profilesFailure");
    EXPECT_EQ(findItem(failure, QStringLiteral("title"))->property("text").toString(),
              s->text.call(QStringLiteral("failure.storage.title")));
    EXPECT_FALSE(item("profilesLoading")->isVisible()) << "no endless wait";
    EXPECT_FALSE(item("addProfile")->isVisible()) << "nowhere to save one";
    check(QStringLiteral("profiles-store-failed"), Variant{QSize(1280, 720), true, "en"}, {"profilesPage", "profilesFailure"});
    ASSERT_TRUE(spinUntil([&] { return focused() == findItem(failure, QStringLiteral("back")); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return navigation().depth() == 0; })) << "back to the failure page";

    QFile::remove(broken.folder());
    ASSERT_TRUE(QDir().mkpath(broken.folder()));
    retry->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] {
        QQuickItem* form = findItem(s->view.contentItem(), QStringLiteral("firstRunPage"));
        return form && form->isVisible();
    }, 20000)) << "the start ran again and found no playlist";
    EXPECT_EQ(broken.session().phase(), SessionPhase::needsProfile);
}

TEST_F(Screens, StatusViewsAndPosters)
{
    // The panel is shared by every case of the program: only this page's requests count.
    const qsizetype before = s->panel.server().requests().size();
    showPage(QUrl::fromLocalFile(QStringLiteral(SCREEN_PAGES_DIR "/StatusViews.qml")), {{QStringLiteral("pictures"), s->panel.baseUrl()}});
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("status-views"), v, {"firstPoster"});
    }
    // Fetched now, or by an earlier case of this program into the shared picture cache.
    const QList<LoopbackRequest>& all = s->panel.server().requests();
    EXPECT_GE(std::count_if(all.begin(), all.end(), [](const LoopbackRequest& r) { return r.path.startsWith(QStringLiteral("/icons/")); }), 2)
        << "the web pictures were fetched";
    for (const LoopbackRequest& r : all.mid(before))
        EXPECT_TRUE(r.path.startsWith(QStringLiteral("/icons/"))) << r.path.toStdString();
}

// The rendering check on texts over pictures: a chip's white rating beside its star reads
// wherever the chip stands to a fraction of a pixel (the letters' smoothed edges and the star are
// not what the rating lies on), and a chip whose text cannot be read on the picture fails.
TEST_F(Screens, RenderingCheckJudgesTextsOnPictures)
{
    // Light pictures, where the letters' smoothed edges stand out most from the chip.
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    const QColor light[] = {QColor(0xf5, 0xf5, 0xf5), QColor(0xff, 0xd5, 0x4f), QColor(0xc8, 0xe6, 0xff), QColor(0xff, 0xcc, 0xbc)};
    for (int i = 0; i < 4; ++i) {
        QImage picture(96, 144, QImage::Format_RGB32);
        picture.fill(light[i]);
        ASSERT_TRUE(picture.save(pictures.filePath(QStringLiteral("%1.png").arg(i))));
    }
    showPage(QUrl::fromLocalFile(QStringLiteral(SCREEN_PAGES_DIR "/TextsOnPictures.qml")),
             {{QStringLiteral("pictures"), QUrl::fromLocalFile(pictures.path()).toString()}});
    QQuickItem* page = item("textsOnPictures");
    ASSERT_TRUE(page);
    auto shown = [&] {
        for (int i = 0; i < 48; ++i) {
            QQuickItem* picture = findItem(page, QStringLiteral("picture%1").arg(i));
            if (!picture || picture->property("status").toInt() != 1)
                return false;
        }
        return true;
    };
    ASSERT_TRUE(spinUntil(shown, "every picture shown"));
    for (const bool dark : {true, false}) {
        apply(Variant{QSize(1280, 720), dark, "en"});
        settle();
        const QStringList faults = renderingFaults(s->view);
        EXPECT_TRUE(faults.isEmpty()) << (dark ? "dark: " : "light: ") << faults.join(QStringLiteral("\n  ")).toStdString();
    }
    for (const char* unreadable : {"paleText", "thinChip"}) {
        page->setProperty("unreadable", QString::fromLatin1(unreadable));
        settle();
        const QStringList faults = renderingFaults(s->view);
        ASSERT_EQ(faults.size(), 1) << unreadable << ": " << faults.join(QStringLiteral("\n  ")).toStdString();
        EXPECT_TRUE(faults.first().startsWith(QStringLiteral("contrast:")) && faults.first().contains(QStringLiteral("unreadableText")))
            << unreadable << ": " << faults.first().toStdString();
    }
}

TEST_F(Screens, FocusWidgets)
{
    showPage(QUrl::fromLocalFile(QStringLiteral(SCREEN_PAGES_DIR "/FocusWidgets.qml")),
         {{QStringLiteral("languageChoice"), QVariant::fromValue(static_cast<QObject*>(&s->languages))}});
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("focus-widgets"), v, {"column", "field", "languageButton", "tile0", "tile2"});
        // The key table: down from the field to the language button, down to the tiles.
        item("field")->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Down);
        EXPECT_EQ(focused(), item("languageButton")) << v.name().toStdString();
        key(Qt::Key_Down);
        ASSERT_TRUE(focused());
        EXPECT_TRUE(focused()->objectName().startsWith(QStringLiteral("tile"))) << v.name().toStdString();
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        EXPECT_EQ(focused(), item("field")) << v.name().toStdString();
    }
}

TEST_F(Screens, AFieldTakesTheFocusBackOnlyOnTheTopPage)
{
    const QUrl widgets = QUrl::fromLocalFile(QStringLiteral(SCREEN_PAGES_DIR "/FocusWidgets.qml"));
    showPage(widgets, {{QStringLiteral("languageChoice"), QVariant::fromValue(static_cast<QObject*>(&s->languages))}});
    apply(Variant{QSize(1280, 720), true, "en"});
    QQuickItem* field = item("field");
    auto startEditing = [&] {
        field->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
        spinUntil([&] { return field->property("editing").toBool() && focused() != field; });
        ASSERT_TRUE(field->property("editing").toBool());
    };

    // On the top page, a text whose focus falls back to a container hands it to its ring.
    startEditing();
    field->property("input").value<QQuickItem*>()->setFocus(false);
    spinUntil([&] { return focused() == field; });
    EXPECT_EQ(focused(), field) << (focused() ? focused()->metaObject()->className() : "none") << " "
                                << (focused() ? focused()->objectName().toStdString() : "");
    EXPECT_FALSE(field->property("editing").toBool());

    auto onTopPage = [&] {
        QVariant answer;
        QMetaObject::invokeMethod(field, "_onTopPage", Q_RETURN_ARG(QVariant, answer));
        return answer.toBool();
    };
    EXPECT_TRUE(onTopPage());

    // Covered by another page, it leaves the focus where it went, even where that is a container
    // it shares with the top page.
    startEditing();
    navigation().push(QUrl::fromLocalFile(QStringLiteral(SCREEN_PAGES_DIR "/StatusViews.qml")), {{QStringLiteral("pictures"), s->panel.baseUrl()}});
    // The new page takes no focus of its own: it falls back to the stack, which also holds the field.
    item("pages")->forceActiveFocus();
    settle();
    EXPECT_NE(focused(), field);
    EXPECT_FALSE(field->property("lit").toBool());
    EXPECT_FALSE(onTopPage());
    EXPECT_TRUE(s->warnings.isEmpty()) << s->warnings.join(QLatin1Char('\n')).toStdString();
}
