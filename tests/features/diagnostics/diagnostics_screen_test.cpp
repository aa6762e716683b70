// The diagnostics page's state over a real log: order, row texts, copies and clear; and the
// stream addresses of a real panel account never show their user name or password.
#include "data/xtream/xtream_client.h"
#include "features/diagnostics/diagnostics_screen.h"
#include "manual_clock.h"
#include "test_panel.h"

#include <QAbstractItemModelTester>
#include <QStringList>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;
using namespace std::chrono_literals;

namespace {

class DiagnosticsScreenTest : public ::testing::Test {
protected:
    DiagnosticsScreenTest()
    {
        logger.setConsoleSink([](const LogEntry&) {});
        logger.setDeveloperSink([](const LogEntry&) {});
        screen = std::make_unique<DiagnosticsScreen>(
            logger, [] { return QStringLiteral("Orvelle Tavrin"); }, [this](const QString& text) { clipboard << text; });
        tester = std::make_unique<QAbstractItemModelTester>(screen.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    QString all(int role) const
    {
        QStringList out;
        for (int r = 0; r < screen->rowCount(); ++r)
            out << screen->data(screen->index(r), role).toString();
        return out.join(QLatin1Char('\n'));
    }

    Logger logger;
    QStringList clipboard;
    std::unique_ptr<DiagnosticsScreen> screen;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(DiagnosticsScreenTest, EmptyLogCopiesTheHeaderAndAnEmptyLine)
{
    EXPECT_TRUE(screen->empty());
    EXPECT_EQ(screen->copyAll(), QStringLiteral("diagnostics.copied"));
    ASSERT_EQ(clipboard.size(), 1);
    EXPECT_EQ(clipboard[0], QStringLiteral("Orvelle Tavrin 1.4.0 (10)\n"));
}

TEST_F(DiagnosticsScreenTest, ListsNewestFirstAndCopiesOldestFirst)
{
    logger.info(QStringLiteral("session"), QStringLiteral("first"));
    logger.warn(QStringLiteral("store"), QStringLiteral("second"));
    logger.error(QStringLiteral("http"), QStringLiteral("third"));
    EXPECT_FALSE(screen->empty());
    ASSERT_EQ(screen->rowCount(), 3);
    EXPECT_EQ(screen->data(screen->index(0), DiagnosticsScreen::MessageRole).toString(), QStringLiteral("third"));
    EXPECT_EQ(screen->data(screen->index(0), DiagnosticsScreen::LevelRole).toString(), QStringLiteral("error"));
    EXPECT_EQ(screen->data(screen->index(2), DiagnosticsScreen::LevelRole).toString(), QStringLiteral("info"));
    const LogEntry oldest = logger.entries().front();
    EXPECT_EQ(screen->data(screen->index(2), DiagnosticsScreen::DetailRole).toString(),
              oldest.time.toQDateTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral(" · session"));

    screen->copyEntry(0);
    EXPECT_EQ(clipboard.last(), logger.entries().back().toString()); // with its cause line
    EXPECT_TRUE(clipboard.last().contains(QStringLiteral("\n  cause: third")));

    screen->copyAll();
    const QStringList lines = clipboard.last().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2 + 4); // header, empty line, three entries of which one has a cause
    EXPECT_EQ(lines[0], QStringLiteral("Orvelle Tavrin 1.4.0 (10)"));
    EXPECT_EQ(lines[1], QString());
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("session: first")));
    EXPECT_TRUE(lines[4].endsWith(QStringLiteral("http: third")));

