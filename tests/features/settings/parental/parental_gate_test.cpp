// The parental PIN gate on a real session over a temporary store, with the manual clock for the
// waits after wrong PINs.
#include "async_test.h"
#include "features/settings/parental_gate.h"
#include "l10n/app_text.h"
#include "manual_clock.h"
#include "state/session.h"
#include "temp_dir.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Checks when the gate asks for the PIN, how it answers, and how wrong PINs lead to growing waits.
// A test starts a question with ask(), lets the event loop run, then drives the dialog by submit()
// or cancel() and reads the answer from the shared slot. The count of misses is kept in the
// session's settings and not in the gate, so it outlasts a dialog, a gate and a restart. Time
// moves only through the manual clock.
const QString kPin = QStringLiteral("2468");

class ParentalGateTest : public TempDirTest {
protected:
    void SetUp() override { fresh(QStringLiteral("main")); }
    void TearDown() override { session->dispose(); }

    // A new session over a store of its own, and a gate on it.
    void fresh(const QString& folder)
    {
        // The old session is disposed of and its gate dropped before the replacement is made,
        // because the gate holds a plain pointer to the session. The same folder name acts as a
        // restart over the stored data, a new name as a first start.
        if (session)
            session->dispose();
        gate.reset();
        SessionOptions options;
        options.clock = &clock;
        options.appSupportFolder = path(folder);
        session = std::make_unique<Session>(options);
        await(session->start());
        gate = std::make_unique<ParentalGate>(session.get(), text, clock);
    }

    // Writes a new PIN into a copy of the settings and keeps the rest, including the record of
    // attempts.
    void setPin(const QString& pin)
    {
        AppSettings s = session->settings();
        s.parental.pin = ParentalPin::create(pin);
        await(session->updateSettings(s));
    }

    // Starts an ask and gives its slot; the dialog is up unless it answered at once.
    std::shared_ptr<std::optional<bool>> ask() { return launch(gate->askParentalPin()); }
    // Returns whether the answer came, so that a test can stop with ASSERT_TRUE before it reads an
    // empty slot.
    bool settled(const std::shared_ptr<std::optional<bool>>& answer)
    {
        return spinUntil([&] { return answer->has_value(); }, "the PIN question's answer");
    }

    // The attempts as the session's settings hold them.
    const PinAttempts& attempts() const { return session->settings().parental.attempts; }

    // Clock and texts are declared first and so outlive the session and the gate that use them.
    ManualClock clock;
    AppText text;
    std::unique_ptr<Session> session;
    std::unique_ptr<ParentalGate> gate;
};

