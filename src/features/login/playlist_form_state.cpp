/*
 * Holds the fields of a form that adds or edits a playlist, checks them, and signs in with them
 * before anything is saved. Setters store the input and emit changed(), after which the view reads
 * the error texts afresh. submit() runs in a fixed order: validate, build a profile, authenticate,
 * save, remove the stored catalogue if the source changed, and switch the session over. A failure
 * up to the saving ends the run and is kept in _failure. _busy keeps out a second run, and close()
 * makes a waiting one stop at its next check of the form.
 */
#include "features/login/playlist_form_state.h"

#include "core/detached.h"
#include "core/log.h"
#include "data/client_factory.h"
#include "data/playlist_client.h"
#include "data/repo/catalog_repository.h"
#include "data/repo/profile_repository.h"
#include "data/store/local_store.h"
#include "features/login/server_url.h"
#include "l10n/app_text.h"
#include "state/session.h"

#include <QLocale>

namespace tavrin {

namespace {

const QString kTag = QStringLiteral("login");

QString _base36(qint64 value)
{
    // Digits and letters make the number short: 1295 becomes zz.
    return QString::number(value, 36);
}

// How many characters one edit put in or took out: the text between the common start and end.
qsizetype _changeSize(const QString& before, const QString& after)
{
    // From abc to abXc the common start is 2 and the common end 1, which leaves 0 characters taken
    // out and 1 put in, so the result is 1.
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix])
        ++prefix;
    qsizetype suffix = 0;
    // The end may not reach into the start. From aa to aaa the start takes 2, so nothing is left
    // for the end and the result is 1; without the bound the same letters would count twice and
    // give -1.
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    // The larger side counts, so replacing a long text by one letter is a large edit too.
    return std::max(before.size() - prefix - suffix, after.size() - prefix - suffix);
}

} // namespace

QString failureText(const AppText& text, const Failure& failure)
{
    if (!failure.messageKey)
        return failure.message;
    AppText::Args args;
    for (const auto& [name, value] : failure.params)
        args.append({name, value});
    const QString shown = text.call(*failure.messageKey, args);
    // A text equal to its key is taken as untranslated, and the failure's own message is shown in
    // its place.
    return shown == *failure.messageKey ? failure.message : shown;
}

QString describeAccount(const AppText& text, const AccountInfo& account, LocalDateTime now)
{
    QStringList parts{text.call(QStringLiteral("login.connected"))};
    if (account.isTrial)
        parts << text.call(QStringLiteral("login.trialAccount"));
    if (account.expiresAt) {
        const qint64 ms = now.msTo(*account.expiresAt);
        // An account that ends at this very moment already counts as expired.
        if (ms <= 0) {
            const QString date = text.locale().locale().toString(account.expiresAt->toQDateTime().date(), QLocale::ShortFormat);
            parts << text.call(QStringLiteral("settings.expired"), {{QStringLiteral("date"), date}});
        } else {
            // Whole days, rounded down: 47 hours left gives 1 day, and 23 hours gives 0 and
            // therefore the text for today.
            const qint64 days = ms / (24LL * 3600 * 1000);
            if (days < 1)
                parts << text.call(QStringLiteral("login.expiresToday"));
            else
                parts << text.call(QStringLiteral("login.expiresInDays"), {{QStringLiteral("days"), QString::number(days)}});
        }
    }
    if (account.maxConnections) {
        if (*account.maxConnections == 1)
            parts << text.call(QStringLiteral("login.connectionsOne"));
        else
            parts << text.call(QStringLiteral("login.connections"), {{QStringLiteral("count"), QString::number(*account.maxConnections)}});
    }
    return parts.join(QStringLiteral(" · "));
}

PlaylistFormState::PlaylistFormState(Session* session, const AppText& text, std::optional<Profile> profile, bool firstRun,
                                     ClientFactory clientFactory, QObject* parent)
    : QObject(parent), _session(session), _text(text), _edited(std::move(profile)), _firstRun(firstRun),
      _clientFactory(std::move(clientFactory))
{
    // Editing starts from the stored values. They are set directly, not through the setters, so no
    // field counts as touched and no error shows yet.
    if (_edited) {
        _kind = _edited->kind;
        _name = _edited->name;
        _address = ServerUrl::editable(_edited->baseUrl, _edited->kind);
        _username = _edited->username;
        _password = _edited->password;
    }
    connect(&text, &AppText::localeChanged, this, &PlaylistFormState::changed);
}

PlaylistFormState::~PlaylistFormState() { close(); }

