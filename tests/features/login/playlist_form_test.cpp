// The playlist form against the test panel, a real session on a temporary store and the Secret
// Service of the test environment.
#include "async_test.h"
#include "core/log.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/store/local_store.h"
#include "features/login/playlist_form_state.h"
#include "features/login/server_url.h"
#include "keyring_session.h"
#include "l10n/app_text.h"
#include "m3u_server.h"
#include "manual_clock.h"
#include "state/session.h"
#include "temp_dir.h"
#include "test_panel.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrlQuery>
#include <boost/json.hpp>
#include <gtest/gtest.h>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Runs a task without waiting; the flag turns true when it ends.
QCoro::Task<void> _flag(QCoro::Task<void> task, std::shared_ptr<bool> done)
{
    // The coroutine frame owns the task, taken by value, until the await ends. The flag is set
    // only after the await returns normally; an exception out of the task leaves it false.
    co_await std::move(task);
    *done = true;
}
// Starts the task at once and drops the handle of the wrapping coroutine, which a QCoro task
// survives. The flag is shared because either side can finish first: the coroutine still writes to
// it if the test has already returned.
std::shared_ptr<bool> launchVoid(QCoro::Task<void>&& task)
{
    auto done = std::make_shared<bool>(false);
    _flag(std::move(task), done);
    return done;
}

const QString kUser = QStringLiteral("viewer one");
// TearDown looks for this exact text in the log, so it has to be something no ordinary message
// would contain. It also goes into an address without encoding and may hold only characters a
// query takes as they are.
const QString kPassword = QStringLiteral("pw-5d1f-form");

// Each test gets a new store folder, a panel that accepts one user, and a started session that has
// no profile yet. Tests drive a PlaylistFormState against that session and then look at the form,
// the stored profiles and the session phase. A test that saves a profile puts its id in savedIds,
// and the log check in TearDown applies to every test here.
class PlaylistFormTest : public TempDirTest {
protected:
    void SetUp() override
    {
        // The log is shared by the whole process, so entries of an earlier test would otherwise
        // count in the check at the end of this one.
        log().clear();
        // The clock counts microseconds, hence the factor of 1000 on Qt's milliseconds.
        clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch() * 1000);
        panel = std::make_unique<TestPanel>(PanelOptions{.user = kUser, .password = kPassword, .live = 9, .movies = 3, .series = 2});
        ASSERT_TRUE(panel->listen());
        SessionOptions options;
        // The session gets a bare pointer and does not own the clock, so the clock has to outlive
        // it.
        options.clock = clock.get();
        options.appSupportFolder = path();
        session = std::make_unique<Session>(options);
        await(session->start());
        ASSERT_EQ(session->phase(), SessionPhase::needsProfile);
    }

    // Stored passwords sit in the keyring, outside the temporary folder, so profiles are removed
    // through the repository while the session still works. Only then is the session disposed, and
    // the log is read last so that it includes what these steps wrote.
    void TearDown() override
    {
        for (const auto& id : savedIds)
            await(session->profiles().remove(id));
        session->dispose();
        // The condition is never true, so this runs the event loop up to its limit and lets work
        // left over from dispose finish and log.
        spinUntil([] { return false; }, 20);
        // Message and error text are searched together, since either could carry the password. The
        // failure output prints only the message.
        for (const LogEntry& e : log().entries())
            EXPECT_FALSE((e.message + e.error.value_or(QString())).contains(kPassword)) << e.message.toStdString();
    }

    QList<Profile> saved() { return await(session->profiles().all()); }

    // Types the text one character at a time, as a keyboard does.
    static void typeInto(PlaylistFormState& form, void (PlaylistFormState::*set)(const QString&), const QString& text)
    {
        // Every call passes the whole text so far, one character longer than the last: "h", "ht",
        // "htt". The form can tell typing from pasting by the size of that step.
        QString sofar;
        for (QChar c : text) {
            sofar += c;
            (form.*set)(sofar);
        }
    }

    QString pastedAddress() const
    {
        // The plus sign stands for the space in kUser, so the tests also cover decoding of the
        // query.
        return panel->baseUrl() + QStringLiteral("/player_api.php?username=viewer+one&password=") + kPassword;
    }

    // Members are destroyed in reverse order, so the session goes before the panel it talks to and
    // the clock it points to. Keep the session below both.
    std::unique_ptr<ManualClock> clock;
    std::unique_ptr<TestPanel> panel;
    std::unique_ptr<Session> session;
    AppText text;
    // Ids for TearDown to remove; an id left out here leaves its keyring item behind after the
    // run.
    QStringList savedIds;
};

