// The session against real parts: a store in a temporary folder, the Secret Service of the test
// environment, the Xtream Codes client against the test panel and the M3U client against the
// loopback playlist server. The session's step trace lets a test start a second operation right
// before a chosen wait of the first.
#include "async_test.h"
#include "core/gzip.h"
#include "core/log.h"
#include "data/client_factory.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "data/repo/viewer_repository.h"
#include "data/store/keystore_secret_store.h"
#include "data/store/local_store.h"
#include "keyring_session.h"
#include "m3u_server.h"
#include "manual_clock.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

const QString kPassword = QStringLiteral("pw-9c7e2f1a-secret");

// Starts work without waiting for it. A QCoro task runs as soon as it is called, and letting go of
// the task object at the end of this function does not stop the coroutine.
template <class T> void fire(QCoro::Task<T>&& task)
{
    QCoro::Task<T> running = std::move(task);
    Q_UNUSED(running);
}

// A task without a value as one that gives a Unit when it ends, for launch().
QCoro::Task<Unit> untilDone(QCoro::Task<void> task)
{
    co_await std::move(task);
    co_return Unit{};
}

// The real client of a profile, counting how often it is closed.
class CountingClient final : public PlaylistClient {
public:
    // The counter map belongs to the caller and must outlive the client, since close() writes to
    // it. In these tests the fixture owns the map, and TearDown resets the session before the
    // fixture's members are destroyed.
    CountingClient(std::unique_ptr<PlaylistClient> inner, QString name, QHash<QString, int>& closes)
        : _inner(std::move(inner)), _name(std::move(name)), _closes(closes)
    {
    }
    const Profile& profile() const override { return _inner->profile(); }
    bool hasVod() const override { return _inner->hasVod(); }
    QCoro::Task<Result<AccountInfo>> authenticate() override { return _inner->authenticate(); }
    void applyAccountLimits(const AccountInfo& info) override { _inner->applyAccountLimits(info); }
    QCoro::Task<Result<std::vector<Category>>> categories(MediaKind kind) override { return _inner->categories(kind); }
    QCoro::Task<VoidResult> downloadList(MediaKind kind, QString file, ListProgress onProgress) override
    {
        return _inner->downloadList(kind, std::move(file), std::move(onProgress));
    }
    QCoro::Task<Result<MovieDetail>> movieInfo(QString id) override { return _inner->movieInfo(std::move(id)); }
    QCoro::Task<Result<SeriesDetail>> seriesInfo(QString id) override { return _inner->seriesInfo(std::move(id)); }
    QCoro::Task<Result<ChannelGuide>> shortEpg(QString id) override { return _inner->shortEpg(std::move(id)); }
    QCoro::Task<Result<ChannelGuide>> fullEpg(QString id) override { return _inner->fullEpg(std::move(id)); }
    QUrl liveStreamUrl(const Channel& c, StreamFormat f) const override { return _inner->liveStreamUrl(c, f); }
    QUrl movieStreamUrl(const Movie& m) const override { return _inner->movieStreamUrl(m); }
    QUrl episodeStreamUrl(const Episode& e) const override { return _inner->episodeStreamUrl(e); }
    QUrl timeshiftUrl(const Channel& c, LocalDateTime s, std::chrono::milliseconds d) const override
    {
        return _inner->timeshiftUrl(c, s, d);
    }
    StreamHeaders streamHeaders() const override { return _inner->streamHeaders(); }
    // Counts under the name given at construction and then passes the call on, so a second close
    // shows up as 2 instead of being hidden by whatever the inner client does with it.
    void close() override
    {
        ++_closes[_name];
        _inner->close();
    }

private:
    std::unique_ptr<PlaylistClient> _inner;
    QString _name;
    QHash<QString, int>& _closes;
};

// The phase at one phaseChanged together with the profile of that moment. The identity is empty
// when the session has no profile, as in {needsProfile, ""}.
struct PhaseSeen {
    SessionPhase phase;
    QString profileId;
    bool operator==(const PhaseSeen&) const = default;
};

class SessionTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The log is shared by the whole process. TearDown searches it for passwords, so entries
        // of earlier tests are dropped first.
        log().clear();
        // The clock starts at the real time, turned from milliseconds into microseconds, and then
        // stands still until a test advances it. Time-outs and delayed saves on this clock do not
        // come on their own.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        panel = std::make_unique<TestPanel>(
            PanelOptions{.user = QStringLiteral("u"), .password = kPassword, .live = 30, .movies = 12, .series = 4});
        ASSERT_TRUE(panel->listen());
    }

    void TearDown() override
    {
        // A test that ran several sessions may have reset the last one itself; then there is
        // nothing left to take down here.
        if (session) {
            session->dispose();
            // The writes dispose started go to this test's folder on this test's clock: they end
            // before either goes.
            await(session->finalWrites());
            // Tear-downs of superseded work end on their own.
            spinUntil([&] { return undisposedParts().isEmpty(); });
            expectPartsDisposedOnce({});
            session.reset();
            spinUntil([] { return false; }, 20);
        }
        // Work that is started without being waited for (the time of last use of a profile)
        // may still write through a store on this clock after the test: the clock stays.
        static std::vector<std::unique_ptr<ManualClock>> retired;
        retired.push_back(std::move(clock));
        // Runs after every test of this fixture, so whatever path a test takes, failures included,
        // its log is searched. Both the message and the error text are looked at, for the panel's
        // password and for the playlist server's.
        for (const LogEntry& e : log().entries()) {
            const QString text = e.message + e.error.value_or(QString());
            EXPECT_FALSE(text.contains(kPassword)) << text.toStdString();
            EXPECT_FALSE(text.contains(QLatin1String(M3uServer::password))) << text.toStdString();
        }
    }

    Profile panelProfile(const QString& name)
    {
        Profile p;
        // A new identity at each call, so two profiles named "A" in different rounds of a loop do
        // not share a stored document or a secret.
        p.id = freshProfileId();
        p.name = name;
        p.kind = PlaylistKind::xtream;
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = QStringLiteral("u");
        p.password = kPassword;
        p.createdAt = LocalDateTime::now(*clock);
        return p;
    }

    Profile m3uProfile(M3uServer& server, const QString& name)
    {
        Profile p;
        p.id = freshProfileId();
        p.name = name;
        p.kind = PlaylistKind::m3u;
        p.baseUrl = server.playlistUrl();
        p.createdAt = LocalDateTime::now(*clock);
        return p;
    }

    // Builds a session that is not started yet, with the fixture listening at three places: the
    // step trace, the clients it makes and its phase changes. An empty folder argument means the
    // test's own folder; loops pass a folder for each round so that no round sees the store of
    // another.
    Session& makeSession(const QString& folder = QString())
    {
        SessionOptions options;
        options.clock = clock.get();
        options.appSupportFolder = folder.isEmpty() ? path() : folder;
        // The event is recorded before the hook runs. When the hook starts a second operation,
        // that operation's events therefore follow the step that set it off.
        options.trace = [this](const QString& event) {
            events.push_back(event);
            if (onEvent)
                onEvent(event);
        };
        options.clientFactory = [this](const Profile& p, Clock& c) -> std::unique_ptr<PlaylistClient> {
            // The serial number is not reset between rounds, so two clients of one profile, or of
            // two profiles with the same name, are counted apart in closes.
            const QString name = QStringLiteral("client#%1:%2").arg(++clientSerial).arg(p.name);
            clientsMade << name;
            return std::make_unique<CountingClient>(clientFor(p, c), name, closes);
        };
        session = std::make_unique<Session>(options);
        QObject::connect(session.get(), &Session::phaseChanged, [this] {
            phases.push_back({session->phase(), session->profile() ? session->profile()->id : QString()});
        });
        return *session;
    }

    // A started session over a store that holds these profiles (the first is the active one
    // when activeFirst).
    Session& startWith(const QList<Profile>& profiles, bool activeFirst = true, const QString& folder = QString())
    {
        Session& s = makeSession(folder);
        await(s.start());
        EXPECT_EQ(s.phase(), SessionPhase::needsProfile);
        for (const Profile& p : profiles)
            EXPECT_TRUE(await(s.profiles().save(p)).isOk());
        if (activeFirst && !profiles.isEmpty()) {
            await(s.use(profiles.first()));
            EXPECT_EQ(s.phase(), SessionPhase::ready);
        }
        phases.clear();
        return s;
    }

    // Ready alone is not enough while two operations overlap: the profile has to be the expected
    // one too.
    bool readyWith(const Profile& p) const
    {
        return session->phase() == SessionPhase::ready && session->profile() && session->profile()->id == p.id;
    }

    // Names the parts the session holds now, by the property that matches the names in the made:
    // and disposed: events. The casts give the three pointers one common type for the list; a part
    // that is missing is left out.
    QStringList liveParts() const
    {
        QStringList out;
        for (QObject* part : {static_cast<QObject*>(session->catalogOrNull()), static_cast<QObject*>(session->userDataOrNull()),
                              static_cast<QObject*>(session->downloads())})
            if (part)
                out << part->property("tavrinPart").toString();
        return out;
    }

    // Counts the events with this prefix by what follows it: made:p, made:q, made:p with the
    // prefix "made:" give p 2 and q 1. The size of the result is thus the number of different
    // names, not of events.
    QHash<QString, int> count(const QString& prefix) const
    {
        QHash<QString, int> out;
        for (const QString& e : events)
            if (e.startsWith(prefix))
                ++out[e.mid(prefix.size())];
        return out;
    }

    // Names that were made but have no disposed: event yet. It says nothing about a part disposed
    // twice; expectPartsDisposedOnce catches that.
    QStringList undisposedParts() const
    {
        QStringList out;
        const auto disposed = count(QStringLiteral("disposed:"));
        for (const QString& made : count(QStringLiteral("made:")).keys())
            if (!disposed.contains(made))
                out << made;
        return out;
    }

    // Superseded parts are disposed by work that ends on its own, later under load.
    bool onlyLivePartsLeft() const
    {
        const QStringList live = liveParts();
        for (const QString& p : undisposedParts())
            if (!live.contains(p))
                return false;
        return true;
    }

    // Every part made so far and not in use is disposed exactly once; the ones in use not at all.
    void expectPartsDisposedOnce(const QStringList& inUse) const
    {
        // value() gives 0 for a name that has no disposed: event, so a forgotten part and a part
        // disposed too early both fail here. The message lists the whole trace, which shows the
        // order that led to it.
        const auto disposed = count(QStringLiteral("disposed:"));
        for (const QString& made : count(QStringLiteral("made:")).keys())
            EXPECT_EQ(disposed.value(made), inUse.contains(made) ? 0 : 1)
                << made.toStdString() << " in " << QStringList(events.begin(), events.end()).join(QLatin1Char(' ')).toStdString();
    }

    // Reads a document straight from disk, past the session and its store, so it shows what has
    // really been written. A missing file, one that does not decompress and one that is not JSON
    // all give nullopt. It looks in the test's own folder, so it suits sessions made without a
    // folder argument.
    std::optional<boost::json::value> readDocument(const QString& key)
    {
        QFile f(path(QStringLiteral("data/")) + LocalStore::fileStem(key) + QStringLiteral(".json"));
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const auto plain = gzipDecompress(f.readAll());
        if (!plain)
            return std::nullopt;
        boost::system::error_code ec;
        auto v = boost::json::parse(std::string_view(plain->constData(), size_t(plain->size())), ec);
        if (ec)
            return std::nullopt;
        return v;
    }

    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
    std::vector<QString> events;
    // Hooks capture locals of the test by reference, while the session keeps tracing until it is
    // disposed in TearDown. A test therefore sets this back to null before those locals go out of
    // scope.
    std::function<void(const QString&)> onEvent;
    std::vector<PhaseSeen> phases;
    QHash<QString, int> closes;
    QStringList clientsMade;
    int clientSerial = 0;
};

// Level and tag must be equal, while the text may be any part of the message, so a test need not
// repeat a whole line.
bool logged(LogLevel level, const QString& tag, const QString& text)
{
    for (const LogEntry& e : log().entries())
        if (e.level == level && e.tag == tag && e.message.contains(text))
            return true;
    return false;
}

} // namespace

// ---- start ----

