// Clearing the cache from the settings page over a real session on a temporary store: the message
// it shows says whether the lists went.
#include "../vod/ready_session.h"
#include "features/settings/settings_page.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace tavrin;
using namespace tavrin::test;

namespace {

class ClearCacheTest : public ReadySessionTest {
protected:
    void SetUp() override { startSession(); }
    QString listFile(const QString& name) const
    {
        return session->store()->cacheFile(DocumentCache::key(QStringLiteral("screenprof"), name));
    }
    // Clears and gives the one message shown.
    QString clear(SettingsPage& page)
    {
        QSignalSpy messages(&page, &SettingsPage::message);
        page.clearCache();
        EXPECT_TRUE(spinUntil([&] { return !messages.isEmpty(); }, kPatienceMs)) << "waited for the page's message";
        return messages.isEmpty() ? QString() : messages.first().first().toString();
    }
};

} // namespace

TEST_F(ClearCacheTest, SaysClearedOnlyWhenEveryFileWent)
{
    ASSERT_TRUE(await(session->catalog().channels()).isOk());
    ASSERT_TRUE(QFile::exists(listFile(QStringLiteral("live_all"))));
    SettingsPage page(*session, nullptr, text, *clock, {});

    // A folder where the film list belongs cannot be removed as a file: the cache is not cleared,
    // though the rest of it went.
    ASSERT_TRUE(QDir().mkpath(listFile(QStringLiteral("vod_all")) + QStringLiteral("/blocked")));
    EXPECT_EQ(clear(page), text.call(QStringLiteral("settings.cacheNotCleared")));
    EXPECT_FALSE(QFile::exists(listFile(QStringLiteral("live_all"))));

    ASSERT_TRUE(QDir(listFile(QStringLiteral("vod_all"))).removeRecursively());
    EXPECT_EQ(clear(page), text.call(QStringLiteral("settings.cacheCleared")));
}