TEST_F(PlaylistFormTest, APastedPanelAddressFillsTheFieldsConnectsAndBecomesTheActiveProfile)
{
    // No profile to edit is given, and the last argument makes this the first-run form, the one
    // that does not emit finished after a successful submit.
    PlaylistFormState form(session.get(), text, std::nullopt, true);
    // The text goes from empty to a full address in one step, which counts as a paste: the
    // credentials move into their fields and the address shrinks to host and port. The scheme is
    // dropped because plain http is what an address without one means.
    form.setAddress(pastedAddress());
    EXPECT_EQ(form.username(), kUser);
    EXPECT_EQ(form.password(), kPassword);
    EXPECT_EQ(form.address(), QStringLiteral("127.0.0.1:") + QString::number(panel->port()));

    QSignalSpy finished(&form, &PlaylistFormState::finished);
    await(form.submit());
    EXPECT_FALSE(form.busy());
    EXPECT_TRUE(form.failureText().isEmpty()) << form.failureText().toStdString();
    EXPECT_TRUE(form.accountText().startsWith(QStringLiteral("Connected"))) << form.accountText().toStdString();
    EXPECT_EQ(finished.count(), 0) << "the first-run form stays; the root replaces it";

    const QList<Profile> profiles = saved();
    ASSERT_EQ(profiles.size(), 1);
    const Profile& p = profiles.first();
    // Noted before the later assertions, so that TearDown can still remove the profile when one of
    // them ends the test.
    savedIds << p.id;
    EXPECT_EQ(p.name, QStringLiteral("127.0.0.1")) << "an empty name takes the host";
    // The stored address is the parsed one, with its port and without the path to player_api.php
    // or the query.
    EXPECT_EQ(p.baseUrl, ServerUrl::parse(panel->baseUrl())->baseUrl);
    // The comparison is on the exact text, so key order and spacing of the stored JSON matter as
    // well as the values.
    EXPECT_EQ(lookUpKeychainItem(p.id), QStringLiteral(R"({"u":"viewer one","p":"%1"})").arg(kPassword));
    EXPECT_EQ(session->phase(), SessionPhase::ready);
    ASSERT_TRUE(session->profile());
    EXPECT_EQ(session->profile()->id, p.id);
}

TEST_F(PlaylistFormTest, TypingAnAddressWithCredentialsFillsNothingButAPasteDoes)
{
    PlaylistFormState typed(session.get(), text);
    // The final text equals the pasted one, so only the one-character steps can explain why the
    // fields stay empty.
    typeInto(typed, &PlaylistFormState::setAddress, pastedAddress());
    EXPECT_EQ(typed.address(), pastedAddress());
    EXPECT_TRUE(typed.username().isEmpty());
    EXPECT_TRUE(typed.password().isEmpty());

    // A paste into a field that already holds text still counts as a paste.
    PlaylistFormState pasted(session.get(), text);
    pasted.setAddress(QStringLiteral("h"));
    pasted.setAddress(pastedAddress());
    EXPECT_EQ(pasted.username(), kUser);

    // Either credential field holding text keeps every field as it is.
    PlaylistFormState filled(session.get(), text);
    // A password alone is enough to block the filling, and the address then keeps its query
    // instead of being shortened.
    filled.setPassword(QStringLiteral("mine"));
    filled.setAddress(pastedAddress());
    EXPECT_EQ(filled.address(), pastedAddress());
    EXPECT_TRUE(filled.username().isEmpty());

    // Only a username is no pair of credentials.
    PlaylistFormState half(session.get(), text);
    half.setAddress(QStringLiteral("http://h.tv/?username=a"));
    EXPECT_TRUE(half.username().isEmpty());
    EXPECT_EQ(half.address(), QStringLiteral("http://h.tv/?username=a"));
}

TEST_F(PlaylistFormTest, AWrongPasswordShowsTheRefusedSignInInTheChosenLanguageAndSavesNothing)
{
    // The form is built with this text object, so the language is set first and the expected
    // message is looked up in the same object.
    text.setCode(QStringLiteral("de"));
    PlaylistFormState form(session.get(), text);
    form.setAddress(panel->baseUrl());
    form.setUsername(kUser);
    form.setPassword(QStringLiteral("wrong"));
    await(form.submit());
    ASSERT_TRUE(form.failure());
    EXPECT_EQ(form.failure()->kind, FailureKind::auth);
    ASSERT_TRUE(form.failure()->messageKey);
    // The failure carries a message key, not finished text, and the form looks it up in its own
    // language. The next check is needed because a German table that fell back to English would
    // pass this one.
    EXPECT_EQ(form.failureText(), text.call(*form.failure()->messageKey));
    EXPECT_NE(form.failureText(), AppText().call(*form.failure()->messageKey)) << "not the English text";
    EXPECT_FALSE(form.busy());
    EXPECT_TRUE(form.accountText().isEmpty());
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_EQ(session->phase(), SessionPhase::needsProfile);
    EXPECT_EQ(form.password(), QStringLiteral("wrong")) << "the fields stay as typed";
}