TEST_F(SessionTest, StartPhasesPerProfile)
{
    M3uServer lists;
    ASSERT_TRUE(lists.listen());
    lists.setPlaylist(M3uServer::playlist(PlaylistShape{.channels = 12}));

    // One start of the session: what is stored, how the panel behaves, and the phases expected in
    // order. No failure kind means that the start must end without a failure.
    struct Case {
        const char* name;
        bool withProfile;
        bool m3u;
        PanelFault fault;
        std::vector<SessionPhase> phases;
        std::optional<FailureKind> failure;
    };
    using P = SessionPhase;
    const std::vector<Case> cases{
        {"no profile", false, false, PanelFault::none, {P::needsProfile}, {}},
        {"a profile that connects", true, false, PanelFault::none, {P::connecting, P::ready}, {}},
        {"wrong credentials", true, false, PanelFault::wrongCredentials, {P::connecting, P::failed}, FailureKind::auth},
        {"expired account", true, false, PanelFault::expired, {P::connecting, P::failed}, FailureKind::auth},
        {"server error", true, false, PanelFault::serverError, {P::connecting, P::failed}, FailureKind::server},
        {"block page", true, false, PanelFault::blockPage403, {P::connecting, P::failed}, FailureKind::blocked},
        {"dropped connection", true, false, PanelFault::drop, {P::connecting, P::failed}, FailureKind::network},
        {"web page instead of a panel", true, false, PanelFault::htmlPage, {P::connecting, P::failed}, FailureKind::badResponse},
        {"stalled answer", true, false, PanelFault::stall, {P::connecting, P::failed}, FailureKind::timeout},
        {"an answer a byte at a time", true, false, PanelFault::trickle, {P::connecting, P::failed}, FailureKind::timeout},
        {"source without films and series", true, true, PanelFault::none, {P::connecting, P::ready}, {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so the profile stored by one case is not found by the next.
        const QString folder = path(QStringLiteral("case%1").arg(++n));
        panel->clearFaults();
        events.clear();
        closes.clear();
        clientsMade.clear();
        const Profile profile = c.m3u ? m3uProfile(lists, QStringLiteral("Lists")) : panelProfile(QStringLiteral("Panel"));
        if (c.withProfile) {
            // The profile is stored through a separate store, before the session exists. Both the
            // store and the repository are gone by the end of this block, so the session opens the
            // folder afresh.
            auto opened = await(LocalStore::open(*clock, folder));
            ASSERT_TRUE(opened.isOk());
            ProfileRepository repo(opened.value(), std::make_shared<KeystoreSecretStore>());
            ASSERT_TRUE(await(repo.save(profile)).isOk());
        }
        // The fault is tied to the sign-in request, so it is the connecting step that meets it.
        if (c.fault != PanelFault::none)
            panel->setFault(c.fault, QStringLiteral("auth"));
        phases.clear();
        log().clear();
        Session& s = makeSession(folder);
        // The session is passed as an argument because this lambda is a temporary: an argument
        // lives on in the coroutine's frame, while a capture would be gone once the lambda is
        // destroyed. The start runs in the background, so the loop below can move the clock for
        // it.
        auto started = launch([](Session* s) -> QCoro::Task<Unit> {
            auto starting = s->start();
            co_await std::move(starting);
            co_return Unit{};
        }(&s));
        // Retry pauses and time-outs run on the test's clock. Only a pause is cut short while a
        // real answer may still be on its way: moving past the time-out would end the request as
        // timed out whatever the server said, unless a time-out is what the case is about.
        const bool timesOut = c.failure == FailureKind::timeout;
        constexpr qint64 kLongestPause = 5'000;
        // A timer due within 5'000 ms is taken as a pause between tries, a later one as a
        // time-out. A negative value is no pause either.
        const auto pausing = [&] { return clock->nextDueInMs() >= 0 && clock->nextDueInMs() <= kLongestPause; };
        QElapsedTimer waited;
        waited.start();
        // Bounded by real time, so a start that hangs ends in the failed assertion below and not
        // in an endless loop.
        while (!started->has_value() && waited.elapsed() < kPatienceMs) {
            // A time-out case waits just briefly and then jumps 30'000 ms at a time until the
            // request gives up. Other cases wait for the end or for a pause, and then advance by
            // exactly what is left of that pause.
            spinUntil([&] { return started->has_value() || (!timesOut && pausing()); }, timesOut ? 30 : 10'000);
            if (timesOut)
                clock->advance(30'000);
            else if (!started->has_value() && pausing())
                clock->advance(clock->nextDueInMs());
        }
        ASSERT_TRUE(spinUntil([&] { return started->has_value(); }));

        std::vector<SessionPhase> seen;
        for (const PhaseSeen& p : phases)
            seen.push_back(p.phase);
        EXPECT_EQ(seen, c.phases);
        EXPECT_EQ(s.failure().has_value(), c.failure.has_value());
        // The second half of the condition avoids reading a failure that is not there; the line
        // above has already reported the mismatch.
        if (c.failure && s.failure()) {
            EXPECT_EQ(s.failure()->kind, *c.failure) << s.failure()->toString().toStdString();
            // The connecting page tells a server too slow to answer by the time-out's own words.
            if (c.failure == FailureKind::timeout) {
                EXPECT_EQ(s.failure()->messageKey, QStringLiteral("failure.timeout.body"));
            }
            EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("session"), QStringLiteral("connection failed: ") + s.failure()->message))
                << s.failure()->toString().toStdString();
            // The failure page can still offer finished downloads.
            EXPECT_EQ(s.catalogOrNull(), nullptr);
            EXPECT_NE(s.userDataOrNull(), nullptr);
            ASSERT_NE(s.downloads(), nullptr);
            // The download list is loaded for the failure page, but the manager must not be
            // running without a connection. After a successful start it is expected to run.
            EXPECT_TRUE(s.downloads()->isLoaded());
            EXPECT_FALSE(s.downloads()->isRunning());
            // Without a connected source the session answers true; the M3U case further down shows
            // false once a source without films has connected.
            EXPECT_TRUE(s.hasVod());
            EXPECT_FALSE(s.account().has_value());
            // The client of the failed try is closed once, while a client that reached ready stays
            // open and has a count of 0.
            EXPECT_EQ(closes.value(clientsMade.last()), 1);
            EXPECT_EQ(s.catalogObject(), nullptr); // null for QML, never a throw
            EXPECT_THROW(s.catalog(), SessionStateError);
        }
        if (s.phase() == SessionPhase::ready) {
            EXPECT_EQ(s.profile()->id, profile.id);
            EXPECT_TRUE(s.account().has_value());
            EXPECT_NE(s.catalogOrNull(), nullptr);
            EXPECT_NE(s.userDataOrNull(), nullptr);
            EXPECT_EQ(s.hasVod(), !c.m3u);
            EXPECT_EQ(s.downloads() != nullptr, !c.m3u);
            if (s.downloads()) {
                EXPECT_TRUE(s.downloads()->isRunning());
            }
            EXPECT_TRUE(logged(LogLevel::info, QStringLiteral("session"), QStringLiteral("connected to ") + profile.redacted()));
            // Nothing here marked the profile as active before the start; after a successful
            // connection the store names it as the active one.
            EXPECT_EQ(await(s.profiles().activeId()), profile.id);
            EXPECT_EQ(closes.value(clientsMade.last()), 0);
        }
        if (!c.withProfile) {
            EXPECT_FALSE(s.profile().has_value());
            EXPECT_EQ(s.viewersOrNull(), nullptr);
            EXPECT_THROW(s.viewers(), SessionStateError);
        }
        // TearDown takes care of just the session that is left at the end, so each round does the
        // same steps itself: dispose, wait for the last writes, wait for the parts, count,
        // destroy.
        s.dispose();
        await(s.finalWrites());
        spinUntil([&] { return undisposedParts().isEmpty(); });
        expectPartsDisposedOnce({});
        session.reset();
    }
}

TEST_F(SessionTest, StoreThatCannotOpenFailsAndReconnectAsksForAProfile)
{
    // A plain file takes the place of the store's folder, so opening the store must fail.
    writeFile(QStringLiteral("blocked"), "a file where the folder should be");
    Session& s = makeSession(path(QStringLiteral("blocked")));
    EXPECT_THROW(s.profiles(), SessionStateError);
    await(s.start());
    EXPECT_EQ(s.phase(), SessionPhase::failed);
    ASSERT_TRUE(s.failure().has_value());
    EXPECT_EQ(s.failure()->kind, FailureKind::storage);
    EXPECT_THROW(s.profiles(), SessionStateError);
    // A use without a store fails with the storage failure.
    await(s.use(panelProfile(QStringLiteral("Panel"))));
    EXPECT_EQ(s.failure()->kind, FailureKind::storage);
    EXPECT_FALSE(s.profile().has_value());
    // The file still blocks the folder. As no profile has been set, the reconnect ends with the
    // question for a profile and not with another storage failure.
    await(s.reconnect());
    EXPECT_EQ(s.phase(), SessionPhase::needsProfile);
}

TEST_F(SessionTest, ReconnectAfterAFailedSignInConnects)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a}, false);
    // The fault is set for one sign-in, so the reconnect meets a healthy panel without the test
    // clearing anything.
    panel->setFault(PanelFault::wrongCredentials, QStringLiteral("auth"), 1);
    await(s.use(a));
    EXPECT_EQ(s.phase(), SessionPhase::failed);
    await(s.reconnect());
    EXPECT_TRUE(readyWith(a));
    EXPECT_FALSE(s.failure().has_value());
    // The failed try and the reconnect each pass through connecting, so the page shows progress
    // again before the result.
    EXPECT_EQ(phases, (std::vector<PhaseSeen>{{SessionPhase::connecting, a.id}, {SessionPhase::failed, a.id},
                                              {SessionPhase::connecting, a.id}, {SessionPhase::ready, a.id}}));
}

