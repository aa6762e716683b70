#pragma once
// The hub of the running app: the local store, the profiles, the settings and everything that
// belongs to the active profile (its catalogue and playlist client, the viewers, the active
// viewer's user data, the downloads manager). One instance per run; every screen watches it.
//
// Everything runs on the UI thread. Overlapping profile switches are settled by a generation
// counter: the latest use, sign-out, deletion of the active profile or dispose wins, and older
// work stops at its next wait. Tear-downs and viewer switches run one after another, and each
// takes a part out of its field before it waits, so every part is disposed exactly once and a
// user-data document is written before a newer copy of it is read.

#include "core/async.h"
#include "core/clock.h"
#include "core/failure.h"
#include "data/downloads/download_manager.h"
#include "data/models/account_info.h"
#include "data/models/app_settings.h"
#include "data/models/media_kind.h"
#include "data/models/profile.h"
#include "data/playlist_client.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tavrin {

class CatalogRepository;
class LocalStore;
class ProfileRepository;
class SecretStore;
class UserDataRepository;
class ViewerRepository;

// Declaration order is part of the type: the app root chooses its screen by it.
class SessionPhases {
    Q_GADGET
public:
    enum SessionPhase { starting, needsProfile, connecting, ready, failed };
    Q_ENUM(SessionPhase)
};
using SessionPhase = SessionPhases::SessionPhase;

QString sessionPhaseName(SessionPhase phase);

// Reading a part that does not exist: a programming error (callers check the phase first).
class SessionStateError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// What a session is made with. Tests give a folder, a clock and a secret store of their own.
struct SessionOptions {
    Clock* clock = nullptr;           // none: the system clock
    QString appSupportFolder;         // empty: the platform's application-support folder
    // Makes the keychain store of the profiles; none: the platform's keychain.
    std::function<std::shared_ptr<SecretStore>()> secrets;
    // Makes the playlist client of a profile; none: clientFor.
    std::function<std::unique_ptr<PlaylistClient>(const Profile&, Clock&)> clientFactory;
    // Told of each step: "use:<wait>" right before each wait of a use (likewise "switch:",
    // "signOut:" and "delete:"), "made:<part>#n" and "disposed:<part>#n" for the catalogue, user
    // data and downloads manager. For tests and the benchmark.
    std::function<void(const QString& event)> trace;
};

class Session : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavrin::SessionPhases::SessionPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QVariant failure READ failureVariant NOTIFY failureChanged)
    Q_PROPERTY(QVariant activeProfile READ activeProfileVariant NOTIFY activeProfileChanged)
    Q_PROPERTY(QVariant account READ accountVariant NOTIFY activeProfileChanged)
    Q_PROPERTY(QVariant viewer READ viewerVariant NOTIFY viewerChanged)
    Q_PROPERTY(QVariant settings READ settingsVariant NOTIFY settingsChanged)
    Q_PROPERTY(bool parentalUnlocked READ parentalUnlocked NOTIFY parentalUnlockedChanged)
    Q_PROPERTY(bool hasVod READ hasVod NOTIFY partsChanged)
    Q_PROPERTY(QObject* catalogObject READ catalogObject NOTIFY partsChanged)
    Q_PROPERTY(QObject* userDataObject READ userDataObject NOTIFY partsChanged)
    Q_PROPERTY(QObject* viewersObject READ viewersObject NOTIFY partsChanged)
    Q_PROPERTY(QObject* downloadsObject READ downloadsObject NOTIFY partsChanged)
    Q_PROPERTY(bool disposed READ isDisposed NOTIFY changed)