TEST_F(PlaylistFormTest, FieldRulesAndAnUnreadableAddressSendNothing)
{
    PlaylistFormState form(session.get(), text);
    EXPECT_TRUE(form.addressError().isEmpty()) << "no message before the field is used";
    form.setAddress(QStringLiteral("ftp://h.tv"));
    // Blanks count as a missing username, while the same blanks are accepted as a password.
    form.setUsername(QStringLiteral("   "));
    form.setPassword(QStringLiteral("   "));
    EXPECT_EQ(form.addressError(), text.call(QStringLiteral("login.serverInvalid")));
    EXPECT_EQ(form.usernameError(), text.call(QStringLiteral("login.usernameRequired")));
    EXPECT_TRUE(form.passwordError().isEmpty()) << "a password of blanks passes";
    // The invalid address and username stop the submit before any request, so the panel's total
    // count stays at zero.
    await(form.submit());
    EXPECT_EQ(panel->apiRequests(), 0);

    form.setM3u(true);
    EXPECT_TRUE(form.addressError().isEmpty()) << "choosing a kind clears the messages";
    // As a server address this text would be read as http, but a playlist link has to name its
    // scheme.
    form.setAddress(QStringLiteral("h.tv/list.m3u"));
    EXPECT_EQ(form.addressError(), text.call(QStringLiteral("login.playlistUrlInvalid")));
    form.setAddress(QStringLiteral("https://h.tv/get.php?username=a&password=b"));
    EXPECT_TRUE(form.addressError().isEmpty());
    ASSERT_TRUE(form.m3uUrl());
    // For a playlist the query belongs to the link, so the credentials stay in it and are not
    // moved to the other fields.
    EXPECT_EQ(form.m3uUrl()->query(), QStringLiteral("username=a&password=b"));
    EXPECT_TRUE(form.usernameError().isEmpty());
}

TEST_F(PlaylistFormTest, TheFormClosedWhileSigningInSavesNothing)
{
    // The panel holds back its sign-in answer, so the form is certain to be waiting when it is
    // closed.
    panel->setFault(PanelFault::hold, QStringLiteral("auth"));
    auto form = std::make_unique<PlaylistFormState>(session.get(), text);
    form->setAddress(pastedAddress());
    // Awaiting here would block on the held answer; the task is launched and its end is read from
    // the flag instead.
    auto done = launchVoid(form->submit());
    ASSERT_TRUE(spinUntil([&] { return panel->apiRequests(QStringLiteral("auth")) == 1; }));
    EXPECT_TRUE(form->busy());
    // The order matters: the form is closed and destroyed first and the answer released after, so
    // the submit resumes when its form no longer exists.
    form->close();
    form.reset();
    panel->server().releaseHeld();
    // The store is read only once the submit has ended; an earlier look could miss a late save.
    ASSERT_TRUE(spinUntil([&] { return *done; }));
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_EQ(session->phase(), SessionPhase::needsProfile);
}

TEST_F(PlaylistFormTest, AFailedSaveShowsItsFailureAndDoesNotUseTheProfile)
{
    const QString file = session->store()->documentFile(QStringLiteral("profiles"));
    QFile::remove(file);
    // A folder with something in it now stands where the profiles document belongs, so writing the
    // file fails. The file is removed first because a folder cannot be created over it.
    ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/blocked")));
    PlaylistFormState form(session.get(), text);
    form.setAddress(pastedAddress());
    await(form.submit());
    ASSERT_TRUE(form.failure());
    EXPECT_EQ(form.failure()->kind, FailureKind::storage);
    EXPECT_FALSE(form.failureText().isEmpty());
    EXPECT_FALSE(form.accountText().isEmpty()) << "the sign-in worked";
    EXPECT_EQ(session->phase(), SessionPhase::needsProfile);
    EXPECT_FALSE(session->profile());
    // The folder has to go before the store is read again; any profile found then is noted for
    // TearDown.
    QDir(file).removeRecursively();
    for (const Profile& p : saved())
        savedIds << p.id;
}

