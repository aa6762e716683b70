#include "async_test.h"
#include "core/gzip.h"
#include "core/log.h"
#include "data/repo/profile_repository.h"
#include "data/store/keystore_secret_store.h"
#include "keyring_session.h"
#include "manual_clock.h"
#include "temp_dir.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>
#include "qt_printers.h"


using namespace tavrin;
using namespace tavrin::test;

namespace {



Profile makeProfile(const QString& id, const QString& name, const QString& user, const QString& password,
                    qint64 createdMs, std::optional<qint64> usedMs = std::nullopt)
{
    Profile p;
    p.id = id;
    p.name = name;
    p.kind = user.isEmpty() && password.isEmpty() ? PlaylistKind::m3u : PlaylistKind::xtream;
    p.baseUrl = QUrl(QStringLiteral("http://panel.example:8080/") + name);
    p.username = user;
    p.password = password;
    p.createdAt = LocalDateTime::fromEpochMs(createdMs);
    if (usedMs)
        p.lastUsedAt = LocalDateTime::fromEpochMs(*usedMs);
    return p;
}

QStringList idsOf(const QList<Profile>& list)
{
    QStringList out;
    for (const auto& p : list)
        out << p.id;
    return out;
}

int logCount(LogLevel level, const QString& tag)
{
    int n = 0;
    for (const auto& e : log().entries())
        if (e.level == level && e.tag == tag)
            ++n;
    return n;
}

// A store in a temporary folder, the real keyring, and a way to start the repository afresh
// ("restart") over the same folder.
class ProfileRepositoryBase : public TempDirTest {
protected:
    void openStore()
    {
        auto opened = await(LocalStore::open(clock, path(QStringLiteral("support"))));
        ASSERT_TRUE(opened.isOk());
        store = opened.value();
    }
    std::unique_ptr<ProfileRepository> restart()
    {
        secrets = std::make_shared<KeystoreSecretStore>();
        return std::make_unique<ProfileRepository>(store, secrets);
    }
    QString dataFile(const QString& key) const { return path(QStringLiteral("support/data/")) + LocalStore::fileStem(key) + QStringLiteral(".json"); }
    void writePlain(const QString& key, const QByteArray& text) { writeFile(QStringLiteral("support/data/") + LocalStore::fileStem(key) + QStringLiteral(".json"), text); }
    boost::json::value document(const QString& key) { return await(store->read(key)).value_or(boost::json::value()); }
    QString newId()
    {
        ids << freshProfileId();
        return ids.back();
    }

    ManualClock clock;
    std::shared_ptr<LocalStore> store;
    std::shared_ptr<KeystoreSecretStore> secrets;
    QStringList ids;
};

class ProfileRepositoryTest : public ProfileRepositoryBase {
protected:
    void SetUp() override
    {
        if (childSetting())
            GTEST_SKIP() << "runs in the parent only";
        ASSERT_TRUE(secretServiceReady()) << "no unlocked Secret Service: run the tests through scripts/test.sh";
        log().clear();
        openStore();
    }
    void TearDown() override
    {
        KeystoreSecretStore cleaner;
        for (const auto& id : ids)
            await(cleaner.remove(id));
    }
};

} // namespace

