// The parental page and the locked-categories page on a real session against the test panel.
#include "async_test.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "data/repo/viewer_repository.h"
#include "data/store/local_store.h"
#include "features/settings/parental_gate.h"
#include "features/settings/parental_state.h"
#include "keyring_session.h"
#include "l10n/app_text.h"
#include "manual_clock.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// A well-formed PIN. The tests also enter 13578, which differs only in the last digit, so that it
// can be refused for nothing but the mismatch.
const QString kPin = QStringLiteral("13579");

// Each test gets its own panel, a session in a temporary folder, one saved profile in use, and the
// gate and page state on top. These objects hold plain pointers to one another, so the order of
// the fields matters: they are destroyed from the last to the first, which keeps the clock alive
// longer than the session that was given its address.
class ParentalStateTest : public TempDirTest {
protected:
    // The steps build on each other. The panel has to listen before its address can go into the
    // profile, the session has to be started before the profile is saved and used, and the gate
    // and page state come last because they take the finished session.
    void SetUp() override
    {
        // The clock counts microseconds, so the current milliseconds are multiplied by 1000. It
        // starts at the real time and from then on the tests move it themselves.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        // The name and password are the same ones the profile gets below; change them in both
        // places together.
        panel = std::make_unique<TestPanel>(PanelOptions{.user = QStringLiteral("u"), .password = QStringLiteral("pw-par-1"), .live = 6, .movies = 2, .series = 1});
        ASSERT_TRUE(panel->listen());
        SessionOptions options;
        options.clock = clock.get();
        options.appSupportFolder = path();
        session = std::make_unique<Session>(options);
        await(session->start());
        p.id = freshProfileId();
        p.name = QStringLiteral("Home");
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = QStringLiteral("u");
        p.password = QStringLiteral("pw-par-1");
        p.createdAt = LocalDateTime::now(*clock);
        ASSERT_TRUE(await(session->profiles().save(p)).isOk());
        await(session->use(p));
        // Stops here if the profile could not be brought into use, rather than letting each test
        // fail later on a session that is not ready.
        ASSERT_EQ(session->phase(), SessionPhase::ready);
        gate = std::make_unique<ParentalGate>(session.get(), text, *clock);
        state = std::make_unique<ParentalState>(session.get(), gate.get(), text);
    }
    // The page state goes first because it points at the session and the gate. The profile is
    // removed while the session can still do the work, and only then is the session disposed.
    void TearDown() override
    {
        state.reset();
        await(session->profiles().remove(p.id));
        session->dispose();
    }

    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
    Profile p;
    AppText text;
    std::unique_ptr<ParentalGate> gate;
    std::unique_ptr<ParentalState> state;
};

TEST_F(ParentalStateTest, SettingChangingAndRemovingThePin)
{
    EXPECT_FALSE(state->hasPin());
    EXPECT_EQ(state->setPinKey(), QStringLiteral("parental.setPin"));
    EXPECT_FALSE(state->lockFlaggedEnabled());
    EXPECT_TRUE(await(state->beginSetPin())) << "no PIN: nothing is asked";
    // Both entries agree, so the length is the only reason left for refusing them. A refusal keeps
    // the form open and puts the reason in newPinError().
    EXPECT_FALSE(await(state->submitNewPin(QStringLiteral("123"), QStringLiteral("123"))));
    EXPECT_EQ(state->newPinError(), text.call(QStringLiteral("parental.pinFormat")));
    EXPECT_TRUE(state->newPinOpen());
    // Typing again clears the message, so the next error checked is known to come from the next
    // submit.
    state->newPinEdited();
    EXPECT_TRUE(state->newPinError().isEmpty());
    EXPECT_FALSE(await(state->submitNewPin(kPin, QStringLiteral("13578"))));
    EXPECT_EQ(state->newPinError(), text.call(QStringLiteral("parental.pinMismatch")));
    EXPECT_TRUE(await(state->submitNewPin(kPin, kPin)));
    EXPECT_FALSE(state->newPinOpen());
    ASSERT_TRUE(state->hasPin());
    EXPECT_TRUE(session->settings().parental.pin->matches(kPin));
    // Setting a PIN leaves the session unlocked. The change further down relies on this when it
    // expects no question from the gate.
    EXPECT_TRUE(session->parentalUnlocked());
    EXPECT_EQ(state->setPinKey(), QStringLiteral("parental.changePin"));
    // Turned on so that the last check can tell whether a changed PIN keeps the other parental
    // settings or resets them.
    await(state->setLockSettings(true));
    EXPECT_TRUE(session->settings().parental.lockSettings);

    // Changing while unlocked asks no old PIN; the same PIN again gets a new salt.
    const ParentalPin before = *session->settings().parental.pin;
    EXPECT_TRUE(await(state->beginSetPin()));
    EXPECT_FALSE(gate->asking());
    EXPECT_TRUE(await(state->submitNewPin(kPin, kPin)));
    // The PIN is the same both times, so a different salt is what shows that a new one was really
    // created.
    EXPECT_NE(session->settings().parental.pin->salt, before.salt);
    EXPECT_TRUE(session->settings().parental.lockSettings) << "the switches keep their values";
}

