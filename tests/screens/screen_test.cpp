// Screen renderings: every page at 1280x720 and 600x800, dark and light, in English, Arabic and
// Japanese, in one process. Each rendering must show without a QML warning, with its main
// elements inside the window; the keys move the focus as the key table says. With
// TAVRIN_SCREENSHOT_DIR set, each rendering is saved there as a PNG.
#include "app/app_types.h"
#include "core/clock.h"
#include "l10n/app_text.h"
#include "ui/app_frame.h"
#include "ui/app_theme.h"
#include "ui/artwork_cache.h"
#include "ui/language_choice.h"
#include "ui/root_binding.h"
#include "ui/root_state.h"
#include "ui/quick/artwork_image_provider.h"
#include "ui/quick/ui_types.h"

#include "async_test.h"
#include "screen_session.h"
#include "test_panel.h"

#include <QDir>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using namespace tavrin;
using namespace tavrin::test;

namespace {

struct Variant {
    QSize size;
    bool dark;
    const char* language;
    QString name() const
    {
        return QStringLiteral("%1x%2-%3-%4").arg(size.width()).arg(size.height())
            .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), QString::fromLatin1(language));
    }
};

QList<Variant> matrix()
{
    QList<Variant> all;
    for (QSize size : {QSize(1280, 720), QSize(600, 800)})
        for (bool dark : {true, false})
            for (const char* language : {"en", "ar", "ja"})
                all << Variant{size, dark, language};
    return all;
}

// Looks through the visual tree (items made by a Repeater have no object parent).
QQuickItem* findItem(QQuickItem* from, const QString& name)
{
    if (!from)
        return nullptr;
    if (from->objectName() == name)
        return from;
    for (QQuickItem* child : from->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// One window, one engine and the app's frame objects for the whole run.
class Screens : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
        s = new Shared;
        registerUiTypes(&s->text, &s->theme);
        registerAppTypes(&s->frame, &s->root);
        addModuleImportPath(*s->view.engine());
        s->view.engine()->addImageProvider(QStringLiteral("artwork"), new ArtworkImageProvider(&s->artwork));
        s->view.setResizeMode(QQuickView::SizeRootObjectToView);
        QObject::connect(s->view.engine(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
            for (const QQmlError& w : warnings)
                s->warnings << w.toString();
        });
        s->view.engine()->setOutputWarningsToStandardError(false);
        ASSERT_TRUE(s->panel.listen());
        s->view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&s->view));
    }
    static void TearDownTestSuite()
    {
        delete s;
        s = nullptr;
    }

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
        ArtworkCache artwork{cacheDir.path(), systemClock()};
        TestPanel panel{PanelOptions{.demoArtwork = true}};
        QQuickView view;
        QStringList warnings;
    };
    static Shared* s;

    void apply(const Variant& v)
    {
        s->settings.localeCode = QString::fromLatin1(v.language);
        s->settings.themeMode = v.dark ? AppThemeMode::dark : AppThemeMode::light;
        s->frame.apply(s->settings);
        s->view.resize(v.size);
        settle();
    }

    // Lets the window draw until no picture is still loading.
    static void settle()
    {
        auto loading = [] {
            const QList<QQuickItem*> items = s->view.rootObject() ? s->view.rootObject()->findChildren<QQuickItem*>() : QList<QQuickItem*>{};
            for (QQuickItem* item : items) {
                if (item->inherits("QQuickImage") && item->property("status").toInt() == 2)
                    return true;
            }
            return false;
        };
        spinUntil([&] { return !loading(); });
        // The theme's fade has run out.
        if (QQuickItem* root = s->view.rootObject()) {
            if (auto* fade = root->findChild<QQuickItem*>(QStringLiteral("themeFade")))
                spinUntil([&] { return !fade->isVisible(); });
        }
        for (int i = 0; i < 3; ++i) {
            bool drawn = false;
            auto c = QObject::connect(&s->view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
            s->view.update();
            spinUntil([&] { return drawn; }, 2000);
            QObject::disconnect(c);
        }
    }

    void load(const QUrl& page, const QVariantMap& properties = {})
    {
        s->warnings.clear();
        s->view.setInitialProperties(properties);
        s->view.setSource(page);
        ASSERT_EQ(s->view.status(), QQuickView::Ready) << s->view.errors().value(0).toString().toStdString();
    }

    QQuickItem* item(const char* name) const
    {
        auto* found = findItem(s->view.contentItem(), QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }

    // What must hold for every rendering of a page; saves it when asked to.
    void check(const QString& page, const Variant& v, const QList<const char*>& mainElements)
    {
        EXPECT_TRUE(s->warnings.isEmpty()) << page.toStdString() << " " << v.name().toStdString() << ": "
                                           << s->warnings.join(QLatin1Char('\n')).toStdString();
        s->warnings.clear();
        const QRectF window(QPointF(0, 0), QSizeF(s->view.size()));
        // The first element is the page; the others are looked for inside it.
        QQuickItem* pageItem = mainElements.isEmpty() ? nullptr : item(mainElements.first());
        for (const char* name : mainElements) {
            QQuickItem* element = pageItem && name != mainElements.first()
                ? findItem(pageItem, QString::fromLatin1(name)) : item(name);
            EXPECT_TRUE(element) << name;
            if (!element)
                continue;
            EXPECT_TRUE(element->isVisible()) << name << " " << v.name().toStdString();
            const QRectF r = element->mapRectToScene(QRectF(0, 0, element->width(), element->height()));
            EXPECT_TRUE(window.contains(r)) << page.toStdString() << " " << name << " lies outside the window at "
                                            << v.name().toStdString();
        }
        const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            const QImage shot = s->view.grabWindow();
            EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(page + QLatin1Char('-') + v.name() + QStringLiteral(".png"))));
        }
    }

    void key(Qt::Key k)
    {
        QTest::keyClick(&s->view, k);
        QCoreApplication::processEvents();
    }

    QQuickItem* focused() const { return s->view.activeFocusItem(); }
};