TEST_F(ProfileRepositoryTest, KeepsCredentialsInTheKeyringOnlyAndReadsEverythingBackAfterARestart)
{
    const QString a = newId(), b = newId();
    {
        auto repo = restart();
        ASSERT_TRUE(await(repo->save(makeProfile(a, "Panel", "alice", "s3cret", 1000, 5000))).isOk());
        ASSERT_TRUE(await(repo->save(makeProfile(b, "List", "", "", 2000))).isOk());
        await(repo->setActive(b));
    }
    // The document never carries credentials.
    const auto profiles = document(QStringLiteral("profiles"));
    ASSERT_TRUE(profiles.is_array());
    ASSERT_EQ(profiles.as_array().size(), 2u);
    for (const auto& entry : profiles.as_array()) {
        EXPECT_EQ(entry.as_object().at("username"), "");
        EXPECT_EQ(entry.as_object().at("password"), "");
    }
    EXPECT_FALSE(readFile(QStringLiteral("support/data/profiles.json")).contains("s3cret"));
    EXPECT_EQ(lookUpKeychainItem(a), QStringLiteral(R"({"u":"alice","p":"s3cret"})"));
    EXPECT_FALSE(lookUpKeychainItem(b).has_value());

    auto repo = restart();
    const auto list = await(repo->all());
    ASSERT_EQ(idsOf(list), (QStringList{a, b})) << "most recently used first";
    EXPECT_EQ(list[0].username, QStringLiteral("alice"));
    EXPECT_EQ(list[0].password, QStringLiteral("s3cret"));
    EXPECT_EQ(list[0].name, QStringLiteral("Panel"));
    EXPECT_EQ(list[0].lastUsedAt, LocalDateTime::fromEpochMs(5000));
    EXPECT_TRUE(list[1].username.isEmpty());
    EXPECT_EQ(await(repo->activeId()), std::optional<QString>(b));
    EXPECT_EQ(await(repo->active())->id, b);
}

// An encoded blank in the address (path or password) must not cost the playlist at the next start.
TEST_F(ProfileRepositoryTest, AddressesWithEncodedBlanksSurviveRestartsAndLaterSaves)
{
    const QString a = newId(), b = newId();
    Profile spaced = makeProfile(a, "Spaced", "u", "p w", 1000, 5000);
    spaced.baseUrl = QUrl(QStringLiteral("http://h.example/my%20list.m3u?password=a%20b"));
    spaced.epgUrl = QUrl(QStringLiteral("http://h.example/my%20guide.xml"));
    ASSERT_TRUE(await(restart()->save(spaced)).isOk());
    {
        auto repo = restart();
        ASSERT_EQ(idsOf(await(repo->all())), QStringList{a});
        ASSERT_TRUE(await(repo->save(makeProfile(b, "Other", "", "", 2000))).isOk());
    }
    const auto list = await(restart()->all());
    ASSERT_EQ(idsOf(list), (QStringList{a, b}));
    EXPECT_EQ(list[0].baseUrl, spaced.baseUrl);
    EXPECT_EQ(list[0].epgUrl, spaced.epgUrl);
    EXPECT_EQ(list[0].password, QStringLiteral("p w"));
}

TEST_F(ProfileRepositoryTest, OrdersByLastUseOrCreationAndListsNewProfilesLastUntilTheNextStart)
{
    const QString old = newId(), used = newId(), fresh = newId(), added = newId();
    {
        auto repo = restart();
        ASSERT_TRUE(await(repo->save(makeProfile(old, "old", "", "", 1000))).isOk());
        ASSERT_TRUE(await(repo->save(makeProfile(used, "used", "", "", 2000, 9000))).isOk());
        ASSERT_TRUE(await(repo->save(makeProfile(fresh, "fresh", "", "", 8000))).isOk());
    }
    auto repo = restart();
    EXPECT_EQ(idsOf(await(repo->all())), (QStringList{used, fresh, old}));
    ASSERT_TRUE(await(repo->save(makeProfile(added, "added", "", "", 99000))).isOk());
    EXPECT_EQ(idsOf(await(repo->all())), (QStringList{used, fresh, old, added}));
    // Saving an existing profile keeps its place.
    ASSERT_TRUE(await(repo->save(makeProfile(old, "renamed", "", "", 1000))).isOk());
    EXPECT_EQ(idsOf(await(repo->all())), (QStringList{used, fresh, old, added}));
    EXPECT_EQ(await(repo->byId(old))->name, QStringLiteral("renamed"));
    EXPECT_EQ(idsOf(await(restart()->all())), (QStringList{added, used, fresh, old}));
}

