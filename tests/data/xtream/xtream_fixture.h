/*
 * Joins a real client to a loopback panel and gives tests the means to run it and to read back
 * what it logged. The options are the shared state: startPanel() builds the panel from them, and
 * profileFor() takes the same user and password, so tests set them first. makeClient() starts a
 * panel if there is none and builds the client on the manual clock. The helpers that count
 * warnings and pauses read the shared log, which SetUp() empties.
 */
#pragma once
// A real XtreamClient against the loopback test panel, with time on a ManualClock.

#include "async_test.h"
#include "core/log.h"
#include "data/xtream/xtream_client.h"
#include "manual_clock.h"
#include "test_panel.h"

#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tavrin::test {


class XtreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log().clear();
        options.nowSecs = clock.nowMs() / 1000;
        options.user = QStringLiteral("u");
        options.password = QStringLiteral("s3cr3t-pw");
    }

    TestPanel& startPanel()
    {
        panel = std::make_unique<TestPanel>(options);
        EXPECT_TRUE(panel->listen());
        return *panel;
    }

    // Needs a panel, since the base URL is read from it; the argument is appended as plain text.
    Profile profileFor(const QString& pathAndQuery = QString()) const
    {
        Profile p;
        p.id = QStringLiteral("p1");
        p.name = QStringLiteral("Test panel");
        p.baseUrl = QUrl(panel->baseUrl() + pathAndQuery);
        p.username = options.user;
        p.password = options.password;
        return p;
    }

    // A further call destroys the former client, so references to it dangle.
    XtreamClient& makeClient(std::optional<Profile> profile = std::nullopt)
    {
        if (!panel)
            startPanel();
        client = std::make_unique<XtreamClient>(profile ? *profile : profileFor(), clock);
        return *client;
    }

    QString hostLabel() const { return QStringLiteral("127.0.0.1:%1").arg(panel->port()); }

    std::vector<LogEntry> entries(LogLevel level) const
    {
        std::vector<LogEntry> out;
        for (const auto& e : log().entries())
            if (e.level == level)
                out.push_back(e);
        return out;
    }
    int warnings() const { return int(entries(LogLevel::warn).size()); }

    // Runs a task whose retries pause on the clock: after each warning, time moves past the
    // longest pause; nothing else advances it.
    template <class T> T drive(QCoro::Task<T>&& task)
    {
        auto slot = launch(std::move(task));
        int seen = warnings();
        while (true) {
            EXPECT_TRUE(spinUntil([&] { return slot->has_value() || warnings() > seen; }));
            // Neither a result nor a new warning means that the wait gave up.
            if (slot->has_value() || warnings() == seen)
                break;
            seen = warnings();
            clock.advance(1100);
        }
        return std::move(**slot);
    }

    // The pause of each retry warning, in ms.
    std::vector<int> pauses() const
    {
        // A message ending in "retry 1/2 in 500ms" yields 500.
        static const QRegularExpression re(QStringLiteral(R"(retry \d/2 in (\d+)ms$)"));
        std::vector<int> out;
        for (const auto& e : entries(LogLevel::warn)) {
            const auto m = re.match(e.message);
            if (m.hasMatch())
                out.push_back(m.captured(1).toInt());
        }
        return out;
    }

    // Nothing written to the log, nor any failure's cause, carries the password.
    void expectNoSecretIn(const std::optional<Failure>& failure = std::nullopt) const
    {
        for (const auto& e : log().entries()) {
            EXPECT_FALSE(e.message.contains(options.password)) << e.message.toStdString();
            // The streamed text is evaluated only on failure, when the error is known to hold a
            // value.
            EXPECT_FALSE(e.error.value_or(QString()).contains(options.password)) << e.error->toStdString();
        }
        if (failure) {
            EXPECT_FALSE(failure->cause.value_or(QString()).contains(options.password)) << failure->cause->toStdString();
            EXPECT_FALSE(failure->message.contains(options.password));
        }
    }

    // Declared before the client that uses it, so it is destroyed after it.
    ManualClock clock;
    PanelOptions options;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<XtreamClient> client;
};

} // namespace tavrin::test