public:
    static constexpr const char* settingsKey = "settings";
    static constexpr const char* startNotCompleted = "Session.start() has not completed";
    static constexpr const char* noActiveProfile = "No active profile; guard on phase == ready";
    // How long dispose at the end of the program waits for the last user-data write.
    static constexpr int quitFlushBoundMs = 3000;

    explicit Session(SessionOptions options = {}, QObject* parent = nullptr);
    ~Session() override;

    // ---- state ----
    SessionPhase phase() const { return _phase; }
    const std::optional<Failure>& failure() const { return _failure; }
    const std::optional<Profile>& profile() const { return _profile; }
    const std::optional<AccountInfo>& account() const { return _account; }
    const AppSettings& settings() const { return _settings; }
    bool parentalUnlocked() const { return _parentalUnlocked; }
    bool isDisposed() const { return _disposed; }
    quint64 generation() const { return _generation; }
    const std::shared_ptr<LocalStore>& store() const { return _store; }
    // True without a catalogue; else whether the catalogue's source offers films and series.
    bool hasVod() const;

    // The parts; each throws SessionStateError when absent.
    ProfileRepository& profiles() const;
    CatalogRepository& catalog() const;
    UserDataRepository& userData() const;
    ViewerRepository& viewers() const;
    // Absent unless the active profile's source offers films and series.
    DownloadManager* downloads() const { return _downloads.get(); }

    // The same parts without the throw, for code that checks for itself.
    CatalogRepository* catalogOrNull() const { return _catalog.get(); }
    UserDataRepository* userDataOrNull() const { return _userData.get(); }
    ViewerRepository* viewersOrNull() const { return _viewers.get(); }

    // ---- operations ----
    QCoro::Task<void> start();
    QCoro::Task<void> use(Profile profile);
    QCoro::Task<void> reconnect();
    QCoro::Task<void> signOut();
    QCoro::Task<void> deleteProfile(QString profileId);
    QCoro::Task<void> switchViewer(QString viewerId);
    QCoro::Task<void> updateSettings(AppSettings settings);
    void unlockParental();
    bool hidesCategory(MediaKind kind, const std::optional<QString>& categoryId) const;
    // Ends the session: nothing is announced any more and every part is disposed. The last
    // user-data write is started; finalWrites() waits for it.
    void dispose();
    // Waits, at most boundMs, for the writes dispose started (the user data of the active
    // viewer), running the event loop meanwhile. For the end of the program.
    bool waitForFinalWrites(int boundMs = quitFlushBoundMs);
    // The same as a task that ends when the writes have ended.
    QCoro::Task<void> finalWrites();

    // The maximum catalogue age for a refresh policy (none: no limit).
    static std::optional<std::chrono::milliseconds> maxCatalogAge(RefreshPolicy policy);
    // What the session gives a downloads manager of a profile: the request for an entry.
    static DownloadRequest downloadRequestFor(const PlaylistClient& client, const DownloadEntry& entry);

    // ---- for QML: the same, never throwing ----
    QVariant failureVariant() const;
    // The active profile without credentials: id, name, kind, host ("name <host:port>").
    QVariant activeProfileVariant() const;
    QVariant accountVariant() const;
    QVariant viewerVariant() const;
    QVariant settingsVariant() const;
    // Null (and a logged warning) when absent.
    QObject* catalogObject() const;
    QObject* userDataObject() const;
    QObject* viewersObject() const;
    QObject* downloadsObject() const;

    Q_INVOKABLE void reconnectLater();
    Q_INVOKABLE void signOutLater();
    Q_INVOKABLE void deleteProfileLater(const QString& profileId);
    Q_INVOKABLE void switchViewerLater(const QString& viewerId);
    Q_INVOKABLE void unlockParentalNow() { unlockParental(); }
    // kind: "live", "movie" or "series"; an empty category identity hides nothing.
    Q_INVOKABLE bool hidesCategoryNamed(const QString& kind, const QString& categoryId) const;

Q_SIGNALS:
    // Every notification of the session (its listeners), after the specific signals.
    void changed();
    void phaseChanged();
    void failureChanged();
    void activeProfileChanged();
    void viewerChanged();
    void settingsChanged();
    void parentalUnlockedChanged();
    // One of the parts (catalogue, user data, viewers, downloads) came or went.
    void partsChanged();

private:
    struct Announced;
    class Turn;

    void _set(SessionPhase phase);
    void _fail(const Failure& failure);
    void _notify();
    QCoro::Task<void> _teardownActive();
    // Waits until every tear-down and viewer switch started before it has ended; the returned
    // token lets the next one go when it is destroyed.
    QCoro::Task<std::shared_ptr<OneShot>> _takeTurn();
    void _announceUserData(UserDataRepository* repository);
    void _stopAnnouncingUserData();
    QCoro::Task<void> _loadViewers();
    // While a viewer switch runs, announcements wait for its end; the one held back goes then.
    void _holdAnnouncements();
    void _releaseAnnouncements();
    // The user data is the active viewer's, loaded: its locks decide.
    bool _userDataSettled() const;
    std::shared_ptr<UserDataRepository> _makeUserData(const QString& scope);
    Clock& _clock() const { return *_clockPtr; }
    QObject* _partForQml(QObject* part, const char* error) const;
    template <class T> std::shared_ptr<T> _made(T* part, const char* kind);

    SessionOptions _options;
    Clock* _clockPtr;
    std::shared_ptr<LocalStore> _store;
    std::shared_ptr<ProfileRepository> _profiles;
    SessionPhase _phase = SessionPhase::starting;
    std::optional<Failure> _failure;
    std::optional<Profile> _profile;
    std::optional<AccountInfo> _account;
    AppSettings _settings;
    std::shared_ptr<CatalogRepository> _catalog;
    std::shared_ptr<UserDataRepository> _userData;
    std::shared_ptr<ViewerRepository> _viewers;
    std::shared_ptr<DownloadManager> _downloads;
    bool _parentalUnlocked = false;
    bool _disposed = false;
    quint64 _generation = 0;
    int _partSerial = 0;
    int _switching = 0;          // viewer switches under way
    bool _announcementHeld = false;

    std::optional<SharedResult<Unit>> _viewersLoading;
    OneShot _lastTurn;          // ends when the latest tear-down or viewer switch has ended
    OneShot _finalWrite;        // ends when the writes started by dispose have ended
    QMetaObject::Connection _userDataRevision;
    std::unique_ptr<Announced> _announced;
};

} // namespace tavrin