// ---- overlapping work ----

// A second use arriving right before each wait of the first: the first's client is closed once,
// its parts are disposed once, it is never shown ready, and the second ends ready.
TEST_F(SessionTest, SecondUseAtEachWaitOfTheFirst)
{
    // The waits of a use in the order it passes them. The first comes before a client has been
    // made, which is why the expectation on clientsMade below differs for it.
    const QStringList steps{QStringLiteral("use:teardown"), QStringLiteral("use:viewers"),   QStringLiteral("use:turn"),
                            QStringLiteral("use:userData"), QStringLiteral("use:downloads"), QStringLiteral("use:authenticate"),
                            QStringLiteral("use:setActive")};
    int n = 0;
    for (const QString& step : steps) {
        SCOPED_TRACE(step.toStdString());
        events.clear();
        closes.clear();
        clientsMade.clear();
        const Profile a = panelProfile(QStringLiteral("A"));
        const Profile b = panelProfile(QStringLiteral("B"));
        Session& s = makeSession(path(QStringLiteral("case%1").arg(++n)));
        await(s.start());
        ASSERT_TRUE(await(s.profiles().save(a)).isOk());
        ASSERT_TRUE(await(s.profiles().save(b)).isOk());
        phases.clear();

        bool fired = false;
        std::shared_ptr<std::optional<Unit>> second;
        // The second use starts inside the trace call of the first, so it has run up to its own
        // first wait before the first one goes on to the wait named by the step.
        onEvent = [&](const QString& event) {
            if (!fired && event == step) {
                fired = true; // before the use: it passes the same step itself
                second = launch(untilDone(s.use(b)));
            }
        };
        await(s.use(a));
        onEvent = nullptr;
        // Fails if the step was never traced. Without this the round would pass without any
        // overlap.
        ASSERT_TRUE(second);
        // Both uses have ended: nothing runs on that could still change what is checked below.
        ASSERT_TRUE(spinUntil([&] { return second->has_value(); }, 60000));
        ASSERT_TRUE(readyWith(b));

        // The first use may have shown connecting, but once it is superseded it must not announce
        // ready for its profile.
        for (const PhaseSeen& p : phases)
            EXPECT_FALSE(p.phase == SessionPhase::ready && p.profileId == a.id);
        EXPECT_EQ(phases.back(), (PhaseSeen{SessionPhase::ready, b.id}));
        const QString clientA = QStringLiteral("client#") + QString::number(clientSerial - 1) + QStringLiteral(":A");
        // Superseded at its teardown, the first use makes no client at all: in the first round the
        // single client is client#1:B. From the next step on there are two, and the first made is
        // the one to be closed.
        if (step == QLatin1String("use:teardown")) {
            EXPECT_EQ(clientsMade, QStringList{QStringLiteral("client#%1:B").arg(clientSerial)});
        } else {
            ASSERT_EQ(clientsMade.size(), 2);
            EXPECT_EQ(closes.value(clientsMade[0]), 1) << clientsMade[0].toStdString();
        }
        EXPECT_EQ(closes.value(clientsMade.last()), 0);
        expectPartsDisposedOnce(liveParts());
        ASSERT_NE(s.userDataOrNull(), nullptr) << QStringList(events.begin(), events.end()).join(QLatin1Char(' ')).toStdString();
        // The user data belongs to a pair of viewer and profile. The scope shows that it was built
        // for the second profile and not left over from the first.
        EXPECT_EQ(s.userData().scope(), s.viewers().active().storageIdFor(b.id));
        EXPECT_EQ(await(s.profiles().activeId()), b.id);

        s.dispose();
        await(s.finalWrites());
        spinUntil([&] { return undisposedParts().isEmpty(); });
        expectPartsDisposedOnce({});
        session.reset();
    }
}