TEST_F(PlaylistFormTest, AnEditedServerDropsTheOldSourcesCatalogueAndTheEditedProfileBecomesActive)
{
    // The same credentials but four live channels instead of nine, so the channel count alone
    // tells which server a list came from.
    TestPanel other(PanelOptions{.user = kUser, .password = kPassword, .live = 4, .movies = 1, .series = 1});
    ASSERT_TRUE(other.listen());

    PlaylistFormState add(session.get(), text);
    add.setAddress(pastedAddress());
    add.setName(QStringLiteral("Den"));
    await(add.submit());
    ASSERT_EQ(session->phase(), SessionPhase::ready);
    const Profile first = session->profile().value();
    savedIds << first.id;
    auto channels = await(session->catalog().channels());
    ASSERT_TRUE(channels.isOk());
    EXPECT_EQ(channels.value().size(), 9u);
    // The cache file is named after the profile id, which an edit keeps. A list of the old server
    // would therefore be found again under the new one unless the edit removes it.
    const QString listFile = session->store()->cacheFile(DocumentCache::key(first.id, QStringLiteral("live_all")));
    ASSERT_TRUE(QFileInfo::exists(listFile));

    // Another profile is active while the first is edited.
    Profile second = first;
    // A copy with its own id: same server and credentials, but a separate profile with separate
    // cache files.
    second.id = freshProfileId();
    second.name = QStringLiteral("Other");
    ASSERT_TRUE(await(session->profiles().save(second)).isOk());
    savedIds << second.id;
    await(session->use(second));
    ASSERT_EQ(session->profile()->id, second.id);

    PlaylistFormState edit(session.get(), text, first);
    EXPECT_EQ(edit.address(), ServerUrl::editable(first.baseUrl));
    EXPECT_EQ(edit.name(), QStringLiteral("Den"));
    QSignalSpy finished(&edit, &PlaylistFormState::finished);
    // Only the address changes. The sign-in at the other panel works with the username and
    // password the form took over from the saved profile.
    edit.setAddress(other.baseUrl());
    await(edit.submit());
    EXPECT_TRUE(edit.failureText().isEmpty()) << edit.failureText().toStdString();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(QFileInfo::exists(listFile)) << "the old source's list is gone";
    ASSERT_TRUE(session->profile());
    EXPECT_EQ(session->profile()->id, first.id) << "the edited profile is active";
    EXPECT_EQ(session->profile()->name, QStringLiteral("Den"));
    auto fresh = await(session->catalog().channels());
    ASSERT_TRUE(fresh.isOk());
    EXPECT_EQ(fresh.value().size(), 4u) << "the new source's channels";

    // A name change alone keeps the catalogue.
    ASSERT_TRUE(QFileInfo::exists(listFile));
    PlaylistFormState rename(session.get(), text, session->profile().value());
    rename.setName(QStringLiteral("Den 2"));
    await(rename.submit());
    EXPECT_TRUE(QFileInfo::exists(listFile));
}

