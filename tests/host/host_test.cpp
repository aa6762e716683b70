// The native host under Xvfb: its window, its channels and services, and the app library.
#include "app/app_entry.h"
#include "async_test.h"
#include "core/log.h"
#include "core/native_channels.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "data/store/keystore_secret_store.h"
#include "data/store/local_store.h"
#include "features/player/fullscreen.h"
#include "host/app_library.h"
#include "host/main_window.h"
#include "host/native_services.h"
#include "host/video_channel.h"
#include "host/wake_lock.h"
#include "keyring_session.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QScreen>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <csignal>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Puts the native services and the video channel on a window of the test's own. The window stays
// hidden until a test shows it.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The services go first and the video channel after them; the test of the channel names
        // relies on this order.
        services = std::make_unique<NativeServices>(channels, window);
        registerVideoChannel(channels);
        // Code such as Fullscreen takes no channels as an argument and uses the current ones. They
        // are a member of this fixture, so TearDown() has to clear the pointer before they are
        // destroyed.
        NativeChannels::setCurrent(&channels);
    }
    void TearDown() override { NativeChannels::setCurrent(nullptr); }

    // Runs the event loop until the channel has answered, so a test reads the reply like an
    // ordinary return value.
    ChannelReply call(const QString& channel, const QString& method, const QVariant& args = {})
    {
        return await(channels.invoke(channel, method, args));
    }

    MainWindow window;
    NativeChannels channels;
    std::unique_ptr<NativeServices> services;
};

TEST_F(HostTest, TheWindowOpensCentredAt1280By720AndStopsShrinkingAt640By400)
{
    window.show();
    ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
    EXPECT_EQ(window.size(), QSize(1280, 720));
    EXPECT_EQ(window.minimumSize(), QSize(640, 400));
    const QPoint centre = window.screen()->availableGeometry().center();
    // Two pixels of slack, across and down together, for the rounding of a centre in whole pixels.
    EXPECT_LE((window.geometry().center() - centre).manhattanLength(), 2);

    // Both sides are below the minimum here. The next size is below it in height alone, and 900 by
    // 300 becomes 900 by 400: width and height are limited separately.
    window.resize(300, 200);
    ASSERT_TRUE(spinUntil([&] { return window.size() == QSize(640, 400); }));
    window.resize(900, 300);
    ASSERT_TRUE(spinUntil([&] { return window.size() == QSize(900, 400); }));
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

TEST_F(HostTest, RegistersTheTenServicesInOrderAndThenTheVideoChannel)
{
    // The list is in order of registration, so moving a service fails this check even if all of
    // them are present.
    EXPECT_EQ(channels.names(), (QStringList{channels::fileDialog, channels::secureStorage, channels::mediaLibraries, channels::videoOutput,
                                             channels::packageInfo, channels::screenInfo, channels::sqlite, channels::systemVolume,
                                             channels::wakeLock, channels::windowManager, channels::video}));
    // The libraries the app library needs are in the process.
    EXPECT_TRUE(call(channels::mediaLibraries, "version").value.toString().startsWith("2."));
    EXPECT_FALSE(call(channels::sqlite, "version").value.toString().isEmpty());
    // A width above zero shows that the service reports a real screen, without tying the test to
    // one size.
    EXPECT_TRUE(call(channels::screenInfo, "getPrimaryDisplay").value.toMap().value("width").toInt() > 0);
}

TEST_F(HostTest, TheSecureStorageServiceAndTheSecretStoreShareTheirItems)
{
    ASSERT_TRUE(secretServiceReady()) << "no unlocked Secret Service: run the tests through scripts/test.sh";
    // A new id for each run keeps items left in the keyring by other runs out of the way.
    const QString id = freshProfileId();
    const QString item = KeystoreSecretStore::itemName(id);
    KeystoreSecretStore store;

    // Written through the channel and read through the store, then the other way round. Both have
    // to agree on the item's name and on the JSON with the fields "u" and "p".
    ASSERT_TRUE(call(channels::secureStorage, "write", QVariantMap{{"key", item}, {"value", R"({"u":"ann","p":"pw1"})"}}).isSuccess());
    auto read = await(store.read(id));
    ASSERT_TRUE(read.isOk());
    EXPECT_EQ(read.value(), (Credentials{"ann", "pw1"}));

    ASSERT_TRUE(await(store.write(id, Credentials{"bob", "pw2"})).isOk());
    // Compared as text, so the store's compact JSON and the order of its two fields are fixed here
    // too.
    EXPECT_EQ(call(channels::secureStorage, "read", QVariantMap{{"key", item}}).value, QVariant(R"({"u":"bob","p":"pw2"})"));

    // Asking for another service changes nothing: there is one place for the app's secrets.
    EXPECT_EQ(call(channels::secureStorage, "read", QVariantMap{{"key", item}, {"service", "elsewhere"}}).value,
              QVariant(R"({"u":"bob","p":"pw2"})"));

    ASSERT_TRUE(call(channels::secureStorage, "delete", QVariantMap{{"key", item}}).isSuccess());
    read = await(store.read(id));
    ASSERT_TRUE(read.isOk());
    // A missing item is a successful read without a value, not an error.
    EXPECT_FALSE(read.value().has_value());
}

TEST_F(HostTest, TheVideoChannelAnswersOnlyAcceleratedGl)
{
    // Xvfb has Mesa's software rasteriser only.
    const ChannelReply accelerated = call(channels::video, "acceleratedGl");
    ASSERT_TRUE(accelerated.isSuccess());
    EXPECT_EQ(accelerated.value, QVariant(false));
    // The method name has to match exactly: another case, a trailing space, an empty name or an
    // unknown one is answered as not implemented.
    for (const char* other : {"acceleratedgl", "AcceleratedGl", "acceleratedGl ", "", "probe"}) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(call(channels::video, other).isNotImplemented());
    }
}