TEST_F(ProfileRepositoryTest, MovesCredentialsOfAnOldDocumentIntoTheKeyring)
{
    const QString a = newId(), b = newId(), c = newId();
    const QByteArray old = QStringLiteral(R"([
        {"id":"%1","name":"A","kind":"xtream","baseUrl":"http://a.example","username":"ua","password":"pa","createdAt":"2024-01-01T10:00:00.000"},
        {"id":"%2","name":"B","kind":"xtream","baseUrl":"http://b.example","username":"ub","password":"","createdAt":"2024-01-02T10:00:00.000"},
        {"id":"%3","name":"C","kind":"m3u","baseUrl":"http://c.example/list.m3u","username":"","password":"","createdAt":"2024-01-03T10:00:00.000"}
    ])").arg(a, b, c).toUtf8();
    writePlain(QStringLiteral("profiles"), old);

    auto repo = restart();
    const auto list = await(repo->all());
    ASSERT_EQ(idsOf(list), (QStringList{c, b, a}));
    EXPECT_EQ(list[2].password, QStringLiteral("pa"));
    EXPECT_EQ(logCount(LogLevel::info, QStringLiteral("profiles")), 1);
    bool reported = false;
    for (const auto& e : log().entries())
        reported = reported || e.message == QStringLiteral("2 set(s) of credentials moved to the platform secret store");
    EXPECT_TRUE(reported);

    EXPECT_EQ(lookUpKeychainItem(a), QStringLiteral(R"({"u":"ua","p":"pa"})"));
    EXPECT_EQ(lookUpKeychainItem(b), QStringLiteral(R"({"u":"ub","p":""})"));
    // Compressed bytes may hold any two letters by chance: look inside.
    const QByteArray raw = readFile(QStringLiteral("support/data/profiles.json"));
    ASSERT_TRUE(looksGzip(raw)) << "the document was rewritten compressed";
    const QByteArray rewritten = gzipDecompress(raw).value_or(QByteArray());
    ASSERT_FALSE(rewritten.isEmpty());
    EXPECT_FALSE(rewritten.contains("\"ua\"")) << "the document was rewritten without credentials";
    EXPECT_FALSE(rewritten.contains("\"pa\""));
    const auto rewrittenDocument = document(QStringLiteral("profiles"));
    for (const auto& entry : rewrittenDocument.as_array())
        EXPECT_EQ(entry.as_object().at("password"), "");

    const auto again = await(restart()->all());
    EXPECT_EQ(again[2].username, QStringLiteral("ua"));
    EXPECT_EQ(again[1].username, QStringLiteral("ub"));
}

