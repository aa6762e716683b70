/*
 * Runs single gtest cases of this program again in a child process with a made-up environment, and
 * controls a Secret Service over D-Bus from inside such a child. runChildTest puts the setting in
 * an environment variable and childSetting reads it back, which is how one test body can tell
 * which side it is on. In a private session the order is startPrivateKeyring, then lockKeyring or
 * stopKeyring, which reach the daemon through the session bus. secretServiceReady is the probe
 * that confirms both starting and locking.
 */
#include "keyring_session.h"

#include "data/store/keystore_secret_store.h"

#include <QUuid>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace tavrin::test {

std::optional<QString> lookUpKeychainItem(const QString& profileId)
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("lookup"), QStringLiteral("user"), KeystoreSecretStore::itemName(profileId),
                QStringLiteral("server"), QString::fromLatin1(KeystoreSecretStore::serviceName)});
    // A tool that cannot be started, a time-out and a non-zero exit all end as nothing, so an
    // empty optional does not tell a missing item from a failed lookup.
    if (!tool.waitForFinished(30000) || tool.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

QString freshProfileId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }


namespace {
// Written by runChildTest and matched by childSetting, so both must spell its values alike.
const char* kChildVariable = "TAVRIN_KEYRING_CHILD";
const QString kService = QStringLiteral("org.freedesktop.secrets");
// The alias path reaches whichever collection is the default, without knowing its name.
const QString kDefault = QStringLiteral("/org/freedesktop/secrets/aliases/default");
} // namespace

bool ChildOutcome::passed() const
{
    // Exit code 0 is not enough: gtest also ends with 0 when the test was skipped, and then
    // reports 0 tests as passed.
    return finished && exitCode == 0 && output.contains(QLatin1String("[  PASSED  ] 1 test"));
}

std::optional<KeyringSetting> childSetting()
{
    const QByteArray v = qgetenv(kChildVariable);
    // An unset variable reads as an empty array, which matches neither value and gives nothing.
    if (v == "noSessionBus")
        return KeyringSetting::noSessionBus;
    if (v == "privateSession")
        return KeyringSetting::privateSession;
    return std::nullopt;
}

ChildOutcome runChildTest(const QString& testName, KeyringSetting setting)
{
    // Both directories live until this function returns, so they outlast the wait for the child.
    QTemporaryDir home;
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // No display: a locked keyring must fail, not wait for someone to type into a prompt.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QString self = QCoreApplication::applicationFilePath();
    const QStringList testArgs{QStringLiteral("--gtest_filter=") + testName};
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    if (setting == KeyringSetting::noSessionBus) {
        env.insert(kChildVariable, QStringLiteral("noSessionBus"));
        // The runtime directory was made just now, so no socket exists under this name.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + runtime.path() + QStringLiteral("/no-bus-here"));
        child.setProcessEnvironment(env);
        child.start(self, testArgs);
    } else {
        env.insert(kChildVariable, QStringLiteral("privateSession"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        child.setProcessEnvironment(env);
        // The -- ends the options of dbus-run-session, so that --gtest_filter reaches the test
        // program.
        child.start(QStringLiteral("dbus-run-session"), QStringList{QStringLiteral("--"), self} + testArgs);
    }
    ChildOutcome outcome;
    // A bound against a hung child, not a measure of speed.
    outcome.finished = child.waitForStarted(30000) && child.waitForFinished(180000);
    if (!outcome.finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    // exitCode() means nothing after a crash or a kill, so -1 is given instead.
    outcome.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    outcome.output = QString::fromUtf8(child.readAll());
    return outcome;
}

bool secretServiceReady()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kDefault, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage reply = bus.call(call);
    // A service that is absent or has no default collection leads to an error message, which
    // counts as not ready.
    if (reply.type() != QDBusMessage::ReplyMessage)
        return false;
    return !reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

bool startPrivateKeyring()
{
    QProcess daemon;
    daemon.start(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--daemonize")});
    if (!daemon.waitForStarted(30000))
        return false;
    // With --unlock the daemon reads the password from standard input up to its end, so the
    // channel has to be closed after the write.
    daemon.write("test-password");
    daemon.closeWriteChannel();
    // With --daemonize the started process exits once the daemon is in the background, so its end
    // marks the end of the start-up.
    if (!daemon.waitForFinished(30000) || daemon.exitCode() != 0)
        return false;
    return secretServiceReady();
}

bool lockKeyring()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kDefault)});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call);
    // The reply shows that the call went through; reading the Locked property again shows that it
    // had an effect.
    return reply.type() == QDBusMessage::ReplyMessage && !secretServiceReady();
}

bool stopKeyring()
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    const QDBusReply<uint> pid = bus->servicePid(kService);
    // No process owns the name, so there is nothing to stop and that counts as success.
    if (!pid.isValid())
        return true;
    if (::kill(pid_t(pid.value()), SIGTERM) != 0)
        return false;
    // A bound against a daemon that does not leave, not a measure of speed.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // The signal returns before the daemon is gone, so the name is polled. A failed query is
        // not taken as gone.
        const QDBusReply<bool> registered = bus->isServiceRegistered(kService);
        if (registered.isValid() && !registered.value())
            return true;
        QThread::msleep(20);
    }
    return false;
}

PrivateKeyringCleanup::~PrivateKeyringCleanup()
{
    // Without this check an object in the parent run would end the keyring shared by the other
    // tests.
    if (childSetting() == KeyringSetting::privateSession)
        stopKeyring();
}

} // namespace tavrin::test

namespace tavrin::test {

void expectChildTestPasses(const QString& testName, KeyringSetting setting)
{
    // Keeps a child from starting children of its own. GTEST_SKIP returns from this function, not
    // from the test that called it.
    if (childSetting())
        GTEST_SKIP();
    const ChildOutcome child = runChildTest(testName, setting);
    EXPECT_TRUE(child.passed()) << child.output.toStdString();
}

} // namespace tavrin::test