TEST(VideoChannelTest, RecognisesSoftwareRasterisers)
{
    // The Radeon case is the tricky one. A hardware renderer may name LLVM in its text, so the
    // word alone must not mark it as software; "llvmpipe" does.
    const std::vector<std::pair<QByteArray, bool>> cases{
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true}, {"softpipe", true}, {"Mesa X11 swrast", true}, {"lavapipe", true},
        {"Software Rasterizer", true}, {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false}, {"NVIDIA GeForce GTX 1080/PCIe/SSE2", false},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", false}};
    for (const auto& [renderer, software] : cases)
        EXPECT_EQ(isSoftwareRenderer(renderer), software) << renderer.constData();
}

// Shows the window first and then notes its state changes, so a test can check which steps it went
// through as well as where it ended.
class FullscreenTest : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        window.show();
        ASSERT_TRUE(spinUntil([&] { return window.isExposed(); }));
        // Connected after the window is exposed, so the changes made by showing it are not in the
        // list.
        QObject::connect(&window, &QWindow::windowStateChanged, [this](Qt::WindowState s) { states << s; });
    }
    void TearDown() override
    {
        // Has to come before the base class clears the current channels, through which this call
        // reaches the window.
        await(Fullscreen::set(false));
        HostTest::TearDown();
    }
    QList<Qt::WindowState> states;
};

TEST_F(FullscreenTest, GoesIntoAndOutOfFullScreen)
{
    await(Fullscreen::ensureInitialized());
    await(Fullscreen::set(true));
    // Both sides are checked: what the window itself reports, and the state Fullscreen publishes
    // to the rest of the app.
    EXPECT_TRUE(window.windowStates() & Qt::WindowFullScreen);
    EXPECT_TRUE(Fullscreen::isOn());

    // Already in full screen: the window is left alone and the state published.
    states.clear();
    await(Fullscreen::set(true));
    EXPECT_TRUE(states.isEmpty());
    EXPECT_TRUE(Fullscreen::isOn());

    await(Fullscreen::set(false));
    EXPECT_FALSE(window.windowStates() & Qt::WindowFullScreen);
    EXPECT_FALSE(Fullscreen::isOn());

    // toggle() goes by the present state, so the first call switches on and the second off, and it
    // hands back a result where set() does not.
    ASSERT_TRUE(await(Fullscreen::toggle()).isOk());
    EXPECT_TRUE(Fullscreen::isOn());
    EXPECT_TRUE(window.windowStates() & Qt::WindowFullScreen);
    ASSERT_TRUE(await(Fullscreen::toggle()).isOk());
    EXPECT_FALSE(Fullscreen::isOn());
}

TEST_F(FullscreenTest, AMaximisedWindowIsUnmaximisedBeforeFullScreen)
{
    window.showMaximized();
    ASSERT_TRUE(window.windowStates() & Qt::WindowMaximized);
    // Forgets the change made by maximising, so the list holds just the steps of set(true).
    states.clear();
    await(Fullscreen::set(true));
    // The order is the point: back to normal first, then full screen.
    EXPECT_EQ(states, (QList<Qt::WindowState>{Qt::WindowNoState, Qt::WindowFullScreen}));
    EXPECT_TRUE(Fullscreen::isOn());
}