TEST_F(ParentalGateTest, AnswersByPinStateAndDialog)
{
    enum class Step { none, right, wrongThenCancel, cancel };
    struct Case {
        const char* name;
        bool pinSet;
        bool unlockedBefore;
        Step step;
        bool expected;
        bool dialogShown;
    };
    const Case cases[] = {
        {"no PIN", false, false, Step::none, true, false},
        {"already unlocked", true, true, Step::none, true, false},
        {"right PIN", true, false, Step::right, true, true},
        {"wrong PIN, then cancel", true, false, Step::wrongThenCancel, false, true},
        {"dismissed", true, false, Step::cancel, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a store of its own, so no PIN or miss is carried over. "wrong PIN, then
        // cancel" becomes the folder wrong_PIN_then_cancel.
        fresh(QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_')).remove(QLatin1Char(',')));
        if (c.pinSet)
            setPin(kPin);
        if (c.unlockedBefore)
            session->unlockParental();
        auto answer = ask();
        // Gives a dialog the chance to come up, which matters most for the cases where none
        // should.
        QCoreApplication::processEvents();
        EXPECT_EQ(gate->asking(), c.dialogShown);
        if (c.step == Step::right) {
            gate->submit(kPin);
        } else if (c.step == Step::wrongThenCancel) {
            gate->submit(QStringLiteral("1357"));
            EXPECT_TRUE(gate->wrong());
            EXPECT_EQ(gate->errorText(), text.call(QStringLiteral("parental.wrongPin")));
            EXPECT_TRUE(gate->asking()) << "the dialog stays open";
            gate->cancel();
        } else if (c.step == Step::cancel) {
            gate->cancel();
        }
        ASSERT_TRUE(settled(answer));
        EXPECT_EQ(**answer, c.expected);
        EXPECT_FALSE(gate->asking());
        // Without a PIN the gate lets everything through, so the unlocked state is compared only
        // where one is set.
        if (c.pinSet)
            EXPECT_EQ(session->parentalUnlocked(), c.expected);
    }
}

TEST_F(ParentalGateTest, AfterFiveWrongPinsEachAttemptWaitsDoublingUpToFifteenMinutes)
{
    setPin(kPin);
    auto answer = ask();
    QCoreApplication::processEvents();
    // Stops one short of the free attempts: those misses cost nothing, and the next one, the last
    // free attempt, starts the first wait of 30 seconds.
    for (int i = 0; i < PinAttempts::freeAttempts - 1; ++i) {
        gate->submit(QStringLiteral("0000"));
        EXPECT_EQ(attempts().waitMs(clock.nowMs()), 0) << "attempt " << i + 1 << " is free";
    }
    gate->submit(QStringLiteral("0000"));
    EXPECT_EQ(attempts().waitMs(clock.nowMs()), 30'000);
    EXPECT_TRUE(gate->errorText().contains(QStringLiteral("30"))) << gate->errorText().toStdString();

    // While the wait runs even the right PIN is not checked.
    clock.advance(29'000);
    // One second of the wait is left. This try must not count as a miss either, since the next
    // wrong PIN has to give 60 seconds, not 120.
    gate->submit(kPin);
    EXPECT_FALSE(answer->has_value());
    EXPECT_FALSE(session->parentalUnlocked());

    // Each wait is twice the one before, starting from 30 seconds. After 480 seconds the double
    // would be 960, which the limit cuts to 900, and there it stays.
    const qint64 expectedWaits[] = {60'000, 120'000, 240'000, 480'000, 900'000, 900'000};
    clock.advance(1'000);
    for (qint64 wait : expectedWaits) {
        gate->submit(QStringLiteral("0000"));
        EXPECT_EQ(attempts().waitMs(clock.nowMs()), wait);
        // Advancing by exactly the wait is enough: at its last millisecond the next PIN is checked
        // again.
        clock.advance(wait);
    }

    // Another dialog of the same run starts where the last one stopped.
    gate->cancel();
    ASSERT_TRUE(settled(answer));
    // A second gate on the same session finds the recorded misses, so its first wrong PIN costs
    // 900 seconds and not a free attempt.
    ParentalGate another(session.get(), text, clock);
    auto again = launch(another.askParentalPin());
    QCoreApplication::processEvents();
    another.submit(QStringLiteral("0000"));
    EXPECT_EQ(attempts().waitMs(clock.nowMs()), 900'000);
    clock.advance(900'000);
    another.submit(kPin);
    ASSERT_TRUE(settled(again));
    EXPECT_TRUE(**again);
    EXPECT_EQ(attempts().wrongInRow, 0) << "the right PIN starts the count again";
}

TEST_F(ParentalGateTest, ARestartBetweenTheFifthMissAndTheSixthTryStillWaits)
{
    setPin(kPin);
    auto answer = ask();
    QCoreApplication::processEvents();
    for (int i = 0; i < PinAttempts::freeAttempts; ++i)
        gate->submit(QStringLiteral("0000"));
    gate->cancel();
    ASSERT_TRUE(settled(answer));
    // Another write of the settings ends after the one of the last miss.
    await(session->updateSettings(session->settings()));

    clock.advance(10'000);
    // The same folder as in SetUp, so this session reads what the first one stored.
    fresh(QStringLiteral("main"));
    EXPECT_EQ(attempts().wrongInRow, PinAttempts::freeAttempts) << "read back with the settings";
    auto again = ask();
    QCoreApplication::processEvents();
    ASSERT_TRUE(gate->asking());
    gate->submit(kPin);
    EXPECT_FALSE(again->has_value()) << "the right PIN is not even checked while the wait runs";
    EXPECT_FALSE(session->parentalUnlocked());
    // 30 seconds of wait less the 10 that passed before the restart leave 20: the wait goes on and
    // does not begin anew.
    EXPECT_EQ(gate->errorText(), text.call(QStringLiteral("parental.tryAgainIn"), {{QStringLiteral("seconds"), QStringLiteral("20")}}));

    clock.advance(20'000);
    gate->submit(kPin);
    ASSERT_TRUE(settled(again));
    EXPECT_TRUE(**again);
    EXPECT_EQ(attempts(), PinAttempts{}) << "the right PIN clears the record";
    // Waits for a write of the settings to finish, so the restart does not read the store before
    // the cleared record is in it.
    await(session->updateSettings(session->settings()));
    fresh(QStringLiteral("main"));
    EXPECT_EQ(attempts(), PinAttempts{}) << "and the cleared record is what the next start reads";
}

TEST_F(ParentalGateTest, TheWaitMessageCountsDownAndGoesWhenTheWaitEnds)
{
    setPin(kPin);
    auto answer = ask();
    QCoreApplication::processEvents();
    for (int i = 0; i < PinAttempts::freeAttempts; ++i)
        gate->submit(QStringLiteral("0000"));
    auto waitText = [&](int seconds) {
        return text.call(QStringLiteral("parental.tryAgainIn"), {{QStringLiteral("seconds"), QString::number(seconds)}});
    };
    EXPECT_EQ(gate->errorText(), waitText(30));
    // The spy starts after the misses, so only signals sent as the clock moves are counted.
    QSignalSpy changed(gate.get(), &ParentalGate::changed);
    clock.advance(1'000);
    EXPECT_GE(changed.count(), 1) << "the dialog is told to redraw";
    EXPECT_EQ(gate->errorText(), waitText(29));
    clock.advance(28'500);
    // After 29.5 seconds half a second is left. It is rounded up to 1, so the message never says 0
    // while the wait still runs.
    EXPECT_EQ(gate->errorText(), waitText(1));
    clock.advance(500);
    EXPECT_TRUE(gate->errorText().isEmpty()) << "the wait is over: " << gate->errorText().toStdString();
    gate->submit(kPin);
    ASSERT_TRUE(settled(answer));
    EXPECT_TRUE(**answer);
}

TEST(NewPinRules, FourToEightAsciiDigitsEnteredTwice)
{
    struct Case {
        QString pin, repeated;
        QString expected;
    };
    // The format is judged before the repetition, so equal but malformed entries give the format
    // message and only two well-formed ones can mismatch. An empty key means the PIN is accepted.
    // The Arabic-Indic digits are digits to Unicode, so a general digit test would let them in.
    const QList<Case> cases{
        {"123", "123", "parental.pinFormat"},
        {"1234", "1234", ""},
        {"12345678", "12345678", ""},
        {"123456789", "123456789", "parental.pinFormat"},
        {"12a4", "12a4", "parental.pinFormat"},
        {QString::fromUtf8("\u0661\u0662\u0663\u0664"), QString::fromUtf8("\u0661\u0662\u0663\u0664"), "parental.pinFormat"},
        {"1234", "1235", "parental.pinMismatch"},
        {"", "", "parental.pinFormat"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(newPinErrorKey(c.pin, c.repeated), c.expected) << c.pin.toStdString();
}

} // namespace
