/*
 * Checks how RootState turns its inputs into the page, the caption and the ways out of the failure
 * page. setInputs takes the inputs as a whole, so a field left out of the braces has its default,
 * not the value of the call before. The captions come from the AppText, whose change of language
 * is passed on as changed; retry picks one of the two callbacks.
 */
#include "ui/root_state.h"

#include "l10n/app_locale.h"
#include "l10n/app_text.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;
using Phase = RootState::Phase;

TEST(RootState, PageAndCaptionByPhase)
{
    // Connecting without a profile name falls back to a sentence about the playlist. The name with
    // {name} in it must come out as written: text that was filled in is not searched for
    // placeholders again.
    const struct {
        Phase phase;
        std::optional<QString> profile;
        RootState::Page page;
        const char* caption;
    } cases[] = {
        {Phase::starting, std::nullopt, RootState::Loading, "Starting up"},
        {Phase::needsProfile, std::nullopt, RootState::FirstRun, ""},
        {Phase::connecting, QStringLiteral("Living room"), RootState::Loading, "Connecting to Living room"},
        {Phase::connecting, std::nullopt, RootState::Loading, "Connecting to your playlist"},
        {Phase::connecting, QStringLiteral("{name} braces"), RootState::Loading, "Connecting to {name} braces"},
        {Phase::ready, QStringLiteral("Living room"), RootState::Home, ""},
        {Phase::failed, QStringLiteral("Living room"), RootState::Failed, ""},
    };
    AppText text;
    RootState root(text, {});
    for (const auto& c : cases) {
        // The failure is handed in for every phase, which shows that it does not change the page
        // before the phase is failed.
        root.setInputs({.phase = c.phase, .profileName = c.profile, .failure = Failures::network()});
        EXPECT_EQ(root.page(), c.page) << c.caption;
        EXPECT_EQ(root.caption(), QString::fromUtf8(c.caption));
    }
    // Goes back to a phase with a caption before the spy exists, so that the spy counts the change
    // of language alone.
    root.setInputs({.phase = Phase::starting});
    QSignalSpy changed(&root, &RootState::changed);
    text.setLocale(*AppLocale::byCode(QStringLiteral("de")));
    EXPECT_EQ(changed.count(), 1) << "the caption follows the language";
    EXPECT_EQ(root.caption(), AppText::lookup(*AppLocale::byCode(QStringLiteral("de")), QStringLiteral("failure.starting")));
}

TEST(RootState, TheFailurePagesWaysOut)
{
    const Failure retryable = Failures::network();
    const Failure refused = Failures::auth();
    // The rows below rest on these two answers, so they are checked first.
    ASSERT_TRUE(retryable.isRetryable());
    ASSERT_FALSE(refused.isRetryable());
    // After the failure and the two flags come the three expected buttons. Retry is missing just
    // for the refused sign-in, playlists is there in each row, and downloads needs a finished one.
    const struct {
        const char* name;
        Failure failure;
        bool profiles;
        bool finishedDownload;
        bool retry;
        bool playlists;
        bool downloads;
    } cases[] = {
        {"a dropped connection", retryable, true, false, true, true, false},
        {"a refused sign-in", refused, true, false, false, true, false},
        {"no store: the start again, and the playlists page that says so", Failures::storage(), false, false, true, true, false},
        {"a finished download", retryable, true, true, true, true, true},
        {"downloads, none finished", retryable, true, false, true, true, false},
    };
    AppText text;
    for (const auto& c : cases) {
        RootState root(text, {});
        root.setInputs({.phase = Phase::failed, .failure = c.failure, .hasProfileRepository = c.profiles,
                        .hasFinishedDownload = c.finishedDownload});
        EXPECT_EQ(root.retryShown(), c.retry) << c.name;
        EXPECT_EQ(root.playlistsShown(), c.playlists) << c.name;
        EXPECT_EQ(root.watchDownloadsShown(), c.downloads) << c.name;
        EXPECT_TRUE(root.failureFacts().valid);
    }
}

TEST(RootState, RetryStartsAgainWhenTheStartItselfFailed)
{
    AppText text;
    int starts = 0;
    int reconnects = 0;
    // The callbacks count their calls in locals that are declared before root and so outlive it.
    RootState root(text, {.start = [&] { ++starts; }, .reconnect = [&] { ++reconnects; }});
    const Failure broken = Failures::storage(QStringLiteral("the store is locked"));
    // Without a profile repository there is nothing to reconnect, so retry runs the start again.
    root.setInputs({.phase = Phase::failed, .failure = broken, .hasProfileRepository = false});
    root.retry();
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(reconnects, 0);
    root.setInputs({.phase = Phase::failed, .failure = Failures::network(), .hasProfileRepository = true});
    root.retry();
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(starts, 1);
    root.setInputs({.phase = Phase::failed, .failure = Failures::auth(), .hasProfileRepository = true});
    root.retry();
    EXPECT_EQ(reconnects, 1) << "no retry for a failure that is not retryable";
}