TEST_F(FullscreenTest, WithoutAWindowManagerNothingChangesAndTheErrorIsLogged)
{
    await(Fullscreen::set(true));
    ASSERT_TRUE(Fullscreen::isOn());
    // A set of channels with nothing registered, so the window cannot be reached although it is
    // still in full screen.
    NativeChannels none;
    NativeChannels::setCurrent(&none);
    // The log is shared by the whole process, so the errors are compared with the count from
    // before and not with zero.
    auto fullscreenErrors = [] {
        const auto entries = log().entries();
        return std::count_if(entries.begin(), entries.end(), [](const LogEntry& e) { return e.tag == "fullscreen" && e.level == LogLevel::error; });
    };
    const auto errorsBefore = fullscreenErrors();
    await(Fullscreen::set(false));
    // The failed call must not publish a state the window does not have.
    EXPECT_TRUE(Fullscreen::isOn());
    EXPECT_TRUE(await(Fullscreen::toggle()).isErr());
    EXPECT_TRUE(Fullscreen::isOn());
    EXPECT_EQ(fullscreenErrors(), errorsBefore + 1); // toggle passes its error on instead
    // Put back for TearDown(), which still has to take the window out of full screen.
    NativeChannels::setCurrent(&channels);
}

// A screen saver on the test's private session bus, counting what it is asked.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    int inhibits = 0;
    QList<uint> released;
public Q_SLOTS:
    // The cookie follows from the count: the first request gets 101, the second would get 102. The
    // test can therefore tell that the cookie released is the one handed out.
    uint Inhibit(const QString&, const QString&) { return uint(++inhibits + 100); }
    void UnInhibit(uint cookie) { released << cookie; }
};

TEST_F(HostTest, TheWakeLockInhibitsTheScreenSaverWhileEnabled)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        GTEST_SKIP() << "no session bus";
    FakeScreenSaver saver;
    // The object is there before the name, so a caller that finds the service finds its methods
    // too.
    ASSERT_TRUE(bus.registerObject("/org/freedesktop/ScreenSaver", &saver, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService("org.freedesktop.ScreenSaver"));

    EXPECT_TRUE(call(channels::wakeLock, "enable").isSuccess());
    // The screen saver answers over the bus and lives in this thread, so the lock is held only
    // after the event loop has run.
    ASSERT_TRUE(spinUntil([&] { return services->wakeLock().isHeld(); }));
    EXPECT_EQ(saver.inhibits, 1);
    EXPECT_TRUE(call(channels::wakeLock, "enable").isSuccess()); // held once only
    EXPECT_EQ(call(channels::wakeLock, "isEnabled").value, QVariant(true));

    EXPECT_TRUE(call(channels::wakeLock, "disable").isSuccess());
    // The release is waited for at the screen saver's end, which shows that the request arrived
    // and not just that it was sent.
    ASSERT_TRUE(spinUntil([&] { return !saver.released.isEmpty(); }));
    EXPECT_EQ(saver.released, QList<uint>{101});
    EXPECT_EQ(saver.inhibits, 1);
    EXPECT_FALSE(services->wakeLock().isHeld());

    // With the name off the bus, the next request finds nobody to answer it.
    bus.unregisterService("org.freedesktop.ScreenSaver");
    bus.unregisterObject("/org/freedesktop/ScreenSaver");

    // Without a screen saver the answer is an error and nothing is held.
    const ChannelReply none = call(channels::wakeLock, "enable");
    EXPECT_EQ(none.kind, ChannelReply::Kind::error);
    EXPECT_FALSE(services->wakeLock().isHeld());
}

TEST(HostAndAppLibrary, WhatTheHostLogsReachesTheLogOfTheAppLibrary)
{
    // The library is loaded into the test's own process, as the host does it, so both can share
    // one log object. A QLibrary going out of scope does not unload it, which keeps the resolved
    // function usable.
    QLibrary app(QStringLiteral(TAVRIN_APP_BUILD_PATH));
    ASSERT_TRUE(app.load()) << app.errorString().toStdString();
    // The log as the app library reaches it, the one its diagnostics screen shows: tavrin::log().
    using LogFunction = Logger& (*)();
    auto appLog = reinterpret_cast<LogFunction>(app.resolve("_ZN6tavrin3logEv"));
    ASSERT_NE(appLog, nullptr);

    // The process id sets this line apart from similar entries.
    const QString line = QStringLiteral("could not keep the display awake: %1").arg(QCoreApplication::applicationPid());
    log().warn(QStringLiteral("wakelock"), line);
    const auto entries = appLog().entries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const LogEntry& e) { return e.tag == "wakelock" && e.message == line; }));
    // The same address proves there is one log; two logs that merely received the same line would
    // pass the check before.
    EXPECT_EQ(&appLog(), &log());
}

