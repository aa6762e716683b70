/*
 * Checks KeystoreSecretStore against a running keyring, in normal use and when the keyring cannot
 * be used. KeychainTest works in the parent process on an unlocked Secret Service, gives each case
 * a fresh profile id and removes the items afterwards. The unusable cases need another session
 * environment, so each KeychainUnreachable test starts a KeychainChild test by name under a given
 * setting, and that child skips itself when run under a different one. Passwords containing
 * "hunter2" act as markers to look for in the log and in files.
 */
#include "async_test.h"
#include "core/log.h"
#include "data/store/keystore_secret_store.h"
#include "keyring_session.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QUuid>
#include <gtest/gtest.h>
#include "qt_printers.h"
#include <qt6keychain/keychain.h>


using namespace tavrin;
using namespace tavrin::test;

namespace {



// Stores a raw value under a profile's item, as a damaged or foreign writer would.
bool storeRaw(const QString& profileId, const QString& value)
{
    QKeychain::WritePasswordJob job(QString::fromLatin1(KeystoreSecretStore::serviceName));
    // The job lives on the stack; with auto-delete on, it would try to delete itself once
    // finished.
    job.setAutoDelete(false);
    // With the fallback on, QtKeychain could keep the value in plain settings when no keyring is
    // available.
    job.setInsecureFallback(false);
    job.setKey(KeystoreSecretStore::itemName(profileId));
    job.setTextData(value);
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, [&done](QKeychain::Job*) { done = true; });
    job.start();
    spinUntil([&done] { return done; }, 30000);
    // done has to be checked as well: a job that has not finished yet also reports NoError.
    return done && job.error() == QKeychain::NoError;
}

// Returns copies, so the result stays valid after the log is cleared.
std::vector<LogEntry> entriesTagged(const QString& tag)
{
    std::vector<LogEntry> out;
    for (const auto& e : log().entries())
        if (e.tag == tag)
            out.push_back(e);
    return out;
}

// Counts strictly above the level: with debug given, debug entries themselves are left out.
int entriesAbove(LogLevel level)
{
    int n = 0;
    for (const auto& e : log().entries())
        if (e.level > level)
            ++n;
    return n;
}

// Every file under a folder whose bytes contain the text.
QStringList filesContaining(const QString& folder, const QByteArray& text)
{
    QStringList hits;
    // Hidden entries are included because settings under a home folder usually sit in dot folders.
    // A file that cannot be opened is passed over.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            hits << f.fileName();
    }
    return hits;
}

class KeychainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running.
        if (childSetting())
            GTEST_SKIP() << "runs in the parent only";
        ASSERT_TRUE(secretServiceReady()) << "no unlocked Secret Service: run the tests through scripts/test.sh";
        // The tests count log entries, so nothing from an earlier test may remain.
        log().clear();
    }
    void TearDown() override
    {
        // Runs after a failed assertion too. The items live in the keyring, outside this process,
        // and would otherwise outlast the run. After a skip the list is empty and the keyring is
        // not touched.
        for (const auto& id : used)
            await(store.remove(id));
    }
    // The id is noted before anything is stored under it, so TearDown also covers a test that
    // stops halfway.
    QString newId()
    {
        used << freshProfileId();
        return used.back();
    }

    KeystoreSecretStore store;
    QStringList used;
};

} // namespace

struct RoundTrip {
    const char* name;
    Credentials credentials;
    const char* stored; // the item's value, exactly
};

