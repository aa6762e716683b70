/*
 * Keeps the credentials of each profile as a small JSON object in the system keyring, using
 * QtKeychain jobs. The public methods pass the shared State to free coroutines, which create a
 * job, wait for it in _finish() and translate its error into a result. Each coroutine holds its
 * own reference to State, so a call still running does not depend on the store object. Along the
 * way they record whether the keyring could be used, which keyringUnavailable() reports.
 */
#include "data/store/keystore_secret_store.h"

#include "core/async.h"
#include "core/json.h"
#include "core/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <qt6keychain/keychain.h>

namespace tavrin {

// Shared by all calls of one store. With several running at once, the one that finishes last
// decides the value of unavailable.
struct KeystoreSecretStore::State {
    // The last call failed because the keyring could not be used.
    bool unavailable = false;
    // The keyring's unavailability was already explained in the log this run.
    bool explained = false;
};

namespace {

const QString kReadTag = QStringLiteral("secrets.read");
const QString kWriteTag = QStringLiteral("secrets.write");
const QString kDeleteTag = QStringLiteral("secrets.delete");

// The waiting coroutine may resume while the job is still emitting finished(), and deleting the
// sender at that point would pull it from under its own signal. deleteLater() puts it off until
// control is back in the event loop.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const
    {
        if (job)
            job->deleteLater();
    }
};
template <class J> using JobPtr = std::unique_ptr<J, JobDeleter>;

template <class J> JobPtr<J> _makeJob(const QString& profileId)
{
    JobPtr<J> job(new J(QString::fromLatin1(KeystoreSecretStore::serviceName)));
    // QtKeychain jobs delete themselves after finishing by default. Here JobPtr owns the job,
    // because its error and text are read after the signal.
    job->setAutoDelete(false);
    // Never a plain settings file in place of the keyring.
    job->setInsecureFallback(false);
    job->setKey(KeystoreSecretStore::itemName(profileId));
    return job;
}

// Starts the job and resumes once it has finished (even when it finished inside start()).
QCoro::Task<void> _finish(QKeychain::Job* job)
{
    // Connected before start(), since a job that finishes inside that call would otherwise signal
    // to nobody and the wait would never end.
    OneShot done;
    QObject::connect(job, &QKeychain::Job::finished, job, [done](QKeychain::Job*) mutable { done.complete(); });
    job->start();
    co_await done;
}

QString _errorText(const QKeychain::Job& job)
{
    QString text = job.errorString().trimmed();
    // Some errors come without a text; the number keeps the message from being empty.
    if (text.isEmpty())
        text = QStringLiteral("keychain error %1").arg(int(job.error()));
    return text;
}

// A lookup of a locked collection answers "not found", and so does one that could not reach the
// Secret Service at all on some set-ups. Asks the service whether its default collection (where
// the items are kept) is locked; true also when the service cannot be asked.
QCoro::Task<bool> _keyringLockedOrGone()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return true;
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets/aliases/default"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    message << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    // Asynchronous, so the thread is not blocked while the service takes its time to answer.
    QDBusPendingCall call = bus.asyncCall(message);
    // Owned by the coroutine frame and therefore alive until the reply has been read, also across
    // the wait.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
    if (!watcher->isFinished()) {
        OneShot done;
        QObject::connect(watcher.get(), &QDBusPendingCallWatcher::finished, watcher.get(),
                         [done](QDBusPendingCallWatcher*) mutable { done.complete(); });
        co_await done;
    }
    const QDBusMessage reply = watcher->reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        // No service or no answer: nothing could have been found. Any other error (no default
        // collection yet) leaves "not found" standing.
        co_return name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
            || name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
            || name == QLatin1String("org.freedesktop.DBus.Error.Timeout")
            || name == QLatin1String("org.freedesktop.DBus.Error.NoServer")
            || name == QLatin1String("org.freedesktop.DBus.Error.Disconnected")
            || name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ChildExited")
            || name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn."));
    }
    // Properties.Get wraps its result in a D-Bus variant, which has to be unpacked before it can
    // be read as a boolean. An empty reply gives an invalid QVariant, which reads as false, so
    // "not found" is believed.
    const QVariant first = reply.arguments().value(0);
    const QVariant locked = first.canConvert<QDBusVariant>() ? first.value<QDBusVariant>().variant() : first;
    co_return locked.toBool();
}

// The first failure to use the keyring is explained once as an error; repeats stay in memory at
// debug level so that a missing keyring does not flood the log with one entry per profile.
void _noteUnavailable(KeystoreSecretStore::State& state, const QString& tag, const QString& what, const QString& error)
{
    // Set on repeats too, as keyringUnavailable() depends on it and not on the log level.
    state.unavailable = true;
    const QString text = what + QStringLiteral(": ") + error;
    if (state.explained) {
        log().debug(tag, text);
        return;
    }
    // Not reset anywhere, so a keyring that recovers and fails again later is logged at debug
    // level only.
    state.explained = true;
    log().error(tag, text + QStringLiteral(
        ". The system keyring (Secret Service) cannot be used - no session bus, no keyring, or it is "
        "locked. Playlist credentials are kept in memory for this run only and are not written "
        "anywhere else."));
}

