/*
 * Exercises the shared logger: its bounded ring of entries, the revision counter and its signal,
 * the two sinks, the text form of an entry and the removal of credentials. The fixture swaps both
 * sinks for lambdas that fill its own lists, so a test can read what would have gone out. As log()
 * is one object for all tests, the ring is cleared before each of them and revisions are compared
 * with a start value.
 */
#include "core/log.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace tavrin;

namespace {

// Each test gets the shared log with its sinks captured and restored.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Empties the ring but does not reset the revision; clearing even raises it by one.
        log().clear();
        log().setConsoleSink([this](const LogEntry& e) { console << e.toString(); });
        log().setDeveloperSink([this](const LogEntry& e) { developer << e.tag; });
    }
    void TearDown() override
    {
        // The lambdas hold a pointer to this fixture, so they must be replaced before it is
        // destroyed, or the next log call would reach a dead object.
        log().setConsoleSink(&Logger::writeToConsole);
        log().setDeveloperSink(&Logger::writeToSyslog);
    }
    // The console list holds whole lines, the developer list only tags.
    QStringList console, developer;
};

} // namespace

TEST_F(LogTest, RingKeepsTheLast500AndCountsRevisions)
{
    // Messages "0" to "500" are 501 entries, so "0" drops out and "1" is the oldest left. The
    // revision still grows by 501, as it counts changes and not entries held.
    const int start = log().revision();
    for (int i = 0; i < 501; ++i)
        log().debug(QStringLiteral("catalog"), QString::number(i));
    const auto entries = log().entries();
    ASSERT_EQ(entries.size(), 500u);
    EXPECT_EQ(entries.front().message, QStringLiteral("1"));
    EXPECT_EQ(entries.back().message, QStringLiteral("500"));
    EXPECT_EQ(log().revision() - start, 501);
}

TEST_F(LogTest, ClearOnEmptyLogStillCountsAndNotifies)
{
    QSignalSpy spy(&log(), &Logger::revisionChanged);
    const int start = log().revision();
    log().clear();
    EXPECT_EQ(log().revision(), start + 1);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_TRUE(log().entries().empty());
}

TEST_F(LogTest, DebugStaysInMemoryOthersReachConsoleAndDeveloperLog)
{
    log().debug(QStringLiteral("catalog"), QStringLiteral("quiet"));
    EXPECT_TRUE(console.isEmpty());
    EXPECT_TRUE(developer.isEmpty());
    log().info(QStringLiteral("store"), QStringLiteral("i"));
    log().warn(QStringLiteral("store"), QStringLiteral("w"));
    log().error(QStringLiteral("store.read:x"), QStringLiteral("e"));
    EXPECT_EQ(console.size(), 3);
    EXPECT_EQ(developer, (QStringList{QStringLiteral("store"), QStringLiteral("store"), QStringLiteral("store.read:x")}));
    // The debug entry is the fourth: it skips both sinks but is kept in the ring.
    EXPECT_EQ(log().entries().size(), 4u);
    EXPECT_EQ(logLevelWeight(LogLevel::info), 800);
    EXPECT_EQ(logLevelWeight(LogLevel::warn), 900);
    EXPECT_EQ(logLevelWeight(LogLevel::error), 1000);
}

TEST_F(LogTest, ErrorEntryShowsItsTextTwiceAndNoStack)
{
    log().error(QStringLiteral("zone"), QStringLiteral("bad thing"), QStringLiteral("#0 frame"));
    const LogEntry e = log().entries().back();
    const QString text = e.toString();
    // Only the end is compared because the text begins with the current time. Without a separate
    // cause the message is repeated as the cause.
    EXPECT_TRUE(text.endsWith(QStringLiteral(" [ERROR] zone: bad thing\n  cause: bad thing"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("#0 frame")));
    EXPECT_EQ(e.stackTrace, QStringLiteral("#0 frame"));
}

TEST_F(LogTest, TimeTextHasThreeOrSixFractionDigits)
{
    // Built as local time because toString() prints local time; the expected text then holds in
    // any zone.
    const QDateTime local(QDate(2025, 3, 7), QTime(21, 4, 5, 123), Qt::LocalTime);
    const qint64 us = local.toMSecsSinceEpoch() * 1000;
    const LogEntry whole(LogLevel::warn, QStringLiteral("store.delete"), QStringLiteral("m"), std::nullopt, std::nullopt,
                         LocalDateTime::fromEpochUs(us));
    EXPECT_EQ(whole.toString(), QStringLiteral("2025-03-07T21:04:05.123 [WARN] store.delete: m"));
    const LogEntry micro(LogLevel::info, QStringLiteral("t"), QStringLiteral("m"), std::nullopt, std::nullopt,
                         LocalDateTime::fromEpochUs(us + 456));
    EXPECT_TRUE(micro.toString().startsWith(QStringLiteral("2025-03-07T21:04:05.123456 [INFO] t: m")));
}

TEST_F(LogTest, CredentialsNeverReachTheRingOrTheConsole)
{
    // Logged as warning and error on purpose: debug entries never reach the console, and the last
    // check would then pass on an empty list.
    log().warn(QStringLiteral("player"), QStringLiteral("open http://h:8080/live/alice/s3cret/12.ts failed"));
    log().error(QStringLiteral("xtream"), QStringLiteral("GET http://u:pw@h/player_api.php?username=alice&password=s3cret"));
    for (const auto& e : log().entries()) {
        EXPECT_FALSE(e.toString().contains(QStringLiteral("s3cret"))) << e.toString().toStdString();
        EXPECT_FALSE(e.toString().contains(QStringLiteral("alice"))) << e.toString().toStdString();
    }
    EXPECT_FALSE(console.join(QString()).contains(QStringLiteral("s3cret")));
}
