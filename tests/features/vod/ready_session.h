/*
 * Brings a session to its ready phase on a manual clock, a listening test panel and a temporary
 * folder. SetUp() is left alone, so a derived test calls startSession() itself before it touches
 * clock, panel or session. That saves a profile with the panel's address and credentials, then
 * switches to it. TearDown() disposes of the session and waits for its last writes while the clock
 * and the panel still exist.
 */
#pragma once
// A session in its ready phase on a temporary store against the test panel, for the screens'
// state objects.
#include "async_test.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/repo/user_data_repository.h"
#include "l10n/app_text.h"
#include "manual_clock.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <memory>

namespace tavrin::test {

class ReadySessionTest : public TempDirTest {
protected:
    void startSession(PanelOptions options = PanelOptions{.user = QStringLiteral("u"), .password = QStringLiteral("p"),
                                                          .live = 30, .movies = 12, .series = 4})
    {
        log().clear();
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        panel = std::make_unique<TestPanel>(options);
        ASSERT_TRUE(panel->listen());
        SessionOptions so;
        so.clock = clock.get();
        so.appSupportFolder = path();
        session = std::make_unique<Session>(so);
        await(session->start());
        Profile p;
        p.id = QStringLiteral("screenprof");
        p.name = QStringLiteral("Screens");
        p.kind = PlaylistKind::xtream;
        p.baseUrl = QUrl(panel->baseUrl());
        // Taken from the same options as the panel's own, so a test that passes other credentials
        // still logs in.
        p.username = options.user;
        p.password = options.password;
        p.createdAt = LocalDateTime::now(*clock);
        ASSERT_TRUE(await(session->profiles().save(p)).isOk());
        await(session->use(p));
        ASSERT_EQ(session->phase(), SessionPhase::ready);
    }
    void TearDown() override
    {
        if (session) {
            session->dispose();
            session->waitForFinalWrites(kPatienceMs);
            session.reset();
        }
        spinUntil([] { return false; }, 20);
    }
    // Lets the user data's coalesced announcement go out.
    void settleUserData() { clock->advance(UserDataRepository::notifyDelayMs + 1); }

    AppText text;
    // Declared before session, which is given a raw pointer to it: members are destroyed in
    // reverse order.
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
};

} // namespace tavrin::test
