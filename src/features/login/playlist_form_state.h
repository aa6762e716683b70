#pragma once
// The playlist form: adding a playlist (also as the first-run form) or editing one. It checks
// the details by signing in with a client of its own, saves the profile and makes it the active
// one. The texts it shows (failure box, account line, field messages) come from the message
// tables in the chosen language.

#include "core/clock.h"
#include "core/failure.h"
#include "data/models/account_info.h"
#include "data/models/profile.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace tavrin {

class AppText;
class PlaylistClient;
class Session;

// The failure's message key in the chosen language (its English message when the key is
// missing from the tables).
QString failureText(const AppText& text, const Failure& failure);

// The account line: connected, trial, expiry and connections, joined with " · ".
QString describeAccount(const AppText& text, const AccountInfo& account, LocalDateTime now);

class PlaylistFormState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool editMode READ editMode CONSTANT)
    Q_PROPERTY(bool firstRun READ firstRun CONSTANT)
    Q_PROPERTY(bool isM3u READ isM3u WRITE setM3u NOTIFY changed)
    Q_PROPERTY(bool passwordHidden READ passwordHidden WRITE setPasswordHidden NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString address READ address WRITE setAddress NOTIFY changed)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString addressError READ addressError NOTIFY changed)
    Q_PROPERTY(QString usernameError READ usernameError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
    Q_PROPERTY(QString accountText READ accountText NOTIFY changed)
    Q_PROPERTY(QString titleKey READ titleKey CONSTANT)
    Q_PROPERTY(QString submitKey READ submitKey CONSTANT)

public:
    using ClientFactory = std::function<std::unique_ptr<PlaylistClient>(const Profile&, Clock&)>;

    // profile given: edit mode. clientFactory none: clientFor.
    PlaylistFormState(Session* session, const AppText& text, std::optional<Profile> profile = std::nullopt,
                      bool firstRun = false, ClientFactory clientFactory = {}, QObject* parent = nullptr);
    ~PlaylistFormState() override;

    bool editMode() const { return _edited.has_value(); }
    bool firstRun() const { return _firstRun; }
    bool isM3u() const { return _kind == PlaylistKind::m3u; }
    PlaylistKind kind() const { return _kind; }
    bool passwordHidden() const { return _passwordHidden; }
    bool busy() const { return _busy; }
    QString name() const { return _name; }
    QString address() const { return _address; }
    QString username() const { return _username; }
    QString password() const { return _password; }
    QString addressError() const;
    QString usernameError() const;
    QString passwordError() const;
    QString failureText() const;
    QString accountText() const;
    const std::optional<Failure>& failure() const { return _failure; }
    const std::optional<AccountInfo>& account() const { return _account; }
    QString titleKey() const;
    QString submitKey() const;

    // Only in add mode; clears the failure, the account line and the field messages.
    void setKind(PlaylistKind kind);
    void setM3u(bool m3u) { setKind(m3u ? PlaylistKind::m3u : PlaylistKind::xtream); }
    void setPasswordHidden(bool hidden);
    void setName(const QString& text);
    // A change of more than one character at once (a paste) that carries credentials fills the
    // empty username and password fields and leaves the address's editable text.
    void setAddress(const QString& text);
    void setUsername(const QString& text);
    void setPassword(const QString& text);

    // Whether every field passes; marks all fields for their messages.
    bool validate();
    // The M3U address of the field, or nothing.
    std::optional<QUrl> m3uUrl() const;

    QCoro::Task<void> submit();
    Q_INVOKABLE void submitLater();
    // The page has closed: running work stops at its next wait and changes nothing.
    Q_INVOKABLE void close();
    bool isClosed() const { return _closed; }

Q_SIGNALS:
    void changed();
    // A submit has finished on an ordinary form: the page goes back.
    void finished();

private:
    std::optional<Profile> _buildProfile() const;
    Clock& _clock() const;
    QString _t(const QString& key) const;

    QPointer<Session> _session;
    const AppText& _text;
    std::optional<Profile> _edited;
    bool _firstRun;
    ClientFactory _clientFactory;
    PlaylistKind _kind = PlaylistKind::xtream;
    bool _passwordHidden = true;
    bool _busy = false;
    bool _closed = false;
    QString _name, _address, _username, _password;
    bool _addressTouched = false, _usernameTouched = false, _passwordTouched = false, _submitted = false;
    std::optional<Failure> _failure;
    std::optional<AccountInfo> _account;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tavrin