TEST_F(SessionTest, UseDuringASignOutEndsReadyWithItsProfile)
{
    for (const QString& step : {QStringLiteral("signOut:teardown"), QStringLiteral("signOut:setActive")}) {
        SCOPED_TRACE(step.toStdString());
        const Profile a = panelProfile(QStringLiteral("A"));
        const Profile b = panelProfile(QStringLiteral("B"));
        // The part of the step after the colon names the folder: teardown and setActive. Each
        // round thus starts from an empty store.
        Session& s = startWith({a, b}, true, path(step.section(QLatin1Char(':'), 1)));
        bool fired = false;
        std::shared_ptr<std::optional<Unit>> using_;
        onEvent = [&](const QString& event) {
            if (!fired && event == step) {
                fired = true;
                using_ = launch(untilDone(s.use(b)));
            }
        };
        await(s.signOut());
        onEvent = nullptr;
        ASSERT_TRUE(using_);
        // The phase is still the old profile's ready until the use has torn it down: wait for the
        // use itself to end, then nothing runs on that could change what is checked below.
        ASSERT_TRUE(spinUntil([&] { return using_->has_value(); }, 60000));
        spinUntil([&] { return onlyLivePartsLeft(); });
        EXPECT_TRUE(readyWith(b));
        ASSERT_FALSE(phases.empty());
        EXPECT_EQ(phases.back(), (PhaseSeen{SessionPhase::ready, b.id}));
        // The sign-out would have ended by asking for a profile. As it was overtaken, that phase
        // must not appear, not even for a moment.
        for (const PhaseSeen& p : phases)
            EXPECT_NE(p.phase, SessionPhase::needsProfile);
        EXPECT_EQ(await(s.profiles().activeId()), b.id);
        expectPartsDisposedOnce(liveParts());
        s.dispose();
        await(s.finalWrites());
        spinUntil([&] { return undisposedParts().isEmpty(); });
        expectPartsDisposedOnce({});
        session.reset();
        // Part events of this round are dropped, so the next round counts just the parts of its
        // own session.
        events.clear();
    }
}

TEST_F(SessionTest, DeletingTheActiveProfileKeepsAProfileChosenMeanwhile)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    const Profile b = panelProfile(QStringLiteral("B"));
    const Profile c = panelProfile(QStringLiteral("C"));
    // Profile a is active and about to be deleted. Profile b is the one the session could move on
    // to by itself, and c is the one chosen while the deletion runs.
    Session& s = startWith({a, b, c});
    bool fired = false;
    std::shared_ptr<std::optional<Unit>> using_;
    onEvent = [&](const QString& event) {
        if (!fired && event == QLatin1String("delete:remove")) {
            fired = true;
            using_ = launch(untilDone(s.use(c)));
        }
    };
    await(s.deleteProfile(a.id));
    onEvent = nullptr;
    ASSERT_TRUE(using_);
    // Both have ended: nothing runs on that could still move the session elsewhere.
    ASSERT_TRUE(spinUntil([&] { return using_->has_value(); }, 60000));
    spinUntil([&] { return onlyLivePartsLeft(); });
    EXPECT_TRUE(readyWith(c));
    // The deletion must notice the newer choice: b is not even tried, so it appears in no phase.
    for (const PhaseSeen& p : phases)
        EXPECT_NE(p.profileId, b.id);
    const QList<Profile> left = await(s.profiles().all());
    EXPECT_EQ(left.size(), 2);
    for (const Profile& p : left)
        EXPECT_NE(p.id, a.id);
    expectPartsDisposedOnce(liveParts());
}

TEST_F(SessionTest, ViewerSwitchOverlappingAUse)
{
    // The overlap is tried both ways round: switchFirst tells which operation is waited for here
    // and which one the hook starts at the step.
    struct Case {
        const char* name;
        QString step;       // of the viewer switch, or of the use
        bool switchFirst;   // the switch runs and the use arrives at its step
    };
    const std::vector<Case> cases{
        {"use arrives while the switch writes the old user data", QStringLiteral("switch:flush"), true},
        {"use arrives while the switch loads the new user data", QStringLiteral("switch:load"), true},
        {"use arrives while the switch sets the viewer", QStringLiteral("switch:setActive"), true},
        {"switch arrives while the use loads its user data", QStringLiteral("use:userData"), false},
        {"switch arrives while the use signs in", QStringLiteral("use:authenticate"), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Profile a = panelProfile(QStringLiteral("A"));
        const Profile b = panelProfile(QStringLiteral("B"));
        Session& s = startWith({a, b}, true, path(QStringLiteral("case%1").arg(++n)));
        // The new viewer is stored before the hook is set, so its creation is not part of the
        // overlap.
        const auto kid = await(s.viewers().add(QStringLiteral("Kid"), true));
        ASSERT_TRUE(kid.has_value());
        bool fired = false;
        std::shared_ptr<std::optional<Unit>> second;
        onEvent = [&](const QString& event) {
            if (fired || event != c.step)
                return;
            fired = true;
            second = launch(untilDone(c.switchFirst ? s.use(b) : s.switchViewer(kid->id)));
        };
        if (c.switchFirst)
            await(s.switchViewer(kid->id));
        else
            await(s.use(b));
        onEvent = nullptr;
        ASSERT_TRUE(second);
        // Whatever ended last (both have ended), one user data is in use: the new viewer's for
        // the new profile.
        ASSERT_TRUE(spinUntil([&] { return second->has_value(); }, 60000));
        ASSERT_TRUE(readyWith(b));
        spinUntil([&] { return onlyLivePartsLeft(); });
        // Neither operation may undo the other: the viewer comes from the switch and the profile
        // from the use, whichever came last.
        EXPECT_EQ(s.viewers().activeId(), kid->id);
        ASSERT_NE(s.userDataOrNull(), nullptr);
        EXPECT_EQ(s.userData().scope(), kid->storageIdFor(b.id));
        expectPartsDisposedOnce(liveParts());
        // The names made minus the names disposed must leave exactly one user data. This catches
        // an extra one that the session no longer points to, which the pointer checks above cannot
        // see.
        EXPECT_EQ(count(QStringLiteral("made:userData")).size() - count(QStringLiteral("disposed:userData")).size(), 1);
        s.dispose();
        await(s.finalWrites());
        spinUntil([&] { return undisposedParts().isEmpty(); });
        expectPartsDisposedOnce({});
        session.reset();
        events.clear();
    }
}

TEST_F(SessionTest, DisposeDuringAViewerSwitchDisposesEachPartOnce)
{
    for (const QString& step : {QStringLiteral("switch:flush"), QStringLiteral("switch:load"), QStringLiteral("switch:turn")}) {
        SCOPED_TRACE(step.toStdString());
        const Profile a = panelProfile(QStringLiteral("A"));
        Session& s = startWith({a}, true, path(step.section(QLatin1Char(':'), 1)));
        const auto kid = await(s.viewers().add(QStringLiteral("Kid"), false));
        ASSERT_TRUE(kid.has_value());
        // Counts just the notifications sent once disposal has begun. The flag is set before the
        // call to dispose, so a signal sent from inside dispose would count as well.
        int emitted = 0;
        bool disposed = false;
        QObject::connect(&s, &Session::changed, [&] { emitted += disposed ? 1 : 0; });
        onEvent = [&](const QString& event) {
            if (!disposed && event == step) {
                disposed = true;
                s.dispose();
            }
        };
        // The switch must still come to an end after the dispose in its middle; if it waited on
        // for good, this line would not be passed.
        await(s.switchViewer(kid->id));
        onEvent = nullptr;
        ASSERT_TRUE(disposed);
        EXPECT_TRUE(s.waitForFinalWrites(kPatienceMs));
        ASSERT_TRUE(spinUntil([&] { return undisposedParts().isEmpty(); }));
        // The list of parts in use is empty: the old user data, one made by the switch and the
        // other parts must each have been disposed once, whichever of the two operations did it.
        expectPartsDisposedOnce({});
        EXPECT_EQ(emitted, 0);
        EXPECT_EQ(s.userDataOrNull(), nullptr);
        session.reset();
        events.clear();
    }
}

// ---- deleting profiles ----

TEST_F(SessionTest, DeletingAnotherProfileOnlyNotifies)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    const Profile b = panelProfile(QStringLiteral("B"));
    Session& s = startWith({a, b});
    // Both profiles get a file under downloads, each in a folder named by the file stem of the
    // identity. The deletion must take the first and leave the second.
    writeFile(QStringLiteral("downloads/") + LocalStore::fileStem(b.id) + QStringLiteral("/1001.mp4"), "film");
    writeFile(QStringLiteral("downloads/") + LocalStore::fileStem(a.id) + QStringLiteral("/1002.mp4"), "film");
    // Stands for a cached catalogue of the deleted profile, to check that its documents go too.
    ASSERT_TRUE(await(s.store()->write(DocumentCache::key(b.id, QStringLiteral("cat_live")), boost::json::array{})).isOk());
    QSignalSpy changed(&s, &Session::changed);
    const QStringList partsBefore = liveParts();

    await(s.deleteProfile(b.id));
    // One notification for the list of profiles, but no phase change and the same parts as before:
    // the connection in use is left alone.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(phases.empty());
    EXPECT_TRUE(readyWith(a));
    EXPECT_EQ(liveParts(), partsBefore);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("downloads/")) + LocalStore::fileStem(b.id)));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("downloads/")) + LocalStore::fileStem(a.id) + QStringLiteral("/1002.mp4")));
    EXPECT_FALSE(readDocument(DocumentCache::key(b.id, QStringLiteral("cat_live"))).has_value());
    EXPECT_EQ(await(s.profiles().all()).size(), 1);
    // The secret of the profile lives outside the store, so it is looked up on its own. A deletion
    // that missed it would leave a password behind.
    EXPECT_FALSE(lookUpKeychainItem(b.id).has_value());
}