TEST_F(ProfileRepositoryTest, ADocumentWithoutCredentialsIsNotRewrittenOnLoad)
{
    const QString a = newId();
    const QByteArray plain = QStringLiteral(R"([{"id":"%1","name":"A","baseUrl":"http://a.example","username":"","password":""}])").arg(a).toUtf8();
    writePlain(QStringLiteral("profiles"), plain);
    EXPECT_EQ(await(restart()->all()).size(), 1);
    EXPECT_EQ(readFile(QStringLiteral("support/data/profiles.json")), plain);
    EXPECT_EQ(logCount(LogLevel::info, QStringLiteral("profiles")), 0);
}

TEST_F(ProfileRepositoryTest, DamagedDocumentsReadAsNothingAndBadEntriesAreDropped)
{
    const QString good = newId();
    struct Case {
        const char* name;
        QByteArray profiles;
        QByteArray active;
        int expected;
    } cases[] = {
        {"not JSON", "\x1f\x8b garbage", "{", 0},
        {"an object", R"({"id":"x"})", "[]", 0},
        {"bad entries", QStringLiteral(R"([{"name":"no id","baseUrl":"http://x"},{"id":"noscheme","baseUrl":"panel.example"},
            {"id":"blank","baseUrl":"  "},7,"text",{"id":"%1","baseUrl":"http://ok.example"},{"id":"%1","baseUrl":"http://again.example"}])").arg(good).toUtf8(),
         R"({"id":"  "})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writePlain(QStringLiteral("profiles"), c.profiles);
        writePlain(QStringLiteral("active_profile"), c.active);
        auto repo = restart();
        const auto list = await(repo->all());
        EXPECT_EQ(list.size(), c.expected);
        if (c.expected == 1) {
            EXPECT_EQ(list[0].baseUrl, QUrl(QStringLiteral("http://ok.example")));
        }
        EXPECT_FALSE(await(repo->activeId()).has_value());
        EXPECT_FALSE(await(repo->active()).has_value());
    }
}

TEST_F(ProfileRepositoryTest, ActiveProfileAnswers)
{
    const QString a = newId(), b = newId();
    auto repo = restart();
    EXPECT_FALSE(await(repo->active()).has_value()) << "no active_profile document";
    ASSERT_TRUE(await(repo->save(makeProfile(a, "A", "", "", 1000))).isOk());
    await(repo->setActive(QStringLiteral("deleted-long-ago")));
    EXPECT_EQ(await(repo->activeId()), std::optional<QString>(QStringLiteral("deleted-long-ago")));
    EXPECT_FALSE(await(repo->active()).has_value()) << "names no saved profile";
    writePlain(QStringLiteral("active_profile"), QStringLiteral(R"({"id":"  %1 "})").arg(a).toUtf8());
    EXPECT_EQ(await(repo->active())->id, a);
    await(repo->setActive(std::nullopt));
    EXPECT_TRUE(document(QStringLiteral("active_profile")).as_object().at("id").is_null());
    EXPECT_FALSE(await(repo->activeId()).has_value());
    Q_UNUSED(b);
}

TEST_F(ProfileRepositoryTest, TouchRecordsNowAndIgnoresUnknownProfiles)
{
    const QString a = newId();
    auto repo = restart();
    ASSERT_TRUE(await(repo->touch(QStringLiteral("nobody"))).isOk());
    EXPECT_FALSE(QFileInfo::exists(dataFile(QStringLiteral("profiles")))) << "an unknown identity writes nothing";

    ASSERT_TRUE(await(repo->save(makeProfile(a, "A", "u", "p", 1000))).isOk());
    clock.setNowUs(1'800'000'000'123'456LL);
    ASSERT_TRUE(await(repo->touch(a)).isOk());
    const auto back = await(restart()->byId(a));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->lastUsedAt, LocalDateTime::fromEpochUs(1'800'000'000'123'456LL));
    EXPECT_EQ(back->password, QStringLiteral("p"));
}

TEST_F(ProfileRepositoryTest, RemovingDeletesTheProfilesDocumentsAndSecretAndMovesTheActiveMark)
{
    const QString a = newId(), b = newId(), c = newId();
    auto repo = restart();
    ASSERT_TRUE(await(repo->save(makeProfile(a, "A", "ua", "pa", 3000, 3000))).isOk());
    ASSERT_TRUE(await(repo->save(makeProfile(b, "B", "ub", "pb", 2000))).isOk());
    ASSERT_TRUE(await(repo->save(makeProfile(c, "C", "", "", 1000))).isOk());
    await(repo->setActive(a));
    ASSERT_TRUE(await(store->write(DocumentCache::key(a, QStringLiteral("userdata")), boost::json::object{{"x", 1}})).isOk());
    ASSERT_TRUE(await(store->write(DocumentCache::key(a + QStringLiteral("_v1"), QStringLiteral("userdata")), boost::json::object{{"x", 1}})).isOk());
    ASSERT_TRUE(await(store->write(DocumentCache::key(b, QStringLiteral("userdata")), boost::json::object{{"x", 2}})).isOk());

    ASSERT_TRUE(await(repo->remove(a)).isOk());
    EXPECT_EQ(idsOf(await(repo->all())), (QStringList{b, c}));
    EXPECT_FALSE(await(store->read(DocumentCache::key(a, QStringLiteral("userdata")))).has_value());
    EXPECT_FALSE(await(store->read(DocumentCache::key(a + QStringLiteral("_v1"), QStringLiteral("userdata")))).has_value());
    EXPECT_TRUE(await(store->read(DocumentCache::key(b, QStringLiteral("userdata")))).has_value());
    EXPECT_FALSE(lookUpKeychainItem(a).has_value());
    EXPECT_TRUE(lookUpKeychainItem(b).has_value());
    EXPECT_EQ(await(repo->activeId()), std::optional<QString>(b)) << "the first remaining in the cached order";

    // Removing a profile that is not active leaves the mark alone.
    ASSERT_TRUE(await(repo->remove(c)).isOk());
    EXPECT_EQ(await(repo->activeId()), std::optional<QString>(b));
    ASSERT_TRUE(await(repo->remove(b)).isOk());
    EXPECT_TRUE(document(QStringLiteral("active_profile")).as_object().at("id").is_null());
    EXPECT_TRUE(await(restart()->all()).isEmpty());
}

TEST_F(ProfileRepositoryTest, RemoveStopsWhenTheListCannotBeWritten)
{
    const QString a = newId(), b = newId();
    auto repo = restart();
    ASSERT_TRUE(await(repo->save(makeProfile(a, "A", "ua", "pa", 2000))).isOk());
    ASSERT_TRUE(await(repo->save(makeProfile(b, "B", "", "", 1000))).isOk());
    await(repo->setActive(a));
    const QString userData = DocumentCache::key(a, QStringLiteral("userdata"));
    ASSERT_TRUE(await(store->write(userData, boost::json::object{{"x", 1}})).isOk());

    // A folder where the document should be: every write of "profiles" fails.
    ASSERT_TRUE(QFile::remove(dataFile(QStringLiteral("profiles"))));
    ASSERT_TRUE(QDir().mkpath(dataFile(QStringLiteral("profiles"))));

    const auto removed = await(repo->remove(a));
    ASSERT_TRUE(removed.isErr());
    EXPECT_EQ(removed.failure().kind, FailureKind::storage);
    EXPECT_EQ(idsOf(await(repo->all())), (QStringList{a, b})) << "still listed";
    EXPECT_TRUE(await(store->read(userData)).has_value()) << "its documents stay";
    EXPECT_EQ(lookUpKeychainItem(a), QStringLiteral(R"({"u":"ua","p":"pa"})")) << "its secret stays";
    EXPECT_EQ(await(repo->activeId()), std::optional<QString>(a));

    // A failed save leaves the cached list as it was.
    EXPECT_TRUE(await(repo->save(makeProfile(newId(), "N", "", "", 5000))).isErr());
    EXPECT_EQ(idsOf(await(repo->all())), (QStringList{a, b}));
}

namespace {
QCoro::Task<void> collect(QCoro::Task<VoidResult> task, QList<VoidResult>* out)
{
    VoidResult r = co_await std::move(task);
    out->append(std::move(r));
}
} // namespace

TEST_F(ProfileRepositoryTest, OverlappingSavesTouchesAndRemovalsLoseNothing)
{
    const QString a = newId(), b = newId(), c = newId(), d = newId(), e = newId();
    {
        auto repo = restart();
        ASSERT_TRUE(await(repo->save(makeProfile(a, "A", "ua", "pa", 1000))).isOk());
        ASSERT_TRUE(await(repo->save(makeProfile(d, "D", "ud", "pd", 900))).isOk());
    }
    auto repo = restart();
    // Started together, none waiting for another, before the list was even loaded.
    QList<VoidResult> results;
    collect(repo->save(makeProfile(b, "B", "ub", "pb", 2000)), &results);
    collect(repo->touch(a), &results);
    collect(repo->save(makeProfile(c, "C", "", "", 3000)), &results);
    collect(repo->remove(d), &results);
    collect(repo->save(makeProfile(e, "E", "ue", "pe", 4000)), &results);
    ASSERT_TRUE(spinUntil([&] { return results.size() == 5; }, 60000));
    for (const auto& r : results)
        EXPECT_TRUE(r.isOk()) << r.toString().toStdString();

    EXPECT_EQ(idsOf(await(repo->all())), (QStringList{a, b, c, e}));
    const auto back = await(restart()->all());
    QStringList sorted = idsOf(back);
    std::sort(sorted.begin(), sorted.end());
    QStringList expected{a, b, c, e};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);
    EXPECT_FALSE(lookUpKeychainItem(d).has_value());
    for (const auto& p : back) {
        if (p.id == e) {
            EXPECT_EQ(p.password, QStringLiteral("pe"));
        }
    }
}

// --- the keyring cannot be used ---------------------------------------------------------------

TEST(ProfileRepositoryKeyring, WithoutSessionBusSavesFailButTheRunKeepsTheCredentials)
{
    expectChildTestPasses(QStringLiteral("ProfileRepositoryChild.WithoutSessionBus"), KeyringSetting::noSessionBus);
}

TEST(ProfileRepositoryKeyring, PlainCredentialsTheKeyringRefusesStayAndAreTriedOncePerRun)
{
    expectChildTestPasses(QStringLiteral("ProfileRepositoryChild.PlainCredentialsRefused"), KeyringSetting::noSessionBus);
}

TEST(ProfileRepositoryKeyring, LockedKeyringNeverCostsAProfileItsCredentials)
{
    expectChildTestPasses(QStringLiteral("ProfileRepositoryChild.Locked"), KeyringSetting::privateSession);
}

namespace {
class ProfileRepositoryChild : public ProfileRepositoryBase {
protected:
    void SetUp() override
    {
        if (!childSetting())
            GTEST_SKIP() << "runs only as a child of ProfileRepositoryKeyring";
        log().clear();
        openStore();
    }
};
} // namespace

TEST_F(ProfileRepositoryChild, WithoutSessionBus)
{
    if (childSetting() != KeyringSetting::noSessionBus)
        GTEST_SKIP();
    const QString a = newId(), m = newId();
    auto repo = restart();
    const auto saved = await(repo->save(makeProfile(a, "A", "ua", "hunter2-pa", 1000)));
    ASSERT_TRUE(saved.isErr()) << "the caller learns that the credentials were not stored";
    EXPECT_EQ(saved.failure().kind, FailureKind::storage);
    // For this run the profile is there, credentials and all, so the user can sign in.
    const auto held = await(repo->byId(a));
    ASSERT_TRUE(held.has_value());
    EXPECT_EQ(held->password, QStringLiteral("hunter2-pa"));
    // A profile without credentials needs no keyring; the refused one stays out of the document.
    EXPECT_TRUE(await(repo->save(makeProfile(m, "M", "", "", 2000))).isOk());
    EXPECT_TRUE(await(repo->touch(m)).isOk());
    EXPECT_TRUE(await(repo->touch(a)).isErr());
    const auto stored = document(QStringLiteral("profiles"));
    ASSERT_EQ(stored.as_array().size(), 1u);
    EXPECT_EQ(stored.as_array()[0].as_object().at("id"), m.toStdString().c_str());

    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("hunter2")) << f.fileName().toStdString();
    }
    for (const auto& e : log().entries())
        EXPECT_FALSE(e.message.contains(QLatin1String("hunter2")));

    const auto afterRestart = await(restart()->all());
    EXPECT_EQ(idsOf(afterRestart), (QStringList{m}));
}

