#pragma once
// The Secret Service in tests. scripts/test.sh gives every test an unlocked gnome-keyring in a
// private D-Bus session. Cases that need no keyring, or a locked one, re-run one test of the same
// program in a child process whose environment is made for the case, so that the shared keyring
// of the other tests is never locked or replaced.

#include <QString>
#include <QStringList>
#include <optional>

namespace tavrin::test {

enum class KeyringSetting {
    // DBUS_SESSION_BUS_ADDRESS names a socket that does not exist.
    noSessionBus,
    // A D-Bus session of its own (dbus-run-session) with nothing started on it; the child may
    // start and lock a keyring there (startPrivateKeyring, lockKeyring). No display, so that no
    // unlock prompt can open.
    privateSession,
};

struct ChildOutcome {
    int exitCode = -1;
    bool finished = false;
    QString output;
    // The child ran the one test and it passed.
    bool passed() const;
};

// Runs the test `suite.name` of this program in a child process with the given setting. The
// child sees childSetting() answer that setting; elsewhere the test skips itself.
ChildOutcome runChildTest(const QString& testName, KeyringSetting setting);
std::optional<KeyringSetting> childSetting();
// The body of a test that only runs `testName` in its child: skips inside a child, else runs it
// and expects it to pass, showing the child's output when it does not.
void expectChildTestPasses(const QString& testName, KeyringSetting setting);

// The stored value of a profile's keychain item as another program sees it: looked up in the
// Secret Service by secret-tool, by the attributes QtKeychain stores (the item name as "user",
// the service as "server"). Nothing when there is none.
std::optional<QString> lookUpKeychainItem(const QString& profileId);
// A new profile identity, so that tests sharing one keyring never meet each other's items.
QString freshProfileId();

// Whether the default collection of the session's Secret Service can be used (reachable and
// unlocked).
bool secretServiceReady();

// In a private session child: starts gnome-keyring-daemon unlocked with a login keyring.
bool startPrivateKeyring();
// Locks the default collection through the Secret Service.
bool lockKeyring();
// Ends the keyring daemon of this session and waits until it has left the bus.
bool stopKeyring();

// In a private session child: ends the keyring daemon of the session (one the child started, or
// one the bus started on demand) when it goes out of scope, failed assertions included, so that
// none outlives the child.
struct PrivateKeyringCleanup {
    PrivateKeyringCleanup() = default;
    PrivateKeyringCleanup(const PrivateKeyringCleanup&) = delete;
    PrivateKeyringCleanup& operator=(const PrivateKeyringCleanup&) = delete;
    ~PrivateKeyringCleanup();
};

} // namespace tavrin::test