TEST_F(SessionTest, DeletingTheActiveProfileMovesOnOrAsksForOne)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    const Profile b = panelProfile(QStringLiteral("B"));
    Session& s = startWith({a, b});
    await(s.deleteProfile(a.id));
    EXPECT_TRUE(readyWith(b));
    // No needsProfile in between: the session goes straight from the deleted profile to connecting
    // with the one that is left.
    EXPECT_EQ(phases, (std::vector<PhaseSeen>{{SessionPhase::connecting, b.id}, {SessionPhase::ready, b.id}}));

    phases.clear();
    await(s.deleteProfile(b.id));
    EXPECT_EQ(s.phase(), SessionPhase::needsProfile);
    EXPECT_FALSE(s.profile().has_value());
    EXPECT_FALSE(s.account().has_value());
    EXPECT_EQ(s.catalogOrNull(), nullptr);
    EXPECT_EQ(s.userDataOrNull(), nullptr);
    EXPECT_EQ(s.downloads(), nullptr);
    EXPECT_TRUE(s.hasVod());
    EXPECT_NE(s.viewersOrNull(), nullptr); // kept for the run
    EXPECT_TRUE(s.activeProfileVariant().isNull());
    EXPECT_EQ(phases, (std::vector<PhaseSeen>{{SessionPhase::needsProfile, QString()}}));
    EXPECT_TRUE(await(s.profiles().all()).isEmpty());
    // Both connections have ended by now, so the parts of both must have been disposed, with none
    // in use.
    expectPartsDisposedOnce({});
}

TEST_F(SessionTest, DeletingByAnOddIdentityNeverLeavesTheDownloadsFolder)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a});
    writeFile(QStringLiteral("downloads/other/1001.mp4"), "film");
    writeFile(QStringLiteral("keep.txt"), "kept");
    // Taken as a path below downloads, ".." is the test's folder, "." and "/" are downloads
    // itself, "../.." is the folder above the test's, and "downloads/../.." is the test's folder
    // again. The files and the data folder checked below lie in those places.
    for (const QString& id : {QStringLiteral(".."), QStringLiteral("."), QStringLiteral("../.."), QStringLiteral("/"),
                             QStringLiteral("downloads/../..")}) {
        SCOPED_TRACE(id.toStdString());
        await(s.deleteProfile(id));
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("downloads/other/1001.mp4"))));
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("keep.txt"))));
        EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("data"))));
        EXPECT_TRUE(readyWith(a));
    }
}

// ---- viewers, parental control, settings ----

TEST_F(SessionTest, SwitchingViewer)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a});
    const auto kid = await(s.viewers().add(QStringLiteral("Kid"), true));
    ASSERT_TRUE(kid.has_value());
    s.unlockParental();
    // The part's name tells one user data from another even if a new object were to reuse the old
    // address.
    const QString before = s.userData().property("tavrinPart").toString();
    QSignalSpy changed(&s, &Session::changed);

    // The active viewer: nothing happens, the unlock stays.
    await(s.switchViewer(s.viewers().activeId()));
    EXPECT_TRUE(s.parentalUnlocked());
    EXPECT_EQ(s.userData().property("tavrinPart").toString(), before);
    EXPECT_EQ(changed.count(), 0);

    // An unknown viewer: nothing either.
    await(s.switchViewer(QStringLiteral("nobody")));
    EXPECT_TRUE(s.parentalUnlocked());
    EXPECT_EQ(s.userData().property("tavrinPart").toString(), before);

    // The addresses are kept for comparison: a viewer switch replaces the user data but must leave
    // the catalogue and the downloads in place.
    CatalogRepository* catalog = s.catalogOrNull();
    DownloadManager* downloads = s.downloads();
    await(s.switchViewer(kid->id));
    // Switching to another viewer takes back the unlock, so it does not carry over to whoever
    // comes next.
    EXPECT_FALSE(s.parentalUnlocked());
    EXPECT_EQ(s.userData().scope(), kid->storageIdFor(a.id));
    EXPECT_NE(s.userData().property("tavrinPart").toString(), before);
    EXPECT_EQ(s.catalogOrNull(), catalog);
    EXPECT_EQ(s.downloads(), downloads);
    EXPECT_TRUE(phases.empty());
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(s.viewerVariant().toMap().value(QStringLiteral("id")).toString(), kid->id);

    // Locked categories of the new user data are re-announced.
    const int notified = int(changed.count());
    // The count is read right after the call without running the event loop, so the session has to
    // pass the change on directly, and once.
    s.userData().setCategoryLocked(MediaKind::live, QStringLiteral("3"), true);
    EXPECT_EQ(changed.count(), notified + 1);
}