TEST_F(ProfileRepositoryChild, PlainCredentialsRefused)
{
    if (childSetting() != KeyringSetting::noSessionBus)
        GTEST_SKIP();
    const QString legacy = newId(), n = newId(), m = newId();
    writePlain(QStringLiteral("profiles"), QStringLiteral(R"([
        {"id":"%1","name":"L","baseUrl":"http://l.example","username":"ul","password":"pl","createdAt":"2024-01-02T10:00:00.000"},
        {"id":"%2","name":"N","kind":"m3u","baseUrl":"http://n.example/list.m3u","username":"","password":"","createdAt":"2024-01-01T10:00:00.000"}
    ])").arg(legacy, n).toUtf8());

    auto repo = restart();
    ASSERT_EQ(idsOf(await(repo->all())), (QStringList{legacy, n}));
    EXPECT_EQ(logCount(LogLevel::error, QStringLiteral("profiles.secrets")), 1);
    // Later changes of other profiles neither ask the keyring again nor log the refusal again.
    EXPECT_TRUE(await(repo->save(makeProfile(m, "M", "", "", 3000))).isOk());
    EXPECT_TRUE(await(repo->touch(n)).isOk());
    EXPECT_TRUE(await(repo->save(makeProfile(m, "M2", "", "", 3000))).isOk());
    EXPECT_EQ(logCount(LogLevel::error, QStringLiteral("profiles.secrets")), 1);
    EXPECT_EQ(logCount(LogLevel::error, QStringLiteral("secrets.write")), 1);

    // Nothing lost: the old entry and its credentials stay until the keyring takes them.
    EXPECT_EQ(await(repo->byId(legacy))->password, QStringLiteral("pl"));
    const auto stored = document(QStringLiteral("profiles")).as_array();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].as_object().at("password"), "pl");
    EXPECT_EQ(stored[2].as_object().at("name"), "M2");
    // A new run tries again.
    log().clear();
    EXPECT_EQ(await(restart()->byId(legacy))->username, QStringLiteral("ul"));
    EXPECT_EQ(logCount(LogLevel::error, QStringLiteral("profiles.secrets")), 1);
}