TEST_F(HostTest, LoadsTheAppLibraryWhichShowsItsRootInTheWindow)
{
    HostContext host{&window, &channels};
    // An empty result means success, and any other text is the problem. A path that does not exist
    // has to be reported without spoiling the next attempt on the same window.
    EXPECT_FALSE(runAppLibrary(host, {"/nonexistent/libtavrin_app.so"}).isEmpty());
    const QString problem = runAppLibrary(host, {TAVRIN_APP_BUILD_PATH});
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    // The root is not required to exist as soon as the library has started, so the test waits for
    // it.
    ASSERT_TRUE(spinUntil([&] { return window.rootObject() != nullptr; }));
    EXPECT_EQ(window.status(), QQuickView::Ready);
}

// The program as the user runs it, on a data folder of its own: a favourite and a resume point
// changed right before the desktop's signal are on disk after the program has ended.
TEST(HostProgram, ADesktopSignalQuitsAsAWindowCloseWithTheLastChangesWritten)
{
    ASSERT_TRUE(secretServiceReady()) << "no unlocked Secret Service: run the tests through scripts/test.sh";
    // Each signal gets a program run, a data folder and a profile of its own, so changes written
    // in one round cannot satisfy the checks of the next.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const QString dataHome = home.filePath(QStringLiteral("data"));
        // Where the program keeps its data under that data home.
        const QString appSupport = dataHome + QStringLiteral("/Orvelle Tavrin");
        const QString id = freshProfileId();
        {
            // Sets up the profile the program will find. The block ends the test's own use of the
            // store before the program opens the same folder.
            auto opened = await(LocalStore::open(systemClock(), appSupport));
            ASSERT_TRUE(opened.isOk());
            ProfileRepository profiles(opened.value(), std::make_shared<KeystoreSecretStore>());
            Profile profile;
            profile.id = id;
            profile.name = QStringLiteral("Nowhere");
            profile.kind = PlaylistKind::m3u;
            // Refused at once: the session fails to connect and keeps the viewer's user data.
            profile.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:9/list.m3u"));
            ASSERT_TRUE(await(profiles.save(profile)).isOk());
            // The active profile is the one the program opens by itself at its start.
            await(profiles.setActive(id));
        }

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Data, settings and cache all go below the temporary home, away from those of whoever
        // runs the test.
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        program.setProcessEnvironment(env);
        // The program's error output goes straight to the test's own, while standard output is
        // kept back to be searched below.
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TAVRIN_QUIT_PROBE), {});
        ASSERT_TRUE(program.waitForStarted(30'000));
        QByteArray out;
        // Also ends when the program has stopped, to avoid waiting out the full two minutes. The
        // result alone therefore does not prove the change, and the next check looks for the word
        // again.
        const bool changed = spinUntil(
            [&] {
                // Output may come in pieces that split the word, so it is gathered up and searched
                // as a whole.
                out += program.readAllStandardOutput();
                return out.contains("changed") || program.state() == QProcess::NotRunning;
            },
            120'000);
        ASSERT_TRUE(changed && out.contains("changed")) << "the program never had the viewer's user data: " << out.toStdString();
        ASSERT_EQ(::kill(pid_t(program.processId()), signal), 0);
        ASSERT_TRUE(spinUntil([&] { return program.state() == QProcess::NotRunning; }, 60'000)) << "the program did not quit";
        // QProcess reports a program killed by an unhandled signal as a crash. A normal exit with
        // code 0 means the signal was turned into an orderly quit.
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(program.exitCode(), 0);

        auto reopened = await(LocalStore::open(systemClock(), appSupport));
        ASSERT_TRUE(reopened.isOk());
        // A new repository on a newly opened store, so what it loads can come from nowhere but the
        // disk.
        UserDataRepository userData(reopened.value(), id);
        await(userData.load());
        EXPECT_TRUE(userData.isFavourite(MediaKind::live, QStringLiteral("probe-channel")));
        const std::optional<ResumePoint> point = userData.resumeFor(QStringLiteral("movie:probe-film"));
        ASSERT_TRUE(point.has_value());
        // 1,800,000 milliseconds are 30 minutes.
        EXPECT_EQ(point->position, std::chrono::milliseconds(1'800'000));
        KeystoreSecretStore secrets;
        // The keyring lies outside the temporary home and outlives it, so the profile's item is
        // removed by hand.
        await(secrets.remove(id));
    }
}

} // namespace

#include "host_test.moc"