// Whatever the screens ask while a viewer switch runs, and whenever the session announces the
// switch, a restricted viewer that is already the active one never sees its locked category.
TEST_F(SessionTest, ARestrictedViewerIsAnnouncedOnlyWithItsOwnLocks)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a});
    const QString adult = s.viewers().activeId();
    const auto kid = await(s.viewers().add(QStringLiteral("Kid"), true));
    ASSERT_TRUE(kid.has_value());
    // A category is hidden just while a PIN is set, so without this step the rest of the test
    // would have nothing to show.
    AppSettings withPin = s.settings();
    withPin.parental.pin = ParentalPin::create(QStringLiteral("1234"));
    await(s.updateSettings(withPin));
    // The lock has to be stored in the restricted viewer's own user data, so the test switches
    // there, locks category 5, and goes back.
    await(s.switchViewer(kid->id));
    s.userData().setCategoryLocked(MediaKind::live, QStringLiteral("5"), true);
    await(s.switchViewer(adult));
    // From here the category shows for the first viewer. This makes a mix of the new viewer with
    // the old locks or the old unlock visible as a wrong answer.
    s.unlockParental();
    ASSERT_FALSE(s.hidesCategory(MediaKind::live, QStringLiteral("5")));

    struct Seen {
        QString when;
        QString viewer;
        bool hidden;
    };
    std::vector<Seen> seen;
    // Asks the same question a screen would ask, at each traced step and at each announcement. The
    // active viewer is noted with the answer, because the right answer depends on who is active at
    // that moment.
    auto look = [&](const QString& when) {
        seen.push_back({when, s.viewers().activeId(), s.hidesCategory(MediaKind::live, QStringLiteral("5"))});
    };
    QObject::connect(&s, &Session::changed, &s, [&] { look(QStringLiteral("announced")); });
    onEvent = [&](const QString& event) { look(event); };
    await(s.switchViewer(kid->id));
    onEvent = nullptr;
    look(QStringLiteral("after"));

    int announced = 0;
    for (const Seen& k : seen) {
        if (k.when == QLatin1String("announced"))
            ++announced;
        // Samples taken while the first viewer is still active are not judged; from the moment the
        // restricted one is active, the category must be hidden.
        if (k.viewer == kid->id)
            EXPECT_TRUE(k.hidden) << k.when.toStdString();
    }
    EXPECT_GE(announced, 1);
    EXPECT_EQ(s.viewerVariant().toMap().value(QStringLiteral("id")).toString(), kid->id);
}

TEST_F(SessionTest, HidesCategory)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a});
    const auto kid = await(s.viewers().add(QStringLiteral("Kid"), true));
    const auto adult = await(s.viewers().add(QStringLiteral("Adult"), false));
    ASSERT_TRUE(kid && adult);
    AppSettings withPin = s.settings();
    withPin.parental.pin = ParentalPin::create(QStringLiteral("1234"));
    const AppSettings noPin = s.settings();

    // The rows follow one rule: a category is hidden when a PIN is set, the category is locked,
    // and either there is no unlock or the viewer is restricted.
    struct Row {
        const char* name;
        bool restricted;
        bool pin;
        bool unlocked;
        std::optional<QString> category;
        bool hidden;
    };
    const QString locked = QStringLiteral("5");
    const QString open = QStringLiteral("6");
    const std::vector<Row> rows{
        {"no PIN: a locked category shows", false, false, false, locked, false},
        {"no PIN, restricted viewer", true, false, false, locked, false},
        {"PIN, locked, not unlocked", false, true, false, locked, true},
        {"PIN, not locked", false, true, false, open, false},
        {"PIN, no category", false, true, false, std::nullopt, false},
        {"PIN, unlocked, unrestricted viewer", false, true, true, locked, false},
        {"PIN, unlocked, restricted viewer", true, true, true, locked, true},
        {"PIN, restricted viewer, not unlocked", true, true, false, locked, true},
        {"PIN, restricted viewer, open category", true, true, true, open, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The viewer is switched first, since the lock below goes into the user data of the active
        // viewer. The unlock comes last because a switch to another viewer would take it back.
        await(s.switchViewer(r.restricted ? kid->id : adult->id));
        await(s.updateSettings(r.pin ? withPin : noPin));
        s.userData().setCategoryLocked(MediaKind::movie, locked, true);
        if (r.unlocked)
            s.unlockParental();
        EXPECT_EQ(s.hidesCategory(MediaKind::movie, r.category), r.hidden);
        // The form used with names has no way to say "no category", so that row passes an empty
        // string and expects the same answer.
        EXPECT_EQ(s.hidesCategoryNamed(QStringLiteral("movie"), r.category.value_or(QString())), r.hidden);
        // Locks are per kind.
        EXPECT_FALSE(s.hidesCategory(MediaKind::live, r.category));
    }
}

TEST_F(SessionTest, SettingsAreAnnouncedBeforeTheyAreWritten)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a});
    AppSettings weekly = s.settings();
    weekly.refreshPolicy = RefreshPolicy::weekly;
    // Empty until the signal arrives, so a missing announcement can be told from one that came
    // before the write.
    std::optional<bool> storedWhenAnnounced;
    QObject::connect(&s, &Session::settingsChanged, [&] {
        const auto doc = readDocument(QStringLiteral("settings"));
        // A document that is not there yet counts as not stored, and so does one that still holds
        // the old policy.
        storedWhenAnnounced = doc && AppSettings::fromJson(*doc).refreshPolicy == RefreshPolicy::weekly;
    });
    await(s.updateSettings(weekly));
    ASSERT_TRUE(storedWhenAnnounced.has_value());
    EXPECT_FALSE(*storedWhenAnnounced);
    const auto doc = readDocument(QStringLiteral("settings"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(AppSettings::fromJson(*doc), weekly);
    // A week is 7 * 24 * 3600 * 1000 = 604'800'000 ms. The catalogue already in use must take over
    // the new policy without a reconnect.
    EXPECT_EQ(s.catalog().staleAfter(), std::chrono::milliseconds(604'800'000));
    EXPECT_EQ(s.settingsVariant().toMap().value(QStringLiteral("refresh_policy")).toString(), QStringLiteral("weekly"));

    // A write that fails is logged; the settings stay in force.
    AppSettings manual = weekly;
    manual.refreshPolicy = RefreshPolicy::manual;
    const QString file = path(QStringLiteral("data/")) + LocalStore::fileStem(QStringLiteral("settings")) + QStringLiteral(".json");
    // A folder with something in it takes the place of the settings file, so the next write cannot
    // put a file there.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/blocked")));
    log().clear();
    await(s.updateSettings(manual));
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("session"), QStringLiteral("could not save settings")));
    EXPECT_EQ(s.settings(), manual);
    // The manual policy has no age at which the catalogue goes stale, so the value is absent and
    // not zero.
    EXPECT_FALSE(s.catalog().staleAfter().has_value());
}