// Callers have three outcomes to tell apart: credentials, an empty optional when nothing usable is
// stored, and an error when that could not be determined. Mixing up the last two would make a
// locked keyring look like a profile without credentials.
QCoro::Task<Result<std::optional<Credentials>>> _read(std::shared_ptr<KeystoreSecretStore::State> state, QString profileId)
{
    auto job = _makeJob<QKeychain::ReadPasswordJob>(profileId);
    QCoro::Task<void> finishing = _finish(job.get());
    co_await std::move(finishing);

    const QKeychain::Error error = job->error();
    if (error == QKeychain::EntryNotFound) {
        QCoro::Task<bool> probing = _keyringLockedOrGone();
        const bool lockedOrGone = co_await std::move(probing);
        if (lockedOrGone) {
            const QString text = QStringLiteral("the keyring is locked or cannot be reached");
            _noteUnavailable(*state, kReadTag, QStringLiteral("could not read the credentials of ") + profileId, text);
            co_return Err{Failures::storage(text)};
        }
        // The keyring did answer; the item just does not exist.
        state->unavailable = false;
        co_return Ok<std::optional<Credentials>>{std::nullopt};
    }
    if (error != QKeychain::NoError) {
        const QString text = _errorText(*job);
        _noteUnavailable(*state, kReadTag, QStringLiteral("could not read the credentials of ") + profileId, text);
        co_return Err{Failures::storage(text)};
    }
    // Cleared before the content is examined: a damaged item is an error of its own and does not
    // make the keyring unavailable.
    state->unavailable = false;

    const QString value = job->textData();
    if (value.isEmpty())
        co_return Ok<std::optional<Credentials>>{std::nullopt};
    // Has to be a named variable, because the string view passed to the parser points into its
    // buffer.
    const QByteArray utf8 = value.toUtf8();
    const auto decoded = parseJson(std::string_view(utf8.constData(), std::size_t(utf8.size())));
    if (!decoded) {
        // Never the value itself: it may hold the password.
        const QString text = QStringLiteral("the stored credentials of ") + profileId + QStringLiteral(" are not JSON");
        log().error(kReadTag, text);
        co_return Err{Failures::storage(text)};
    }
    // Well-formed JSON of another kind, such as [], counts as nothing stored, whereas text that
    // does not parse is an error.
    if (!decoded->is_object())
        co_return Ok<std::optional<Credentials>>{std::nullopt};
    const auto& object = decoded->get_object();
    // A missing or non-string member becomes an empty text. This is how an item written without
    // "a" reads back with an empty address.
    auto textOf = [&object](const char* key) {
        const auto* v = object.if_contains(key);
        return v && v->is_string() ? qstr(v->get_string()) : QString();
    };
    co_return Ok<std::optional<Credentials>>{Credentials{textOf("u"), textOf("p"), textOf("a")}};
}

QCoro::Task<void> _remove(std::shared_ptr<KeystoreSecretStore::State> state, QString profileId)
{
    auto job = _makeJob<QKeychain::DeletePasswordJob>(profileId);
    QCoro::Task<void> finishing = _finish(job.get());
    co_await std::move(finishing);
    const QKeychain::Error error = job->error();
    // A missing item is as good as a deleted one, so removing twice succeeds. As the task carries
    // no result, any other failure shows only in the log and in keyringUnavailable().
    if (error == QKeychain::NoError || error == QKeychain::EntryNotFound) {
        state->unavailable = false;
        co_return;
    }
    _noteUnavailable(*state, kDeleteTag, QStringLiteral("could not delete the credentials of ") + profileId, _errorText(*job));
}

QCoro::Task<VoidResult> _write(std::shared_ptr<KeystoreSecretStore::State> state, QString profileId, Credentials credentials)
{
    // Empty credentials are stored as the absence of an item, which _read() reports as an empty
    // optional. The answer is ok() whatever the deletion did; its failure is noted by _remove().
    if (credentials.isEmpty()) {
        QCoro::Task<void> removing = _remove(state, profileId);
        co_await std::move(removing);
        co_return ok();
    }
    boost::json::object value;
    value["u"] = jsonString(credentials.username);
    value["p"] = jsonString(credentials.password);
    if (!credentials.address.isEmpty())
        value["a"] = jsonString(credentials.address);
    // Contains the password in clear text, so it must not reach a log line; the messages below
    // name just the profile and the keyring's error.
    const std::string text = serializeJson(value);

    auto job = _makeJob<QKeychain::WritePasswordJob>(profileId);
    job->setTextData(QString::fromStdString(text));
    QCoro::Task<void> finishing = _finish(job.get());
    co_await std::move(finishing);
    if (job->error() != QKeychain::NoError) {
        const QString error = _errorText(*job);
        _noteUnavailable(*state, kWriteTag, QStringLiteral("could not store the credentials of ") + profileId, error);
        co_return Err{Failures::storage(QStringLiteral("the system keyring refused the credentials: ") + error)};
    }
    state->unavailable = false;
    co_return ok();
}

} // namespace

// Profile "p1" gives "playlist_credentials_p1". Reading, writing and deleting all find the item by
// this name, so a different prefix would leave existing items behind unread.
QString KeystoreSecretStore::itemName(const QString& profileId)
{
    return QStringLiteral("playlist_credentials_") + profileId;
}

KeystoreSecretStore::KeystoreSecretStore() : _state(std::make_shared<State>()) {}

// Describes the last call that settled the question, not the present moment; false before the
// first one.
bool KeystoreSecretStore::keyringUnavailable() const { return _state->unavailable; }

QCoro::Task<Result<std::optional<Credentials>>> KeystoreSecretStore::read(QString profileId)
{
    return _read(_state, std::move(profileId));
}

QCoro::Task<VoidResult> KeystoreSecretStore::write(QString profileId, Credentials credentials)
{
    return _write(_state, std::move(profileId), std::move(credentials));
}

QCoro::Task<void> KeystoreSecretStore::remove(QString profileId)
{
    return _remove(_state, std::move(profileId));
}

} // namespace tavrin