TEST_F(ProfileRepositoryChild, Locked)
{
    if (childSetting() != KeyringSetting::privateSession)
        GTEST_SKIP();
    PrivateKeyringCleanup cleanup;
    ASSERT_TRUE(startPrivateKeyring());
    const QString a = newId(), b = newId(), m = newId(), legacy = newId();
    {
        auto repo = restart();
        ASSERT_TRUE(await(repo->save(makeProfile(a, "A", "ua", "pa", 3000))).isOk());
        ASSERT_TRUE(await(repo->save(makeProfile(b, "B", "ub", "pb", 2000))).isOk());
    }
    ASSERT_TRUE(lockKeyring());

    auto repo = restart();
    const auto list = await(repo->all());
    ASSERT_EQ(idsOf(list), (QStringList{a, b}));
    EXPECT_TRUE(list[0].password.isEmpty()) << "unreadable: empty for this run";
    // Saving other profiles, touching and re-saving the unread ones must not blank their items.
    EXPECT_TRUE(await(repo->save(makeProfile(m, "M", "", "", 4000))).isOk());
    EXPECT_TRUE(await(repo->touch(a)).isOk());
    Profile renamed = list[1];
    renamed.name = QStringLiteral("B renamed");
    EXPECT_TRUE(await(repo->save(renamed)).isOk());
    // New credentials the keyring refuses fail the save; the document keeps the old entry.
    Profile changed = list[0];
    changed.password = QStringLiteral("new-pa");
    EXPECT_TRUE(await(repo->save(changed)).isErr());
    EXPECT_EQ(await(repo->byId(a))->password, QStringLiteral("new-pa")) << "held for this run";

    // An old document whose credentials cannot move is left as it is.
    const QByteArray old = QStringLiteral(R"([{"id":"%1","name":"L","baseUrl":"http://l.example","username":"ul","password":"pl"}])").arg(legacy).toUtf8();
    writeFile(QStringLiteral("legacy/data/profiles.json"), old);
    auto otherStore = await(LocalStore::open(clock, path(QStringLiteral("legacy")))).value();
    ProfileRepository legacyRepo(otherStore, std::make_shared<KeystoreSecretStore>());
    EXPECT_EQ(await(legacyRepo.all())[0].password, QStringLiteral("pl"));
    EXPECT_EQ(readFile(QStringLiteral("legacy/data/profiles.json")), old);

    // Unlocked again (a new keyring daemon over the same keyring file): every secret is intact.
    ASSERT_TRUE(stopKeyring());
    ASSERT_TRUE(startPrivateKeyring());
    EXPECT_EQ(lookUpKeychainItem(a), QStringLiteral(R"({"u":"ua","p":"pa"})"));
    EXPECT_EQ(lookUpKeychainItem(b), QStringLiteral(R"({"u":"ub","p":"pb"})"));
    const auto stored = document(QStringLiteral("profiles")).as_array();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].as_object().at("name"), "B renamed");
}