TEST_F(SessionTest, SettingsAreReadAtStart)
{
    // Two values that differ from the defaults, so the settings read from disk can be told from
    // those of a new session, which are checked before the start.
    AppSettings stored;
    stored.themeMode = AppThemeMode::light;
    stored.refreshPolicy = RefreshPolicy::manual;
    {
        auto opened = await(LocalStore::open(*clock, path()));
        ASSERT_TRUE(opened.isOk());
        ASSERT_TRUE(await(opened.value()->write(QStringLiteral("settings"), stored.toJson())).isOk());
    }
    Session& s = makeSession();
    EXPECT_EQ(s.settings(), AppSettings{});
    await(s.start());
    EXPECT_EQ(s.settings(), stored);
}

// ---- the end ----

TEST_F(SessionTest, SilentAfterDispose)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    const Profile b = panelProfile(QStringLiteral("B"));
    Session& s = startWith({a, b});
    // Fetched before the dispose, so that a late change can be made in the repository without
    // going through the session.
    ViewerRepository* viewers = s.viewersOrNull();
    int emitted = 0;
    // The signals have the same signature, so one list can hold their addresses and one counter
    // serves them all.
    for (auto signal : {&Session::changed, &Session::phaseChanged, &Session::failureChanged, &Session::activeProfileChanged,
                        &Session::viewerChanged, &Session::settingsChanged, &Session::parentalUnlockedChanged,
                        &Session::partsChanged})
        QObject::connect(&s, signal, [&] { ++emitted; });
    s.dispose();
    EXPECT_TRUE(s.isDisposed());
    s.unlockParental();
    AppSettings other = s.settings();
    other.easyInterface = true;
    await(s.updateSettings(other));
    await(s.use(b));
    await(s.reconnect());
    await(s.signOut());
    await(s.switchViewer(QString()));
    ASSERT_NE(viewers, nullptr);
    // The repository may still announce its own change; the session must no longer pass it on. The
    // work is not waited for, so the loop below gives it time to run.
    fire(viewers->add(QStringLiteral("Late"), false));
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(emitted, 0);
    // Dispose leaves the last phase standing, and neither the sign-out nor the other calls after
    // it move it.
    EXPECT_EQ(s.phase(), SessionPhase::ready);
    EXPECT_FALSE(s.parentalUnlocked());
}

TEST_F(SessionTest, DisposeDuringAUseStopsIt)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a}, false);
    int emitted = 0;
    bool disposed = false;
    // The connecting notification comes before the dispose and is not counted; anything from the
    // dispose on is.
    QObject::connect(&s, &Session::changed, [&] { emitted += disposed ? 1 : 0; });
    onEvent = [&](const QString& event) {
        if (!disposed && event == QLatin1String("use:authenticate")) {
            disposed = true;
            s.dispose();
        }
    };
    await(s.use(a));
    EXPECT_TRUE(disposed);
    // The use ends without a result: neither ready nor failed is announced, so the phase stays as
    // it was at the dispose. Its client is still closed, and just once.
    EXPECT_EQ(s.phase(), SessionPhase::connecting);
    EXPECT_EQ(emitted, 0);
    EXPECT_EQ(closes.value(clientsMade.last()), 1);
}

// The resume point written as the player closes, right before the program ends, is on disk
// once the session's dispose has had its bounded wait.
TEST_F(SessionTest, QuitWritesTheLastUserData)
{
    const Profile a = panelProfile(QStringLiteral("A"));
    Session& s = startWith({a});
    // The document's key is built from the scope of the user data, taken while the session still
    // has one: after the dispose the part is gone.
    const QString key = QStringLiteral("p_") + s.userData().scope() + QStringLiteral("_userdata");
    s.userData().saveResume(QStringLiteral("movie:1001"), QStringLiteral("A Film"), 125s, 5400s);
    // Nothing moves the clock: the pending save would never come on its own.
    s.dispose();
    // Blocks for a bounded time, as a quitting program has to; the result tells whether the writes
    // ended within it.
    EXPECT_TRUE(s.waitForFinalWrites(kPatienceMs));
    const QString file = path(QStringLiteral("data/")) + LocalStore::fileStem(key) + QStringLiteral(".json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << file.toStdString();
    const auto plain = gzipDecompress(f.readAll());
    ASSERT_TRUE(plain.has_value());
    // The decompressed text is searched for the item's identity, which is enough to show that the
    // pending save was written.
    EXPECT_TRUE(plain->contains("movie:1001"));
}

TEST_F(SessionTest, QmlSeesNullWhereAPartIsMissing)
{
    Session& s = makeSession();
    log().clear();
    // The session has not been started, so none of the parts exist. The objects for QML answer
    // null and leave a warning in the log, where the C++ accessors would throw.
    EXPECT_EQ(s.catalogObject(), nullptr);
    EXPECT_EQ(s.userDataObject(), nullptr);
    EXPECT_EQ(s.viewersObject(), nullptr);
    EXPECT_EQ(s.downloadsObject(), nullptr);
    EXPECT_TRUE(logged(LogLevel::warn, QStringLiteral("session"), QString::fromLatin1(Session::noActiveProfile)));
    EXPECT_TRUE(s.failureVariant().isNull());
    EXPECT_TRUE(s.activeProfileVariant().isNull());
    EXPECT_EQ(s.property("phase").toInt(), int(SessionPhase::starting));
    // A name that is no known kind hides nothing and does not throw.
    EXPECT_FALSE(s.hidesCategoryNamed(QStringLiteral("nonsense"), QStringLiteral("1")));

    const Profile a = panelProfile(QStringLiteral("A"));
    await(s.start());
    ASSERT_TRUE(await(s.profiles().save(a)).isOk());
    await(s.use(a));
    const QVariantMap shown = s.activeProfileVariant().toMap();
    EXPECT_EQ(shown.value(QStringLiteral("id")).toString(), a.id);
    // Goes through the values of the map and not just a password key, so the secret cannot slip
    // into QML under another name.
    for (const QVariant& v : shown)
        EXPECT_FALSE(v.toString().contains(kPassword));
    EXPECT_NE(s.catalogObject(), nullptr);
}