TEST_F(KeychainTest, StoresOneJsonItemPerProfileAndReadsItBack)
{
    const RoundTrip cases[] = {
        {"plain", {"alice", "s3cret"}, R"({"u":"alice","p":"s3cret"})"},
        {"empty password", {"bob", ""}, R"({"u":"bob","p":""})"},
        {"empty username", {"", "only-a-pin"}, R"({"u":"","p":"only-a-pin"})"},
        {"quotes and non-ASCII", {QStringLiteral("Zoë \"z\""), QStringLiteral("p\\ä😀")},
         "{\"u\":\"Zo\xC3\xAB \\\"z\\\"\",\"p\":\"p\\\\\xC3\xA4\xF0\x9F\x98\x80\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = newId();
        ASSERT_TRUE(await(store.write(id, c.credentials)).isOk());
        // Looked up without the store under test, so a mistake that write() and read() share would
        // still show.
        EXPECT_EQ(lookUpKeychainItem(id), QString::fromUtf8(c.stored));
        const auto back = await(store.read(id));
        ASSERT_TRUE(back.isOk());
        ASSERT_TRUE(back.value().has_value());
        EXPECT_EQ(*back.value(), c.credentials);
    }
    EXPECT_EQ(entriesAbove(LogLevel::debug), 0);
    EXPECT_FALSE(store.keyringUnavailable());
}

TEST_F(KeychainTest, WritingReplacesAndTwoEmptyTextsRemoveTheItem)
{
    const QString id = newId();
    ASSERT_TRUE(await(store.write(id, {"first", "one"})).isOk());
    // The second write to the same profile has to replace the item, as a profile has just one.
    ASSERT_TRUE(await(store.write(id, {"second", "two"})).isOk());
    EXPECT_EQ(await(store.read(id)).value(), (Credentials{"second", "two"}));

    ASSERT_TRUE(await(store.write(id, {})).isOk());
    EXPECT_FALSE(lookUpKeychainItem(id).has_value());
    const auto back = await(store.read(id));
    ASSERT_TRUE(back.isOk());
    // Ok without a value means that there is no secret; a keyring that cannot answer gives an Err
    // instead.
    EXPECT_FALSE(back.value().has_value());

    // Removing what is not there is no error and leaves no trace in the log.
    await(store.remove(id));
    ASSERT_TRUE(await(store.write(newId(), {})).isOk());
    EXPECT_EQ(entriesAbove(LogLevel::debug), 0);
}

TEST_F(KeychainTest, ItemsOfOtherProfilesStayApart)
{
    const QString a = newId();
    const QString b = newId();
    ASSERT_TRUE(await(store.write(a, {"a", "pa"})).isOk());
    ASSERT_TRUE(await(store.write(b, {"b", "pb"})).isOk());
    // Removing one profile's item must leave the other's readable, although both belong to the
    // same service.
    await(store.remove(a));
    EXPECT_FALSE(await(store.read(a)).value().has_value());
    EXPECT_EQ(await(store.read(b)).value(), (Credentials{"b", "pb"}));
}

struct StoredValue {
    const char* name;
    QString value;
    // nothing: the read is Ok without credentials
    std::optional<Credentials> expected;
    // When set, expected is not compared, since a failed read has no value.
    bool readFails;
    int readErrors; // error entries under "secrets.read"
};

TEST_F(KeychainTest, ReadsForeignAndDamagedValuesTolerantly)
{
    // Valid JSON that is no object counts as no credentials. In an object, a missing text or one
    // of the wrong type reads as empty, so {"u":5,"p":"x"} gives an empty username and "x". Key
    // order and extra keys do not matter.
    const StoredValue cases[] = {
        {"a list", QStringLiteral("[1,2]"), std::nullopt, false, 0},
        {"null", QStringLiteral("null"), std::nullopt, false, 0},
        {"a number as username", QStringLiteral(R"({"u":5,"p":"x"})"), Credentials{"", "x"}, false, 0},
        {"password missing", QStringLiteral(R"({"u":"me"})"), Credentials{"me", ""}, false, 0},
        {"extra keys", QStringLiteral(R"({"p":"b","u":"a","x":1})"), Credentials{"a", "b"}, false, 0},
        // Not JSON: logged, and an Err so that a caller never mistakes it for "no secret".
        {"not JSON", QStringLiteral("hunter2-not-json"), std::nullopt, true, 1},
        {"cut short", QStringLiteral(R"({"u":"a","p":"hunter2)"), std::nullopt, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log().clear();
        const QString id = newId();
        // Goes round write(), which could not produce these values.
        ASSERT_TRUE(storeRaw(id, c.value));
        const auto back = await(store.read(id));
        EXPECT_EQ(back.isErr(), c.readFails);
        if (back.isOk()) {
            EXPECT_EQ(back.value(), c.expected);
        }
        const auto errors = entriesTagged(QStringLiteral("secrets.read"));
        EXPECT_EQ(int(errors.size()), c.readErrors);
        // The same number as above, so the error under "secrets.read" is the only entry above
        // debug.
        EXPECT_EQ(entriesAbove(LogLevel::debug), c.readErrors);
        // Looks through every level, debug included. Both values that are not JSON contain the
        // marker, so an error message quoting its input would be caught.
        for (const auto& e : log().entries())
            EXPECT_FALSE(e.message.contains(QLatin1String("hunter2"))) << "the value reached the log";
    }
}

// --- the keyring cannot be used ---------------------------------------------------------------

TEST(KeychainUnreachable, NoSessionBusFailsWritesAndReadsAndWritesNothingInTheClear)
{
    expectChildTestPasses(QStringLiteral("KeychainChild.WithoutSessionBus"), KeyringSetting::noSessionBus);
}

TEST(KeychainUnreachable, SessionWithoutKeyringFailsWrites)
{
    // This setting gives the child a session bus but no keyring. The locked case uses the same one
    // and starts a keyring itself.
    expectChildTestPasses(QStringLiteral("KeychainChild.WithoutKeyring"), KeyringSetting::privateSession);
}

TEST(KeychainUnreachable, LockedKeyringIsAFailureNotAMissingSecret)
{
    expectChildTestPasses(QStringLiteral("KeychainChild.Locked"), KeyringSetting::privateSession);
}

// The children: each runs only inside runChildTest's environment.

namespace {
// Exercises a store that cannot reach any keyring: every call fails, the reason is logged as an
// error once, and the password ends up in no file. Without any keyring nothing can be stored, so
// a read may also truthfully answer that there is no secret.
void expectUnusableKeyring(bool readFails)
{
    log().clear();
    KeystoreSecretStore store;
    const QString id = freshProfileId();
    const auto written = await(store.write(id, {"user", "hunter2-secret"}));
    // Leaves this helper before failure() is asked of a successful result.
    ASSERT_TRUE(written.isErr());
    EXPECT_EQ(written.failure().kind, FailureKind::storage);
    EXPECT_TRUE(store.keyringUnavailable());
    const auto read = await(store.read(id));
    if (readFails)
        EXPECT_TRUE(read.isErr());
    else
        EXPECT_FALSE(read.isOk() && read.value().has_value());
    // A second failed write, under another profile, and the removal after it give the store more
    // chances to repeat the error; the count below must still be one.
    EXPECT_TRUE(await(store.write(freshProfileId(), {"other", "pw"})).isErr());
    await(store.remove(id));

    int errors = 0;
    for (const auto& e : log().entries()) {
        if (e.level == LogLevel::error) {
            ++errors;
            EXPECT_TRUE(e.message.contains(QLatin1String("Secret Service"))) << e.message.toStdString();
        }
        EXPECT_FALSE(e.message.contains(QLatin1String("hunter2")));
    }
    EXPECT_EQ(errors, 1) << "the unusable keyring is explained once";
    EXPECT_EQ(filesContaining(QDir::homePath(), "hunter2-secret"), QStringList());
}
} // namespace

TEST(KeychainChild, WithoutSessionBus)
{
    if (childSetting() != KeyringSetting::noSessionBus)
        GTEST_SKIP();
    // Without a bus a read has to fail; answering that there is no secret is not accepted here.
    expectUnusableKeyring(true);
}

TEST(KeychainChild, WithoutKeyring)
{
    if (childSetting() != KeyringSetting::privateSession)
        GTEST_SKIP();
    PrivateKeyringCleanup cleanup; // the bus starts a keyring daemon on demand
    expectUnusableKeyring(false);
}

TEST(KeychainChild, Locked)
{
    if (childSetting() != KeyringSetting::privateSession)
        GTEST_SKIP();
    // Declared before the keyring starts, so its destructor runs last, also when an ASSERT ends
    // the test early.
    PrivateKeyringCleanup cleanup;
    ASSERT_TRUE(startPrivateKeyring());
    const QString id = freshProfileId();
    {
        // The store that wrote while the keyring was open is gone before locking, so the one
        // created below has to find out about the lock by itself.
        KeystoreSecretStore store;
        ASSERT_TRUE(await(store.write(id, {"kept", "hunter2-kept"})).isOk());
    }
    ASSERT_TRUE(lockKeyring());

    log().clear();
    KeystoreSecretStore store;
    const auto read = await(store.read(id));
    EXPECT_TRUE(read.isErr()) << "a locked keyring must not read as a missing secret";
    EXPECT_TRUE(await(store.write(id, {"new", "hunter2-new"})).isErr());
    EXPECT_TRUE(store.keyringUnavailable());
    // Two empty texts mean removal, and a removal reports Ok even when the keyring refuses it. The
    // lookup at the end shows that the item stayed.
    EXPECT_TRUE(await(store.write(id, {})).isOk()) << "removal failures are logged, not passed on";
    EXPECT_EQ(int(entriesTagged(QStringLiteral("secrets.read")).size()), 1);

    // Nothing was replaced or removed while locked: a new keyring daemon opens the same item.
    ASSERT_TRUE(stopKeyring());
    ASSERT_TRUE(startPrivateKeyring());
    // The old value proves that neither the refused write nor the removal got through.
    EXPECT_EQ(lookUpKeychainItem(id), QStringLiteral(R"({"u":"kept","p":"hunter2-kept"})"));
    EXPECT_EQ(filesContaining(QDir::homePath() + QStringLiteral("/.config"), "hunter2"), QStringList());
}