TEST_F(ProfileRepositoryTest, AnM3uAddressKeepsItsCredentialsInTheKeyringAndTheDocumentOnlyThePlainAddress)
{
    const QString id = newId();
    const QUrl whole(QStringLiteral("http://sub:pw-m3u-7@lists.example:8080/get.php?username=sub&password=pw-m3u-7&type=m3u_plus"));
    Profile p = makeProfile(id, "List", "", "", 1000);
    p.baseUrl = whole;
    Profile plain = makeProfile(newId(), "Plain", "", "", 2000);

    auto repo = restart();
    ASSERT_TRUE(await(repo->save(p)).isOk());
    ASSERT_TRUE(await(repo->save(plain)).isOk());
    const QString raw = QString::fromStdString(boost::json::serialize(document(QStringLiteral("profiles"))));
    EXPECT_FALSE(raw.contains(QStringLiteral("pw-m3u-7"))) << raw.toStdString();
    EXPECT_TRUE(raw.contains(QStringLiteral("lists.example:8080/get.php"))) << raw.toStdString();
    EXPECT_TRUE(lookUpKeychainItem(id).value_or(QString()).contains(QStringLiteral("pw-m3u-7"))) << lookUpKeychainItem(id).value_or(QStringLiteral("none")).toStdString();
    EXPECT_FALSE(lookUpKeychainItem(plain.id).has_value()) << "an address without credentials needs no secret";

    auto again = restart();
    const auto read = await(again->byId(id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->baseUrl, whole);
    EXPECT_EQ(await(again->byId(plain.id))->baseUrl, plain.baseUrl);
}

TEST_F(ProfileRepositoryTest, AnM3uAddressStoredWholeBeforeReadsAsItStandsAndIsRewrittenWithoutCredentialsAtTheNextSave)
{
    const QString id = newId();
    const QString whole = QStringLiteral("http://lists.example/get.php?username=old&password=pw-old-3");
    writePlain(QStringLiteral("profiles"),
               QStringLiteral(R"([{"id":"%1","name":"Old","kind":"m3u","baseUrl":"%2","username":"","password":"",)"
                              R"("format":"auto","createdAt":"2024-01-01T10:00:00.000000"}])")
                   .arg(id, whole)
                   .toUtf8());
    auto repo = restart();
    const auto read = await(repo->byId(id));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->baseUrl, QUrl(whole)) << "read as it stands";

    ASSERT_TRUE(await(repo->touch(id)).isOk());
    const QString raw = QString::fromStdString(boost::json::serialize(document(QStringLiteral("profiles"))));
    EXPECT_FALSE(raw.contains(QStringLiteral("pw-old-3"))) << raw.toStdString();
    auto after = restart();
    EXPECT_EQ(await(after->byId(id))->baseUrl, QUrl(whole));
}