Screens::Shared* Screens::s = nullptr;

const QUrl kApp(QStringLiteral("qrc:/Tavrin/App/Main.qml"));

} // namespace

TEST_F(Screens, RootByPhase)
{
    // The passing phases cannot be held still in a real start; their captions come from the inputs.
    const struct {
        const char* name;
        RootState::Inputs inputs;
    } passing[] = {
        {"root-starting", {.phase = RootState::Phase::starting}},
        {"root-connecting", {.phase = RootState::Phase::connecting, .profileName = QStringLiteral("Living room")}},
    };
    load(kApp);
    for (const auto& page : passing) {
        s->root.setInputs(page.inputs);
        for (const Variant& v : matrix()) {
            apply(v);
            check(QString::fromLatin1(page.name), v, {"loadingPage", "caption"});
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
        bindRootToSession(s->root, session.session());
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
    load(kApp);
    ScreenSession failed(s->panel, ScreenSession::Start::panelFails);
    ASSERT_TRUE(failed.ok());
    bindRootToSession(s->root, failed.session());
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

TEST_F(Screens, StatusViewsAndPosters)
{
    load(QUrl::fromLocalFile(QStringLiteral(SCREEN_PAGES_DIR "/StatusViews.qml")), {{QStringLiteral("pictures"), s->panel.baseUrl()}});
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("status-views"), v, {"firstPoster"});
    }
    EXPECT_GE(s->panel.server().totalRequests(), 2) << "the web pictures were fetched";
    for (const LoopbackRequest& r : s->panel.server().requests())
        EXPECT_TRUE(r.path.startsWith(QStringLiteral("/icons/"))) << r.path.toStdString();
}

TEST_F(Screens, FocusWidgets)
{
    load(QUrl::fromLocalFile(QStringLiteral(SCREEN_PAGES_DIR "/FocusWidgets.qml")),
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