Clock& PlaylistFormState::_clock() const
{
    // The store's clock is preferred, so ids and creation times follow the same time source as the
    // store; without a session or store the system clock serves.
    if (_session && _session->store())
        return _session->store()->clock();
    return systemClock();
}

QString PlaylistFormState::_t(const QString& key) const { return _text.call(key); }

QString PlaylistFormState::titleKey() const
{
    return editMode() ? QStringLiteral("login.editTitle") : QStringLiteral("login.addTitle");
}

QString PlaylistFormState::submitKey() const
{
    return editMode() ? QStringLiteral("login.saveAndConnect") : QStringLiteral("login.connect");
}

void PlaylistFormState::setKind(PlaylistKind kind)
{
    // The kind is fixed while a profile is being edited, and it must not change under a running
    // sign-in.
    if (editMode() || _busy || kind == _kind)
        return;
    _kind = kind;
    _failure.reset();
    _account.reset();
    // Errors start afresh for the other kind, while the typed texts stay in their fields.
    _addressTouched = _usernameTouched = _passwordTouched = _submitted = false;
    Q_EMIT changed();
}

void PlaylistFormState::setPasswordHidden(bool hidden)
{
    if (hidden == _passwordHidden)
        return;
    _passwordHidden = hidden;
    Q_EMIT changed();
}

void PlaylistFormState::setName(const QString& text)
{
    if (text == _name)
        return;
    _name = text;
    Q_EMIT changed();
}

void PlaylistFormState::setAddress(const QString& text)
{
    if (text == _address)
        return;
    // Has to be measured before _address is overwritten, as it compares the old text with the new.
    const qsizetype size = _changeSize(_address, text);
    _address = text;
    _addressTouched = true;
    // Typing one character at a time would fill the fields with half a password and send the
    // rest of the typing into the address field.
    if (_kind == PlaylistKind::xtream && size > 1 && _username.isEmpty() && _password.isEmpty()) {
        // Reached by an edit of several characters, such as a paste, while both credential fields
        // are empty, so typed credentials are not overwritten.
        const auto parsed = ServerUrl::parse(text);
        if (parsed && parsed->hasCredentials()) {
            // Assigned directly, so a single changed() covers all three fields and the credentials
            // do not count as touched.
            _username = *parsed->username;
            _password = *parsed->password;
            _address = ServerUrl::editable(parsed->baseUrl);
        }
    }
    Q_EMIT changed();
}

void PlaylistFormState::setUsername(const QString& text)
{
    if (text == _username)
        return;
    _username = text;
    _usernameTouched = true;
    Q_EMIT changed();
}

void PlaylistFormState::setPassword(const QString& text)
{
    if (text == _password)
        return;
    _password = text;
    _passwordTouched = true;
    Q_EMIT changed();
}

std::optional<QUrl> PlaylistFormState::m3uUrl() const
{
    const QString text = _address.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode refuses malformed text that the default mode would try to repair.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !text.contains(QLatin1String("://")))
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QString PlaylistFormState::addressError() const
{
    // An untouched field stays without an error until the first attempt to submit.
    if (!_addressTouched && !_submitted)
        return {};
    if (isM3u())
        return m3uUrl() ? QString() : _t(QStringLiteral("login.playlistUrlInvalid"));
    return ServerUrl::parse(_address) ? QString() : _t(QStringLiteral("login.serverInvalid"));
}

QString PlaylistFormState::usernameError() const
{
    if (isM3u() || (!_usernameTouched && !_submitted))
        return {};
    return _username.trimmed().isEmpty() ? _t(QStringLiteral("login.usernameRequired")) : QString();
}

QString PlaylistFormState::passwordError() const
{
    if (isM3u() || (!_passwordTouched && !_submitted))
        return {};
    // The password is not trimmed, here or in _buildProfile(), so one made of spaces is accepted
    // as typed; a user name of spaces counts as missing.
    return _password.isEmpty() ? _t(QStringLiteral("login.passwordRequired")) : QString();
}

QString PlaylistFormState::failureText() const { return _failure ? tavrin::failureText(_text, *_failure) : QString(); }

QString PlaylistFormState::accountText() const
{
    return _account ? describeAccount(_text, *_account, LocalDateTime::now(_clock())) : QString();
}

bool PlaylistFormState::validate()
{
    // Makes the error getters answer for untouched fields too. The result below is read from those
    // getters, so without the flag an untouched empty form would pass.
    _submitted = true;
    Q_EMIT changed();
    return addressError().isEmpty() && usernameError().isEmpty() && passwordError().isEmpty();
}

