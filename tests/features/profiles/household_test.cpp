// The profiles page and the viewers page on a real session over a temporary store, against the
// test panel and the Secret Service of the test environment.
#include "async_test.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "data/repo/viewer_repository.h"
#include "data/store/local_store.h"
#include "features/profiles/profiles_state.h"
#include "features/profiles/viewers_state.h"
#include "features/settings/parental_gate.h"
#include "keyring_session.h"
#include "l10n/app_text.h"
#include "manual_clock.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Drives the states behind the profiles page and the viewers page and checks their rows, their
// switches and deletions, and when the PIN is asked for. HouseholdTest builds clock, panel,
// session and gate in that order; ViewersTest adds two saved profiles and the viewers state on
// top. A call expected to raise the PIN dialog is started with launch(), answered with answerPin()
// and collected with settle(), because awaiting it directly would block before the test could
// answer. Where no dialog is expected, the tests await the call, which also shows that nothing was
// asked.
const QString kPassword = QStringLiteral("pw-household-31");
const QString kPin = QStringLiteral("8642");

class HouseholdTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // Milliseconds times 1000 give the clock its start in microseconds: 5 ms becomes 5000.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        panel = std::make_unique<TestPanel>(PanelOptions{.user = QStringLiteral("u"), .password = kPassword, .live = 6, .movies = 2, .series = 1});
        // Profiles take their address from the panel, so a panel that does not listen ends the
        // set-up here.
        ASSERT_TRUE(panel->listen());
        SessionOptions options;
        options.clock = clock.get();
        options.appSupportFolder = path();
        session = std::make_unique<Session>(options);
        await(session->start());
        gate = std::make_unique<ParentalGate>(session.get(), text, *clock);
    }
    void TearDown() override
    {
        // Removal goes through the session's repository, so it has to come before dispose().
        // Profiles live on in more than the temporary folder when their passwords reach the Secret
        // Service.
        for (const QString& id : ids)
            await(session->profiles().remove(id));
        session->dispose();
    }

    // Builds a profile that fits the panel's account but does not save it. The id is noted for
    // TearDown at once, so a test that stops early still gets its profiles removed. Different
    // creation times give the profiles a definite age order.
    Profile profile(const QString& name, qint64 createdMs)
    {
        Profile p;
        p.id = freshProfileId();
        ids << p.id;
        p.name = name;
        p.baseUrl = QUrl(panel->baseUrl());
        p.username = QStringLiteral("u");
        p.password = kPassword;
        p.createdAt = LocalDateTime::fromEpochMs(createdMs);
        return p;
    }

    // Changes a copy of the current settings and writes it back whole, so settings other than
    // these two keep their values.
    void setPin(bool lockSettings)
    {
        AppSettings s = session->settings();
        s.parental.pin = ParentalPin::create(kPin);
        s.parental.lockSettings = lockSettings;
        await(session->updateSettings(s));
    }

    // Answers the PIN dialog once it shows.
    void answerPin(const std::optional<QString>& pin)
    {
        // Waiting first matters: a PIN submitted before the dialog is up would answer no question.
        // A wrong PIN leaves the dialog open, so the caller then has to cancel or submit again.
        ASSERT_TRUE(spinUntil([&] { return gate->asking(); }, "the PIN dialog"));
        if (pin)
            gate->submit(*pin);
        else
            gate->cancel();
    }

    // Waits for the result of a launched call. If none comes, the expectation fails and a default
    // value is returned, false for bool, instead of reading an empty slot.
    template <class T> T settle(std::shared_ptr<std::optional<T>> slot)
    {
        EXPECT_TRUE(spinUntil([&] { return slot->has_value(); }));
        return slot->value_or(T{});
    }

    // Members are destroyed in reverse order, so the gate goes before the session it points to,
    // and the session before its clock.
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
    AppText text;
    std::unique_ptr<ParentalGate> gate;
    QStringList ids;
};

