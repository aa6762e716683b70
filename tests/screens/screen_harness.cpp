#include "screen_harness.h"
#include "rendering_check.h"

#include "app/app_types.h"
#include "core/clock.h"
#include "features/player/quick/video_view.h"
#include "state/screen_context.h"
#include "ui/navigation_stack.h"
#include "ui/root_binding.h"
#include "ui/quick/artwork_image_provider.h"
#include "ui/quick/ui_types.h"

#include "async_test.h"

#include <QDir>
#include <iostream>
#include <QFont>
#include <functional>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QQmlIncubationController>
#include <QQuickStyle>
#include <QTest>
#include <vector>

namespace tavrin::test {

QString Variant::name() const
{
    return QStringLiteral("%1x%2-%3-%4").arg(size.width()).arg(size.height())
        .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), QString::fromLatin1(language));
}

QList<Variant> matrix()
{
    QList<Variant> all;
    for (QSize size : {QSize(1280, 720), QSize(600, 800)})
        for (bool dark : {true, false})
            for (const char* language : {"en", "ar", "ja"})
                all << Variant{size, dark, language};
    return all;
}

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

namespace {

// Faults the rendering check finds that are left to another piece of work, each named by the
// pages and the part it is about. They are printed on every run instead of failing it.
struct KnownFault {
    const char* pagePrefix;
    const char* part; // a piece of the fault's line
    const char* owner;
};
// None at present: every page is judged in full.
const std::vector<KnownFault> knownFaults{};

const KnownFault* knownFault(const QString& page, const QString& fault)
{
    for (const KnownFault& k : knownFaults)
        if (page.startsWith(QLatin1String(k.pagePrefix)) && fault.contains(QLatin1String(k.part)))
            return &k;
    return nullptr;
}

} // namespace

Screens::Shared::Shared() : artwork(cacheDir.path(), systemClock()) {}

Screens::Shared* Screens::s = nullptr;

void Screens::SetUpTestSuite()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"));
    s = new Shared;
    registerUiTypes(&s->text, &s->theme);
    registerAppTypes(&s->frame, &s->root);
    registerFeatureTypes();
    registerVideoView();
    addModuleImportPath(*s->view.engine());
    s->view.engine()->addImageProvider(QStringLiteral("artwork"), new ArtworkImageProvider(&s->artwork));
    s->view.setResizeMode(QQuickView::SizeRootObjectToView);
    QObject::connect(s->view.engine(), &QQmlEngine::warnings, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& w : warnings)
            s->warnings << w.toString();
    });
    s->view.engine()->setOutputWarningsToStandardError(false);
    ASSERT_TRUE(s->panel.listen());
    s->view.resize(kFirstSize);
    s->view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s->view, kPatienceMs));
}

void Screens::TearDownTestSuite()
{
    if (s)
        s->view.setSource(QUrl());
    ScreenContext::current().set(nullptr, nullptr, nullptr);
    delete s;
    s = nullptr;
}

void Screens::SetUp()
{
    leaveAllPages();
    // No session of an earlier case stands behind the pages any more (its PIN dialog goes too),
    // and the panel answers again.
    ScreenContext::current().set(nullptr, nullptr, nullptr);
    s->panel.clearFaults();
    // The pointer has left the window: nothing stays hovered, and no page made from now on
    // finds it resting over itself.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&s->view, &leave);
    // The settings of a fresh program: a session started now names things in its language.
    s->settings = AppSettings{};
    s->frame.apply(s->settings);
    // The window's first size, drawn with no theme fade still running.
    s->view.resize(kFirstSize);
    settle();
    s->warnings.clear();
}

void Screens::loadApp()
{
    s->warnings.clear();
    if (s->view.source() == kAppUrl && s->view.rootObject())
        return;
    load(kAppUrl);
}

void Screens::load(const QUrl& page, const QVariantMap& properties)
{
    s->warnings.clear();
    s->view.setInitialProperties(properties);
    s->view.setSource(page);
    ASSERT_EQ(s->view.status(), QQuickView::Ready) << s->view.errors().value(0).toString().toStdString();
}

void Screens::useSession(ScreenSession& session)
{
    // The context first: binding the root may build its page at once, and the page makes its
    // state from the context's session.
    ScreenContext::current().set(&session.session(), &s->text, &session.clock());
    bindRootToSession(s->root, session.session());
}

NavigationStack& Screens::navigation()
{
    const int id = qmlTypeId("Tavrin.Ui", 1, 0, "Navigation");
    auto* stack = s->view.engine()->singletonInstance<NavigationStack*>(id);
    Q_ASSERT(stack);
    return *stack;
}

void Screens::showPage(const QUrl& page, const QVariantMap& properties)
{
    loadApp();
    navigation().popToRoot();
    QCoreApplication::processEvents();
    navigation().push(page, properties);
    // The stack view shows the page once its push transition has run.
    auto* pages = findItem(s->view.contentItem(), QStringLiteral("pages"));
    EXPECT_TRUE(spinUntil([&] { return pages && !pages->property("busy").toBool(); }, [&] {
        return "the pushed page " + page.toString().toStdString() + (pages ? " to show" : ": the window has no page stack");
    }));
}