// Locks belong to a viewer while the PIN and its switches belong to the settings. The test gives
// two viewers different locks, removes the PIN under one of them and then looks at both.
TEST_F(ParentalStateTest, RemovingThePinClearsTheSwitchesAndOnlyTheActiveViewersLocks)
{
    const auto other = await(session->viewers().add(QStringLiteral("Other"), false));
    ASSERT_TRUE(other);
    await(session->switchViewer(other->id));
    session->userData().setCategoryLocked(MediaKind::live, QStringLiteral("7"), true);
    await(session->switchViewer(QString()));
    // With the lock made under the other viewer there are three in all, so a count of 2 shows that
    // lockedCount() covers the active viewer alone.
    session->userData().setCategoryLocked(MediaKind::live, QStringLiteral("1"), true);
    session->userData().setCategoryLocked(MediaKind::movie, QStringLiteral("2"), true);
    EXPECT_EQ(state->lockedCount(), 2);

    // The PIN is written straight into the settings. Going through submitNewPin() would leave the
    // session unlocked, and then removePin() would have no reason to ask.
    AppSettings s = session->settings();
    s.parental = ParentalControls{ParentalPin::create(kPin), true, true};
    await(session->updateSettings(s));

    // Started without waiting for its end, because removePin() cannot finish until the PIN is
    // submitted below. Awaiting it here would never get that far.
    auto removing = launch(state->removePin());
    ASSERT_TRUE(spinUntil([&] { return gate->asking(); }, "the PIN dialog"));
    gate->submit(kPin);
    ASSERT_TRUE(spinUntil([&] { return removing->has_value(); }));
    // The first star reaches the optional that the finished task fills, the second its result.
    EXPECT_TRUE(**removing);
    EXPECT_FALSE(state->hasPin());
    EXPECT_FALSE(session->settings().parental.lockFlagged);
    EXPECT_FALSE(session->settings().parental.lockSettings);
    EXPECT_EQ(state->lockedCount(), 0);

    // Locks are read for the active viewer, so the other one has to be made active before its lock
    // can be checked.
    await(session->switchViewer(other->id));
    EXPECT_TRUE(session->userData().isCategoryLocked(MediaKind::live, QStringLiteral("7"))) << "another viewer's locks stay";
}

TEST_F(ParentalStateTest, LockedCategoriesListTheThreeKindsAndShowAFailedKindWithARetry)
{
    // Only the film categories fail; the live and series calls still answer, so the list has to
    // hold good rows and a failed one side by side.
    panel->setFault(PanelFault::malformedJson, QStringLiteral("get_vod_categories"));
    LockedCategoriesModel model(session.get(), text);
    // Checks the model's indexes and signals at every change from here on and aborts at the first
    // inconsistency.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(model.loading());
    // The client retries a malformed answer after a pause on the test's clock: move it to each
    // pause in turn until the load has ended.
    auto loading = launch([](LockedCategoriesModel* m) -> QCoro::Task<bool> {
        // The model comes in as a parameter and not as a capture: parameters are copied into the
        // coroutine's frame, while captures would be gone with the temporary lambda as soon as the
        // load first suspends.
        co_await m->load();
        co_return true;
    }(&model));
    QElapsedTimer waited;
    waited.start();
    while (!loading->has_value() && waited.elapsed() < kPatienceMs) {
        spinUntil([&] { return loading->has_value(); }, 50);
        // The network runs in real time and the pauses on the test's clock, so each round first
        // waits 50 ms for an answer. Timers more than 5 seconds away are left alone, and one
        // already due would give a negative distance, which is raised to 0.
        if (!loading->has_value() && clock->pendingTimers() > 0 && clock->nextDueInMs() <= 5'000)
            clock->advance(std::max<qint64>(clock->nextDueInMs(), 0));
    }
    ASSERT_TRUE(loading->has_value());
    EXPECT_FALSE(model.loading());
    EXPECT_TRUE(model.hasFailure());

    // Turns each row into "type:kind", in model order. Type 1 is a category and type 2 a kind that
    // failed to load, so 2:movie becomes 1:movie after the retry.
    auto rowsOf = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) {
            const auto type = model.data(model.index(r), LockedCategoriesModel::RowTypeRole).toInt();
            out << QString::number(type) + QLatin1Char(':') + model.data(model.index(r), LockedCategoriesModel::KindRole).toString();
        }
        return out;
    };
    QStringList rows = rowsOf();
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), QStringLiteral("0:live"));
    EXPECT_TRUE(rows.contains(QStringLiteral("2:movie"))) << rows.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("1:series")));

    panel->clearFaults();
    await(model.retry());
    EXPECT_FALSE(model.hasFailure());
    rows = rowsOf();
    EXPECT_FALSE(rows.contains(QStringLiteral("2:movie")));
    EXPECT_TRUE(rows.contains(QStringLiteral("1:movie")));

    // Ticking a box locks that category for the active viewer.
    int firstCategory = rows.indexOf(QStringLiteral("1:live"));
    // indexOf() gives -1 when nothing is found. Otherwise the position is also the model row,
    // since rowsOf() writes one string per row.
    ASSERT_GE(firstCategory, 0);
    const QString id = model.data(model.index(firstCategory), LockedCategoriesModel::CategoryIdRole).toString();
    model.setLocked(firstCategory, true);
    EXPECT_TRUE(session->userData().isCategoryLocked(MediaKind::live, id));
    EXPECT_TRUE(model.data(model.index(firstCategory), LockedCategoriesModel::LockedRole).toBool());

    // A search that matches nothing leaves no rows.
    model.setSearch(QStringLiteral("  no such category  "));
    EXPECT_EQ(model.rowCount(), 0);
    model.setSearch(QString());
    // Clearing the search brings back the same rows in the same order, so the lock made above has
    // not moved anything.
    EXPECT_EQ(rowsOf(), rows);
}

} // namespace