TEST_F(HouseholdTest, ProfileCardsFollowTheRepositoryAndTheSessionAndSwitchBackToTheRoot)
{
    Profile a = profile(QStringLiteral("Alpha"), 1000), b = profile(QStringLiteral("Beta"), 2000);
    // A playlist by address has no user name, so its line below ends with the separator and
    // nothing after it. The scheme is dropped, while port and path stay.
    Profile m;
    m.id = freshProfileId();
    ids << m.id;
    m.name = QStringLiteral("List");
    m.kind = PlaylistKind::m3u;
    m.baseUrl = QUrl(QStringLiteral("https://lists.example:8443/tv/list.m3u"));
    m.createdAt = LocalDateTime::fromEpochMs(3000);
    for (const Profile& p : {a, b, m})
        ASSERT_TRUE(await(session->profiles().save(p)).isOk());
    await(session->use(a));

    ProfilesState state(session.get(), gate.get());
    QAbstractItemModelTester tester(state.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Constructing the state loads nothing; rows are there only after reload().
    EXPECT_FALSE(state.loaded());
    await(state.reload());
    ASSERT_EQ(state.model()->rowCount(), 3);
    auto cell = [&](int row, int role) { return state.model()->data(state.model()->index(row), role); };
    const QString host = QUrl(panel->baseUrl()).host() + QLatin1Char(':') + QString::number(panel->port());
    EXPECT_EQ(cell(0, ProfilesModel::NameRole).toString(), QStringLiteral("Alpha")) << "the repository's order";
    EXPECT_EQ(cell(0, ProfilesModel::LineRole).toString(), host + QStringLiteral(" · u"));
    EXPECT_TRUE(cell(0, ProfilesModel::ActiveRole).toBool());
    EXPECT_EQ(cell(2, ProfilesModel::LineRole).toString(), QStringLiteral("lists.example:8443/tv/list.m3u · "));

    EXPECT_FALSE(await(state.switchTo(a.id))) << "tapping the active profile does nothing";
    // The spies start after the refused switch, so the single backToRoot counted below belongs to
    // the switch to the second profile.
    QSignalSpy back(&state, &ProfilesState::backToRoot);
    QSignalSpy rows(state.model(), &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(await(state.switchTo(b.id)));
    EXPECT_EQ(back.count(), 1);
    EXPECT_EQ(session->profile()->id, b.id);
    EXPECT_FALSE(cell(0, ProfilesModel::ActiveRole).toBool());
    EXPECT_TRUE(cell(1, ProfilesModel::ActiveRole).toBool());
    // At least one signal is enough, as the model may report the old and the new active row
    // together or apart.
    EXPECT_GE(rows.count(), 1) << "the mark moves without a reset";
}

TEST_F(HouseholdTest, WhileSettingsAreLockedSwitchEditAndRemoveAskForThePinFirst)
{
    Profile a = profile(QStringLiteral("Alpha"), 1000), b = profile(QStringLiteral("Beta"), 2000);
    ASSERT_TRUE(await(session->profiles().save(a)).isOk());
    ASSERT_TRUE(await(session->profiles().save(b)).isOk());
    await(session->use(a));
    setPin(true);
    await(session->switchViewer(QString())); // nothing unlocked

    ProfilesState state(session.get(), gate.get());
    await(state.reload());

    auto edit = launch(state.mayEdit(a.id));
    answerPin(std::nullopt);
    EXPECT_FALSE(settle(edit));
    auto removing = launch(state.mayRemove(b.id));
    // A wrong PIN does not settle the question: the removal gets its refusal only from the cancel
    // that follows.
    answerPin(QStringLiteral("0000"));
    EXPECT_TRUE(gate->wrong());
    gate->cancel();
    EXPECT_FALSE(settle(removing));
    auto switching = launch(state.switchTo(b.id));
    answerPin(std::nullopt);
    EXPECT_FALSE(settle(switching));
    // Guards against a switch that is refused in its result but carried out all the same.
    EXPECT_EQ(session->profile()->id, a.id);

    auto again = launch(state.switchTo(b.id));
    answerPin(kPin);
    EXPECT_TRUE(settle(again));
    EXPECT_EQ(session->profile()->id, b.id);

    // Without "lock settings" nothing is asked.
    AppSettings s = session->settings();
    s.parental.lockSettings = false;
    await(session->updateSettings(s));
    // An unlock left over from the right PIN would let mayEdit through as well. Switching the
    // viewer locks again, so the answer comes from the changed setting alone.
    await(session->switchViewer(QString()));
    EXPECT_TRUE(await(state.mayEdit(a.id)));
    EXPECT_FALSE(gate->asking());
}

TEST_F(HouseholdTest, WhileSettingsAreLockedAddingAPlaylistAsksForThePinOnce)
{
    Profile a = profile(QStringLiteral("Alpha"), 1000);
    ASSERT_TRUE(await(session->profiles().save(a)).isOk());
    await(session->use(a));
    setPin(true);

    ProfilesState state(session.get(), gate.get());
    await(state.reload());
    QSignalSpy added(&state, &ProfilesState::addAllowed);
    state.askAdd();
    answerPin(std::nullopt);
    // The condition never holds, so this just runs the event loop for 50 ms and gives a wrongly
    // sent signal time to arrive.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(added.count(), 0) << "no form without the PIN";

    // A held Enter presses twice while the PIN is asked for: one form.
    state.askAdd();
    state.askAdd();
    answerPin(kPin);
    EXPECT_TRUE(spinUntil([&] { return added.count() >= 1; }));
    // The wait above ends at the first signal; this extra time lets a second one show up before
    // the exact count is checked.
    spinUntil([] { return false; }, 50);
    EXPECT_EQ(added.count(), 1);
}

TEST_F(HouseholdTest, RemovingTheLastProfileLeavesTheEmptyPageAndTheSessionAtTheFirstRunForm)
{
    Profile a = profile(QStringLiteral("Alpha"), 1000);
    ASSERT_TRUE(await(session->profiles().save(a)).isOk());
    await(session->use(a));
    ProfilesState state(session.get(), gate.get());
    await(state.reload());
    EXPECT_FALSE(state.empty());
    // No PIN is set here, so the permission comes without a dialog. mayRemove() only answers
    // whether removal is allowed; remove() does it.
    EXPECT_TRUE(await(state.mayRemove(a.id)));
    await(state.remove(a.id));
    EXPECT_TRUE(state.loaded());
    EXPECT_TRUE(state.empty());
    EXPECT_EQ(session->phase(), SessionPhase::needsProfile);
}

// Adds the viewers state over a session that is ready on the first of two profiles. The second
// profile is there for tests that follow one viewer's data across profiles.
class ViewersTest : public HouseholdTest {
protected:
    void SetUp() override
    {
        HouseholdTest::SetUp();
        active = profile(QStringLiteral("Home"), 1000);
        ASSERT_TRUE(await(session->profiles().save(active)).isOk());
        other = profile(QStringLiteral("Cabin"), 2000);
        ASSERT_TRUE(await(session->profiles().save(other)).isOk());
        await(session->use(active));
        ASSERT_EQ(session->phase(), SessionPhase::ready);
        state = std::make_unique<ViewersState>(session.get(), gate.get(), text);
        tester = std::make_unique<QAbstractItemModelTester>(state->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    void TearDown() override
    {
        // The tester watches the state's model, and the state uses session and gate, so they are
        // torn down in that order.
        tester.reset();
        state.reset();
        HouseholdTest::TearDown();
    }

    // Adds a viewer through the dialog, where no id means a new viewer and an empty id means the
    // default one. It awaits both steps, so it suits only a moment when no PIN question comes up.
    // The new viewer is found by being last in the list.
    QString addViewer(const QString& name, bool restricted)
    {
        EXPECT_TRUE(await(state->openDialog(std::nullopt)));
        EXPECT_TRUE(await(state->save(name, restricted)));
        return session->viewers().viewers().last().id;
    }
    QVariant cell(int row, int role) const { return state->model()->data(state->model()->index(row), role); }

    Profile active, other;
    std::unique_ptr<ViewersState> state;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(ViewersTest, TheAddRowShowsBelowEightViewers)
{
    EXPECT_EQ(state->model()->rowCount(), 1);
    EXPECT_EQ(cell(0, ViewersModel::LabelRole).toString(), text.call(QStringLiteral("viewers.defaultName")));
    // The default viewer already takes one row, so the six added here, v1 to v6, make seven.
    for (int i = 1; i < 7; ++i)
        addViewer(QStringLiteral("v%1").arg(i), false);
    EXPECT_EQ(state->model()->rowCount(), 7);
    EXPECT_TRUE(state->canAdd());
    const QString eighth = addViewer(QStringLiteral("  last  "), false);
    EXPECT_EQ(session->viewers().viewers().last().name, QStringLiteral("last"));
    EXPECT_EQ(state->model()->rowCount(), 8);
    EXPECT_FALSE(state->canAdd());
    // The full list refuses only a new viewer; opening an existing one for editing, as below,
    // still works.
    EXPECT_FALSE(await(state->openDialog(std::nullopt)));

    ASSERT_TRUE(await(state->openDialog(eighth)));
    EXPECT_TRUE(state->dialogCanDelete());
    await(state->removeEdited());
    EXPECT_EQ(state->model()->rowCount(), 7);
    EXPECT_TRUE(state->canAdd());
}

TEST_F(ViewersTest, TheDialogKeepsTheNamelessDefaultViewerNamelessAndIgnoresBlankNames)
{
    ASSERT_TRUE(await(state->openDialog(QString())));
    EXPECT_FALSE(state->dialogCanDelete()) << "the default viewer cannot be deleted";
    EXPECT_EQ(state->dialogName(), text.call(QStringLiteral("viewers.defaultName")));
    EXPECT_FALSE(await(state->save(QStringLiteral("   "), true)));
    EXPECT_TRUE(state->dialogOpen()) << "a name of blanks keeps the dialog open";
    // Saves the default name just as the dialog filled it in. Storing it as a real name would
    // freeze it in one language, so it must stay empty while the restriction is still saved.
    EXPECT_TRUE(await(state->save(state->dialogName(), true)));
    const Viewer stored = session->viewers().viewers().first();
    EXPECT_TRUE(stored.name.isEmpty()) << stored.name.toStdString();
    EXPECT_TRUE(stored.restricted);
    // With no name stored, the row follows the language at once.
    text.setCode(QStringLiteral("de"));
    EXPECT_EQ(cell(0, ViewersModel::LabelRole).toString(), text.call(QStringLiteral("viewers.defaultName")));

    ASSERT_TRUE(await(state->openDialog(QString())));
    EXPECT_TRUE(await(state->save(QStringLiteral("Dad"), false)));
    EXPECT_EQ(session->viewers().viewers().first().name, QStringLiteral("Dad"));
}

TEST_F(ViewersTest, DeletingTheActiveViewerHandsOverToTheDefaultAndTakesItsUserDataInEveryProfile)
{
    // The viewer gets one locked category in each profile, which leaves two separate user data
    // documents to be deleted later.
    const QString kid = addViewer(QStringLiteral("Kid"), false);
    EXPECT_TRUE(await(state->switchTo(kid)));
    ASSERT_EQ(session->viewers().active().id, kid);
    session->userData().setCategoryLocked(MediaKind::live, QStringLiteral("1"), true);
    await(session->use(other)); // the same viewer in the other profile
    session->userData().setCategoryLocked(MediaKind::live, QStringLiteral("2"), true);
    await(session->use(active));
    ASSERT_EQ(session->viewers().active().id, kid);
    // A copy, because the storage keys are still worked out from this viewer after it has been
    // deleted.
    const Viewer kidViewer = session->viewers().active();
    auto store = session->store();
    // Both documents must exist before the deletion, or finding them absent afterwards would prove
    // nothing.
    for (const Profile& p : {active, other})
        EXPECT_TRUE(await(store->read(DocumentCache::key(kidViewer.storageIdFor(p.id), QStringLiteral("userdata")))).has_value());

    ASSERT_TRUE(await(state->openDialog(kid)));
    await(state->removeEdited());
    EXPECT_EQ(session->viewers().active().id, QString());
    EXPECT_EQ(state->model()->rowCount(), 1);
    EXPECT_TRUE(cell(0, ViewersModel::ActiveRole).toBool());
    // The two locks belonged to the deleted viewer; a count above zero would mean its data was
    // still in use after the handover.
    EXPECT_EQ(session->userData().lockedCategoryCount(), 0) << "the default viewer's own data";
    for (const Profile& p : {active, other})
        EXPECT_FALSE(await(store->read(DocumentCache::key(kidViewer.storageIdFor(p.id), QStringLiteral("userdata")))).has_value());
}

TEST_F(ViewersTest, WithAPinARestrictedViewerIsNotLeftAndNoViewerEditedWithoutIt)
{
    // Added before the PIN is set, since addViewer() cannot answer a dialog.
    const QString kid = addViewer(QStringLiteral("Kid"), true);
    // Settings stay unlocked, so the questions below come from the rules for viewers and not from
    // the settings lock.
    setPin(false);
    EXPECT_TRUE(await(state->switchTo(kid))) << "going into a restricted viewer asks nothing";
    EXPECT_FALSE(gate->asking());

    auto leaving = launch(state->switchTo(QString()));
    answerPin(std::nullopt);
    EXPECT_FALSE(settle(leaving));
    EXPECT_EQ(session->viewers().active().id, kid);

    // The refusal must also leave the dialog closed, not just return false.
    auto editing = launch(state->openDialog(kid));
    answerPin(std::nullopt);
    EXPECT_FALSE(settle(editing));
    EXPECT_FALSE(state->dialogOpen());

    auto withPin = launch(state->switchTo(QString()));
    answerPin(kPin);
    EXPECT_TRUE(settle(withPin));
    EXPECT_EQ(session->viewers().active().id, QString());
    EXPECT_FALSE(session->parentalUnlocked()) << "a viewer switch locks again";

    // The right PIN was given a moment ago, but the switch locked the session again, so editing
    // asks anew. Were it still unlocked, answerPin() would wait for a dialog that never shows.
    auto editDefault = launch(state->openDialog(QString()));
    answerPin(kPin);
    EXPECT_TRUE(settle(editDefault));
    state->cancelDialog();
}

} // namespace