TEST_F(PlaylistFormTest, AnEditedM3uPlaylistKeepsItsKindAndStoresItsNewLinkWithoutTheCredentialsInTheDocument)
{
    M3uServer m3u;
    ASSERT_TRUE(m3u.listen());
    m3u.setPlaylist(M3uServer::playlist(PlaylistShape{.channels = 5}));
    PlaylistFormState add(session.get(), text);
    add.setM3u(true);
    add.setAddress(m3u.playlistUrl().toString());
    add.setName(QStringLiteral("Lists"));
    await(add.submit());
    ASSERT_EQ(session->phase(), SessionPhase::ready) << add.failureText().toStdString();
    const Profile first = session->profile().value();
    savedIds << first.id;
    ASSERT_EQ(first.kind, PlaylistKind::m3u);
    // The form's check, the session's sign-in and the first load share one download and one read.
    EXPECT_EQ(m3u.playlistRequests(), 1);
    const auto channels = await(session->catalog().channels());
    ASSERT_TRUE(channels.isOk()) << channels.toString().toStdString();
    EXPECT_EQ(channels.value().size(), 5u);
    // Reading the channels adds no download: the list from the submit is used.
    EXPECT_EQ(m3u.playlistRequests(), 1);

    // The edit form starts from the whole stored link, its credentials read back from the keyring.
    PlaylistFormState edit(session.get(), text, first);
    EXPECT_TRUE(edit.isM3u());
    EXPECT_EQ(edit.address(), m3u.playlistUrl().toString());
    edit.setM3u(false);
    EXPECT_TRUE(edit.isM3u()) << "the kind of a saved playlist stays";

    // A link without its scheme is refused and nothing is sent.
    const int before = m3u.playlistRequests();
    edit.setAddress(m3u.playlistUrl().toString().mid(int(qstrlen("http://"))));
    await(edit.submit());
    EXPECT_EQ(edit.addressError(), text.call(QStringLiteral("login.playlistUrlInvalid")));
    EXPECT_TRUE(edit.usernameError().isEmpty()) << "an M3U playlist has no username";
    EXPECT_EQ(m3u.playlistRequests(), before);

    // Another link of the provider replaces the old one, query and all.
    QUrl other = m3u.playlistUrl();
    QUrlQuery query(other);
    // The new link differs from the old one only in its type item; the credentials in the query
    // stay the same.
    query.removeQueryItem(QStringLiteral("type"));
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("m3u"));
    other.setQuery(query);
    edit.setAddress(other.toString());
    edit.setName(QStringLiteral("Lists 2"));
    QSignalSpy finished(&edit, &PlaylistFormState::finished);
    await(edit.submit());
    EXPECT_TRUE(edit.failureText().isEmpty()) << edit.failureText().toStdString();
    EXPECT_EQ(finished.count(), 1);
    const std::optional<Profile> stored = await(session->profiles().byId(first.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->kind, PlaylistKind::m3u);
    // The repository returns the whole link, credentials included, although the document checked
    // below does not hold the password.
    EXPECT_EQ(stored->baseUrl, other);
    EXPECT_EQ(stored->name, QStringLiteral("Lists 2"));
    // A playlist's credentials are part of its link, so the username field of the profile stays
    // empty.
    EXPECT_TRUE(stored->username.isEmpty());
    ASSERT_TRUE(session->profile());
    EXPECT_EQ(session->profile()->baseUrl, other);
    // Read straight from the store, past the repository, to see what is written on disk.
    const std::optional<boost::json::value> document = await(session->store()->read(QStringLiteral("profiles")));
    ASSERT_TRUE(document);
    const QString raw = QString::fromStdString(boost::json::serialize(*document));
    EXPECT_FALSE(raw.contains(QLatin1String(M3uServer::password))) << "the link's password stays in the keyring: " << raw.toStdString();
    // Shows that the text searched really holds the link; an empty document would pass the
    // password check too.
    EXPECT_TRUE(raw.contains(QStringLiteral("/get.php"))) << raw.toStdString();
}

TEST(AccountLine, ReadsConnectedTrialExpiryAndConnectionsThroughTheMessageTables)
{
    AppText english;
    // A fixed moment passed in by the test, so the day counts do not depend on when it runs.
    const LocalDateTime now = LocalDateTime::fromEpochMs(1'800'000'000'000LL);
    const qint64 hour = 3600 * 1000;
    struct Case {
        std::optional<qint64> expiresInMs;
        bool trial;
        std::optional<qint64> connections;
        QString expected;
    };
    // Expiry counts whole days of 24 hours, rounded down: 49 hours give 2 days, 24 give 1, and 23
    // give 0, which reads as today. Parts without a value are left out of the line.
    const QList<Case> cases{
        {{}, false, {}, QStringLiteral("Connected")},
        {24 * hour, true, 1, QStringLiteral("Connected · Trial account · expires in 1 days · 1 connection")},
        {23 * hour, false, 3, QStringLiteral("Connected · expires today · 3 connections")},
        {49 * hour, false, {}, QStringLiteral("Connected · expires in 2 days")},
    };
    for (const Case& c : cases) {
        AccountInfo a;
        a.isTrial = c.trial;
        a.maxConnections = c.connections;
        if (c.expiresInMs)
            a.expiresAt = now.addMs(*c.expiresInMs);
        EXPECT_EQ(describeAccount(english, a, now), c.expected);
    }

    AccountInfo expired;
    // Two hours ago is also zero whole days when the division truncates, so the past has to be
    // told apart before the day count or it would read as today.
    expired.expiresAt = now.addMs(-2 * hour);
    const QString line = describeAccount(english, expired, now);
    EXPECT_FALSE(line.contains(QStringLiteral("today"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("expired"))) << line.toStdString();

    AppText german;
    german.setCode(QStringLiteral("de"));
    AccountInfo one;
    one.maxConnections = 1;
    const QString shown = describeAccount(german, one, now);
    // The German line is the translated parts joined by the same separator, with the singular form
    // for one connection.
    EXPECT_EQ(shown, german.call(QStringLiteral("login.connected")) + QStringLiteral(" · ") + german.call(QStringLiteral("login.connectionsOne")));
    EXPECT_NE(shown, describeAccount(english, one, now));
}

} // namespace