    // A new entry shows at the top while the page is open; clear empties the list at once.
    logger.debug(QStringLiteral("ui"), QStringLiteral("fourth"));
    EXPECT_EQ(screen->data(screen->index(0), DiagnosticsScreen::MessageRole).toString(), QStringLiteral("fourth"));
    screen->clear();
    EXPECT_EQ(screen->rowCount(), 0);
    EXPECT_TRUE(screen->empty());
    logger.info(QStringLiteral("ui"), QStringLiteral("later"));
    EXPECT_EQ(screen->rowCount(), 1);
}

// A reader scrolled down the list stays there: a new line is one row inserted at the top, and
// the line that falls off the full log one row removed at the bottom; the model is never reset.
TEST_F(DiagnosticsScreenTest, NewLinesInsertRowsInsteadOfResetting)
{
    int resets = 0, inserted = 0, removed = 0;
    QObject::connect(screen.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(screen.get(), &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int first, int last) {
        EXPECT_EQ(first, 0);
        inserted += last - first + 1;
    });
    QObject::connect(screen.get(), &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int last) {
        EXPECT_EQ(last, screen->rowCount() + (last - first));
        removed += last - first + 1;
    });
    for (int i = 0; i < 500; ++i)
        logger.info(QStringLiteral("ui"), QStringLiteral("line %1").arg(i));
    EXPECT_EQ(inserted, 500);
    EXPECT_EQ(removed, 0);
    logger.info(QStringLiteral("ui"), QStringLiteral("one more"));
    EXPECT_EQ(inserted, 501);
    EXPECT_EQ(removed, 1) << "the oldest line fell off the full log";
    EXPECT_EQ(screen->rowCount(), 500);
    EXPECT_EQ(screen->data(screen->index(0), DiagnosticsScreen::MessageRole).toString(), QStringLiteral("one more"));
    EXPECT_EQ(screen->data(screen->index(499), DiagnosticsScreen::MessageRole).toString(), QStringLiteral("line 1"));
    // The same text twice in the same moment is still two rows.
    logger.info(QStringLiteral("ui"), QStringLiteral("one more"));
    EXPECT_EQ(screen->data(screen->index(1), DiagnosticsScreen::MessageRole).toString(), QStringLiteral("one more"));
    EXPECT_EQ(resets, 0);
    screen->clear();
    EXPECT_EQ(screen->rowCount(), 0);
    EXPECT_EQ(resets, 0);
}

TEST_F(DiagnosticsScreenTest, StreamAddressesNeverShowTheirCredentials)
{
    const QString user = QStringLiteral("zed.viewer7");
    const QString password = QStringLiteral("Qx9!pw#&=");
    TestPanel panel(PanelOptions{.user = user, .password = password, .live = 3});
    ASSERT_TRUE(panel.listen());
    ManualClock clock(1'700'000'000'000'000);
    Profile p;
    p.id = QStringLiteral("diag");
    p.name = QStringLiteral("Diag");
    p.baseUrl = QUrl(panel.baseUrl());
    p.username = user;
    p.password = password;
    XtreamClient client(p, clock);

    Channel channel{.streamId = QStringLiteral("1"), .name = QStringLiteral("One")};
    Movie film{.streamId = QStringLiteral("2"), .name = QStringLiteral("Two"), .containerExtension = QStringLiteral("mkv")};
    Episode episode{.id = QStringLiteral("3"), .title = QStringLiteral("Three"), .containerExtension = QStringLiteral("mp4")};
    const QList<QUrl> addresses = {
        client.liveStreamUrl(channel, StreamFormat::ts),
        client.liveStreamUrl(channel, StreamFormat::hls),
        client.movieStreamUrl(film),
        client.episodeStreamUrl(episode),
        client.timeshiftUrl(channel, LocalDateTime::now(clock), 30min),
    };
    for (const QUrl& address : addresses) {
        ASSERT_TRUE(address.toString().contains(QUrl::toPercentEncoding(user)) || address.toString().contains(user));
        for (const QString& text : {address.toString(), address.toDisplayString(), QString::fromUtf8(address.toEncoded())}) {
            logger.warn(QStringLiteral("player"), QStringLiteral("could not open ") + text);
            logger.error(QStringLiteral("player"), QStringLiteral("loading failed (") + text + QStringLiteral(")"));
        }
    }
    QUrl withUser(panel.baseUrl() + QStringLiteral("/get.php"));
    withUser.setUserName(user);
    withUser.setPassword(password);
    logger.info(QStringLiteral("m3u"), QStringLiteral("fetching ") + withUser.toString());

    screen->copyAll();
    for (int r = 0; r < screen->rowCount(); ++r)
        screen->copyEntry(r);
    const QString shown = all(DiagnosticsScreen::MessageRole) + all(DiagnosticsScreen::DetailRole) + all(DiagnosticsScreen::TextRole);
    for (const QString& secret : {user, password, QString::fromUtf8(QUrl::toPercentEncoding(user)),
                                  QString::fromUtf8(QUrl::toPercentEncoding(password)), QStringLiteral("Qx9")}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(shown.contains(secret)) << shown.toStdString();
        for (const QString& copy : clipboard)
            EXPECT_FALSE(copy.contains(secret)) << copy.toStdString();
    }
    EXPECT_EQ(clipboard.size(), 1 + screen->rowCount());
}

} // namespace