std::optional<Profile> PlaylistFormState::_buildProfile() const
{
    QUrl base;
    QString host;
    if (isM3u()) {
        const auto url = m3uUrl();
        if (!url)
            return std::nullopt;
        base = *url;
    } else {
        const auto parsed = ServerUrl::parse(_address);
        if (!parsed)
            return std::nullopt;
        base = parsed->baseUrl;
    }
    const QString trimmedName = _name.trimmed();
    // A name of spaces only counts as none, and the host of the address takes its place.
    const QString name = trimmedName.isEmpty() ? base.host() : trimmedName;
    const QString username = isM3u() ? QString() : _username.trimmed();
    const QString password = isM3u() ? QString() : _password;

    if (_edited) {
        // Only the changed fields are passed on; id, format and creation time are not among them.
        Profile::Changes changes{.baseUrl = base, .name = name};
        if (!isM3u()) {
            changes.username = username;
            changes.password = password;
        }
        return _edited->copyWith(changes);
    }
    Profile p;
    // The id is the time in microseconds, so profiles created at different moments get different
    // ids.
    p.id = _base36(_clock().nowUs());
    p.name = name;
    p.kind = _kind;
    p.baseUrl = base;
    p.username = username;
    p.password = password;
    p.format = StreamFormat::automatic;
    p.createdAt = LocalDateTime::now(_clock());
    return p;
}

void PlaylistFormState::submitLater()
{
    letRun(submit());
}

void PlaylistFormState::close()
{
    // The two marks have different readers: _closed refuses a new submit(), while *_alive is seen
    // by one already waiting, which shares the flag and can read it even after this object is
    // gone.
    _closed = true;
    *_alive = false;
}

QCoro::Task<void> PlaylistFormState::submit()
{
    if (_busy || _closed || !_session)
        co_return;
    if (!validate())
        co_return;
    const std::optional<Profile> built = _buildProfile();
    if (!built) {
        _failure = Failures::badResponse().copyWith(QStringLiteral("That server address could not be understood."),
                                                    QStringLiteral("login.serverUnreadable"));
        Q_EMIT changed();
        co_return;
    }
    // The copy lives in the coroutine, so it lasts through the waits below even if the form goes
    // away.
    const Profile profile = *built;
    _busy = true;
    _failure.reset();
    _account.reset();
    Q_EMIT changed();

    // Taken before the first wait, because after each wait on the form's behalf no member may be
    // touched until these are checked. The destructor calls close(), so the flag also turns false
    // when the form is destroyed.
    std::shared_ptr<bool> alive = _alive;
    QPointer<PlaylistFormState> self(this);
    std::shared_ptr<PlaylistClient> client(_clientFactory ? _clientFactory(profile, _clock()) : clientFor(profile, _clock()));
    Result<AccountInfo> signedIn = co_await client->authenticate();
    // Closed ahead of the checks, so this happens for a failed sign-in and an abandoned form as
    // well.
    client->close();
    if (!*alive || !self)
        co_return;
    if (signedIn.isErr()) {
        _busy = false;
        _failure = signedIn.failure();
        Q_EMIT changed();
        co_return;
    }
    // The account is shown while saving goes on; _busy stays set until the end.
    _account = signedIn.value();
    Q_EMIT changed();

    // The session may have ended during the sign-in. The guarded local copy also lets later steps
    // test it without going through the form.
    QPointer<Session> session = _session;
    if (!session) {
        _busy = false;
        Q_EMIT changed();
        co_return;
    }
    // Saving comes only after a successful sign-in, so refused credentials leave the stored
    // profile as it was.
    VoidResult saved = co_await session->profiles().save(profile);
    if (!*alive || !self)
        co_return;
    if (saved.isErr()) {
        _busy = false;
        _failure = saved.failure();
        Q_EMIT changed();
        co_return;
    }

    // Under its old identity the profile would go on being served the old source's lists.
    if (_edited && (_edited->baseUrl != profile.baseUrl || _edited->kind != profile.kind || _edited->username != profile.username)) {
        // A new name or password alone does not lead here, as the source stays the same. The log
        // gets the redacted form of the profile.
        log().info(kTag, QStringLiteral("source of ") + profile.redacted() + QStringLiteral(" changed; its stored catalogue is removed"));
        // A file that stays is logged by the store; the profile is saved all the same.
        const VoidResult cleared = co_await CatalogRepository::clearStoredCatalogue(session->store(), profile.id);
        Q_UNUSED(cleared);
        if (!session)
            co_return;
    }

    // Follows the removal, so the session does not open the profile on lists stored from the old
    // source.
    co_await session->use(profile);
    if (!*alive || !self)
        co_return;
    _busy = false;
    Q_EMIT changed();
    if (!_firstRun)
        Q_EMIT finished();
}

} // namespace tavrin
