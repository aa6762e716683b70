// Download status texts, the download controls and the downloads page against the test panel.
#include "../vod/ready_session.h"
#include "data/downloads/download_manager.h"
#include "data/models/app_settings.h"
#include "data/models/parental_controls.h"
#include "data/store/local_store.h"
#include "features/downloads/download_control.h"
#include "features/downloads/download_status.h"
#include "features/downloads/downloads_screen.h"
#include "features/vod/movie_detail.h"

#include <QAbstractItemModelTester>
#include <QFile>

using namespace tavrin;
using namespace tavrin::test;

namespace {

DownloadEntry entryIn(DownloadState state, qint64 received, std::optional<qint64> total,
                      std::optional<DownloadProblem> problem = std::nullopt)
{
    Movie m;
    m.streamId = QStringLiteral("42");
    m.name = QStringLiteral("Film");
    m.containerExtension = QStringLiteral("mp4");
    DownloadEntry e = *DownloadEntry::forMovie(m, 100);
    return e.copyWith({.state = state, .received = received, .total = total, .problem = problem, .clearTotal = !total, .clearProblem = !problem});
}

} // namespace

TEST(DownloadStatus, EveryStateAndProblem)
{
    AppText text;
    auto t = [&](const char* key) { return text.call(QString::fromUtf8(key)); };
    auto pct = [&](int p) { return text.call(QStringLiteral("downloads.downloading"), {{QStringLiteral("percent"), QString::number(p)}}); };
    const QString of = QStringLiteral(" / ") + formatBytes(1'000'000);
    struct Case {
        DownloadEntry entry;
        bool held;
        QString expected;
    } cases[] = {
        {entryIn(DownloadState::done, 2048, 2048), false, t("downloads.done") + QStringLiteral(" · ") + formatBytes(2048)},
        {entryIn(DownloadState::failed, 0, {}, DownloadProblem::network), false, t("downloads.failedNetwork")},
        {entryIn(DownloadState::failed, 0, {}, DownloadProblem::refused), false, t("downloads.failedRefused")},
        {entryIn(DownloadState::failed, 0, {}, DownloadProblem::noSpace), false, t("downloads.failedNoSpace")},
        {entryIn(DownloadState::failed, 0, {}, DownloadProblem::storage), false, t("downloads.failedStorage")},
        {entryIn(DownloadState::failed, 0, {}), false, t("downloads.failedStorage")},
        {entryIn(DownloadState::paused, 10, 100), false, t("downloads.paused")},
        {entryIn(DownloadState::queued, 0, {}), true, t("downloads.heldForPlayback")},
        {entryIn(DownloadState::queued, 0, {}), false, t("downloads.queued")},
        {entryIn(DownloadState::downloading, 0, 1'000'000), false, pct(0) + QStringLiteral(" · ") + formatBytes(0) + of},
        {entryIn(DownloadState::downloading, 999'999, 1'000'000), false, pct(99) + QStringLiteral(" · ") + formatBytes(999'999) + of},
        {entryIn(DownloadState::downloading, 1'000'000, 1'000'000), false, pct(99) + QStringLiteral(" · ") + formatBytes(1'000'000) + of},
        {entryIn(DownloadState::downloading, 5000, 0), false,
         text.call(QStringLiteral("downloads.downloadingBytes"), {{QStringLiteral("size"), formatBytes(5000)}})},
        {entryIn(DownloadState::downloading, 5000, {}), false,
         text.call(QStringLiteral("downloads.downloadingBytes"), {{QStringLiteral("size"), formatBytes(5000)}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(downloadStatus(text, c.entry, c.held), c.expected) << c.expected.toStdString();
}

class DownloadsTest : public ReadySessionTest {
protected:
    void SetUp() override
    {
        clipsDir = path(QStringLiteral("clips"));
        QString error;
        ASSERT_TRUE(TestPanel::generateClips(clipsDir, &error)) << error.toStdString();
        startSession(PanelOptions{.user = QStringLiteral("u"), .password = QStringLiteral("p"), .live = 10, .movies = 12,
                                  .series = 2, .clipsDir = clipsDir});
        ASSERT_NE(session->downloads(), nullptr);
        auto films = await(session->catalog().movies());
        ASSERT_TRUE(films.isOk());
        for (const Movie& m : films.value())
            if (m.containerExtension == QStringLiteral("mp4")) {
                film = m;
                break;
            }
        ASSERT_FALSE(film.streamId.isEmpty());
    }
    QString clipsDir;
    Movie film;
};

TEST_F(DownloadsTest, HiddenEntriesAreLeftOutButCountOnDisk)
{
    DownloadsScreenState screen(*session, text);
    DownloadEntry entry = *DownloadEntry::forMovie(film, 100);
    await(session->downloads()->add(entry));
    ASSERT_TRUE(film.categoryId.has_value());
    ASSERT_TRUE(spinUntil([&] {
        const auto e = session->downloads()->entryFor(entry.id());
        return e && e->state() == DownloadState::done;
    }, 60000));
    EXPECT_EQ(screen.rowCount(), 1);
    const qint64 bytes = screen.bytesOnDisk();
    AppSettings withPin = session->settings();
    withPin.parental.pin = ParentalPin::create(QStringLiteral("1234"));
    await(session->updateSettings(withPin));
    session->userData().setCategoryLocked(MediaKind::movie, *film.categoryId, true);
    settleUserData();
    ASSERT_TRUE(session->hidesCategory(MediaKind::movie, film.categoryId));
    EXPECT_TRUE(spinUntil([&] { return screen.rowCount() == 0; }, [&] { return std::to_string(screen.rowCount()) + " rows"; }));
    EXPECT_TRUE(screen.isEmpty());
    EXPECT_EQ(screen.bytesOnDisk(), bytes);
}

TEST_F(DownloadsTest, AControlWhoseManagerWasDisposedStaysSafe)
{
    DownloadControlState button(*session, *DownloadEntry::forMovie(film, 100), text);
    DownloadsScreenState screen(*session, text);
    ASSERT_TRUE(button.available());
    await(session->signOut());
    EXPECT_FALSE(button.available());
    EXPECT_EQ(button.stateName(), QStringLiteral("none"));
    button.press();
    button.remove();
    EXPECT_TRUE(button.status().isEmpty());
    EXPECT_TRUE(screen.isEmpty());
    EXPECT_FALSE(screen.play(0));
}

TEST_F(DownloadsTest, FilmDownloadedPausedResumedFinishedAndPlayedOffline)
{
    MovieDetailScreenState page(*session, film, text);
    ASSERT_TRUE(spinUntil([&] { return page.detail().has_value(); }));
    const auto offered = page.downloadEntry();
    ASSERT_TRUE(offered.has_value());
    DownloadControlState button(*session, *offered, text);
    DownloadsScreenState screen(*session, text);
    QAbstractItemModelTester tester(&screen, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(button.available());
    EXPECT_EQ(button.stateName(), QStringLiteral("none"));
    EXPECT_EQ(button.buttonText(), text.call(QStringLiteral("downloads.download")));
    EXPECT_TRUE(screen.isEmpty());

    panel->setFault(PanelFault::hold, QStringLiteral("*"));
    button.press(); // add
    ASSERT_TRUE(spinUntil([&] { return button.stateName() == QStringLiteral("queued") || button.stateName() == QStringLiteral("downloading"); }));
    EXPECT_EQ(screen.rowCount(), 1);
    button.press(); // pause
    ASSERT_TRUE(spinUntil([&] { return button.stateName() == QStringLiteral("paused"); }));
    EXPECT_EQ(button.buttonText(), text.call(QStringLiteral("downloads.resume")));
    EXPECT_FALSE(screen.play(0)) << "a paused row does not play";
    panel->clearFaults();
    panel->server().releaseHeld();
    button.press(); // resume
    ASSERT_TRUE(spinUntil([&] { return button.stateName() == QStringLiteral("done"); }, 60000));
    EXPECT_TRUE(button.iconTooltip().endsWith(text.call(QStringLiteral("downloads.delete"))));
    EXPECT_GT(screen.bytesOnDisk(), 0);
    EXPECT_TRUE(screen.header().contains(formatBytes(screen.bytesOnDisk())));

    // The network is gone (every connection dropped): the page and the list play the file.
    panel->setFault(PanelFault::drop);
    const Playable fromPage = page._play();
    EXPECT_TRUE(fromPage.isLocal());
    const Playable over = page._play(true);
    EXPECT_TRUE(over.isLocal());
    EXPECT_TRUE(over.startOver);
    QList<Playable> played;
    QObject::connect(&screen, &DownloadsScreenState::openPlayer, [&](const Playable& p) { played << p; });
    EXPECT_TRUE(screen.play(0));
    ASSERT_EQ(played.size(), 1);
    EXPECT_TRUE(played.front().isLocal());

    // The file removed from disk: the page falls back to the stream, the list does nothing.
    ASSERT_TRUE(QFile::remove(session->downloads()->fileFor(*session->downloads()->entryFor(offered->id()))));
    EXPECT_FALSE(page._play().isLocal());
    EXPECT_FALSE(screen.play(0));
}

TEST_F(DownloadsTest, TheLastIndexWritesEndBeforeTheSessionsFinalWrites)
{
    // Every change writes the index, one write after another; the session's final writes wait
    // for the last one, so nothing writes after the session (and its clock) is gone.
    auto films = await(session->catalog().movies());
    ASSERT_TRUE(films.isOk());
    panel->setFault(PanelFault::hold, QStringLiteral("stream"));
    int added = 0;
    for (const Movie& m : films.value()) {
        if (const auto entry = DownloadEntry::forMovie(m, 100)) {
            await(session->downloads()->add(*entry));
            ++added;
        }
    }
    ASSERT_GT(added, 5);
    session->dispose();
    ASSERT_TRUE(session->waitForFinalWrites(30000));
    // Read back as the next launch reads it.
    auto reopened = await(LocalStore::open(*clock, path()));
    ASSERT_TRUE(reopened.isOk());
    const auto doc = await(reopened.value()->read(DownloadManager::indexKey(QStringLiteral("screenprof"))));
    ASSERT_TRUE(doc.has_value()) << "the index was written";
    EXPECT_EQ(int(doc->at("items").as_array().size()), added) << "the index holds every download";
    session.reset();
    panel->server().releaseHeld();
}