void Screens::leaveAllPages()
{
    if (!s)
        return;
    const int id = qmlTypeId("Tavrin.Ui", 1, 0, "Navigation");
    if (auto* stack = s->view.engine()->singletonInstance<NavigationStack*>(id))
        stack->popToRoot();
    auto* pages = findItem(s->view.contentItem(), QStringLiteral("pages"));
    spinUntil([&] { return !pages || (!pages->property("busy").toBool() && !findItem(pages, QStringLiteral("playerPage"))); });
    // The root leaves home too (its tabs hold state over the session), as the app's root does
    // when its session goes.
    s->root.setActions({});
    s->root.setInputs({});
    spinUntil([&] { return !findItem(s->view.contentItem(), QStringLiteral("homePage")); });
    // A popped page is deleted later: let that happen while the session still stands.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void Screens::apply(const Variant& v)
{
    s->settings.localeCode = QString::fromLatin1(v.language);
    s->settings.themeMode = v.dark ? AppThemeMode::dark : AppThemeMode::light;
    s->frame.apply(s->settings);
    s->view.resize(v.size);
    settle();
}

void Screens::settle()
{
    auto loading = [] {
        const QList<QQuickItem*> items = s->view.rootObject() ? s->view.rootObject()->findChildren<QQuickItem*>() : QList<QQuickItem*>{};
        for (QQuickItem* item : items) {
            if (item->inherits("QQuickImage") && item->property("status").toInt() == 2)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(spinUntil([&] { return !loading(); }, "every picture loaded"));
    // The theme's fade has run out.
    if (QQuickItem* root = s->view.rootObject()) {
        if (auto* fade = root->findChild<QQuickItem*>(QStringLiteral("themeFade")))
            EXPECT_TRUE(spinUntil([&] { return !fade->isVisible(); }, "the theme's fade to end"));
        // No dialog or menu is still fading in or out: a half-drawn one reads as too faint.
        auto moving = [root] {
            for (QObject* o : root->findChildren<QObject*>())
                if (o->inherits("QQuickPopup") && o->property("visible").toBool() && !o->property("opened").toBool())
                    return true;
            return false;
        };
        EXPECT_TRUE(spinUntil([&] { return !moving(); }, "every open dialog and menu to end its transition"));
    }
    for (int i = 0; i < 3; ++i) {
        bool drawn = false;
        auto c = QObject::connect(&s->view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        s->view.update();
        EXPECT_TRUE(spinUntil([&] { return drawn; }, "a frame drawn"));
        QObject::disconnect(c);
    }
}

QQuickItem* Screens::item(const char* name) const
{
    auto* found = findItem(s->view.contentItem(), QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

void Screens::check(const QString& page, const Variant& v, const QList<const char*>& mainElements)
{
    EXPECT_TRUE(s->warnings.isEmpty()) << page.toStdString() << " " << v.name().toStdString() << ": "
                                       << s->warnings.join(QLatin1Char('\n')).toStdString();
    s->warnings.clear();
    const QRectF window(QPointF(0, 0), QSizeF(s->view.size()));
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
    // Every text is set in the language's font (icons aside), so that Han characters take the
    // forms of the language they are in.
    QStringList offFont;
    std::function<void(QQuickItem*)> texts = [&](QQuickItem* at) {
        if (!at->isVisible())
            return;
        if (at->inherits("QQuickText")) {
            const QString family = at->property("font").value<QFont>().family();
            // Licence texts are set in a fixed-width font on purpose.
            if (family != QLatin1String("Material Icons") && family != QLatin1String("monospace") && family != s->frame.fontFamily())
                offFont << at->property("text").toString().left(30) + QStringLiteral(" (") + family + QLatin1Char(')');
        }
        for (QQuickItem* child : at->childItems())
            texts(child);
    };
    texts(s->view.contentItem());
    EXPECT_TRUE(offFont.isEmpty()) << page.toStdString() << " " << v.name().toStdString()
                                   << ": texts not in the language's font: " << offFont.join(QStringLiteral(", ")).toStdString();
    // What changed since the last frame is laid out and drawn before it is judged, and what is
    // on its way out (a list's old rows after a reset) is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A list makes the rows of its buffer bit by bit between frames, and a row still being made
    // sits unsized at the list's origin until it is done: frames are drawn until none is on its way.
    QQmlIncubationController* incubation = s->view.engine()->incubationController();
    for (int round = 0; round < 20; ++round) {
        bool drawn = false;
        auto c = QObject::connect(&s->view, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        s->view.update();
        spinUntil([&] { return drawn; }, 2000);
        QObject::disconnect(c);
        if (!incubation || incubation->incubatingObjectCount() == 0)
            break;
        EXPECT_TRUE(spinUntil([&] { return incubation->incubatingObjectCount() == 0; }, "every list row made"))
            << page.toStdString() << " " << v.name().toStdString();
    }
    QStringList faults;
    for (const QString& fault : renderingFaults(s->view)) {
        if (const KnownFault* known = knownFault(page, fault))
            std::cerr << "known fault, left to " << known->owner << ": " << page.toStdString() << " " << v.name().toStdString()
                      << ": " << fault.toStdString() << "\n";
        else
            faults << fault;
    }
    EXPECT_TRUE(faults.isEmpty()) << page.toStdString() << " " << v.name().toStdString() << " does not read right:\n  "
                                  << faults.join(QStringLiteral("\n  ")).toStdString();
    const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        const QImage shot = s->view.grabWindow();
        EXPECT_TRUE(shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(page + QLatin1Char('-') + v.name() + QStringLiteral(".png"))));
    }
}

void Screens::key(Qt::Key k, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(&s->view, k, modifiers);
    QCoreApplication::processEvents();
}

} // namespace tavrin::test
