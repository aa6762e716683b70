/*
 * Gives QML pages their playlist form and language button state as objects made with an owner the
 * page passes in. form() returns a holder at once: for a new playlist it is already filled, for an
 * edit a coroutine fills it after reading the profile, and changed() tells the page. Without a
 * session or a matching profile the holder is marked missing instead.
 */
#include "login_types.h"

#include "data/repo/profile_repository.h"
#include "features/login/playlist_form_state.h"
#include "l10n/app_text.h"
#include "state/screen_context.h"
#include "ui/language_choice.h"

#include <QQmlEngine>

namespace tavrin {

QObject* PlaylistFormHolder::form() const { return _form; }

// The holder becomes the parent, so the form is deleted with it.
void PlaylistFormHolder::setForm(PlaylistFormState* form)
{
    form->setParent(this);
    // Keeps the QML garbage collector from deleting a form that was handed out through the
    // property.
    QJSEngine::setObjectOwnership(form, QJSEngine::CppOwnership);
    _form = form;
    Q_EMIT changed();
}

void PlaylistFormHolder::setMissing()
{
    _missing = true;
    Q_EMIT changed();
}

QObject* LoginPages::form(QObject* owner, bool firstRun, const QString& profileId)
{
    ScreenContext& context = ScreenContext::current();
    auto* holder = ownedBy(new PlaylistFormHolder, owner);
    Session* session = context.session();
    if (!session) {
        holder->setMissing();
        return holder;
    }
    if (profileId.isEmpty()) {
        holder->setForm(new PlaylistFormState(session, context.text(), std::nullopt, firstRun));
        return holder;
    }
    // The lambda captures nothing because its object is gone after this statement. Parameters live
    // in the coroutine's frame and last through the wait.
    [](QPointer<PlaylistFormHolder> holder, QPointer<Session> session, QString id) -> QCoro::Task<void> {
        std::optional<Profile> profile = co_await session->profiles().byId(id);
        // The page or the session may have gone during the wait; the QPointers then read null.
        if (!holder || !session)
            co_return;
        if (!profile) {
            holder->setMissing();
            co_return;
        }
        holder->setForm(new PlaylistFormState(session, ScreenContext::current().text(), std::move(profile), false));
    }(holder, session, profileId);
    return holder;
}

QObject* LoginPages::languageChoice(QObject* owner)
{
    // The callbacks below may outlive the session: reading then yields default settings and
    // storing does nothing.
    QPointer<Session> session = ScreenContext::current().session();
    auto* choice = ownedBy(new LanguageChoice(
                               [session] { return session ? session->settings() : AppSettings{}; },
                               [session](AppSettings next) -> QCoro::Task<void> {
                                   if (session)
                                       co_await session->updateSettings(std::move(next));
                               }),
                           owner);
    choice->setLocaleInForce(ScreenContext::current().text().locale().locale());
    if (session)
        QObject::connect(session, &Session::settingsChanged, choice, &LanguageChoice::refresh);
    return choice;
}

void registerLoginTypes()
{
    constexpr const char* uri = "Tavrin.Login";
    const QString reason = QStringLiteral("made in C++");
    qmlRegisterUncreatableType<PlaylistFormState>(uri, 1, 0, "PlaylistFormState", reason);
    qmlRegisterUncreatableType<PlaylistFormHolder>(uri, 1, 0, "PlaylistFormHolder", reason);
    qmlRegisterSingletonType<LoginPages>(uri, 1, 0, "LoginPages", [](QQmlEngine*, QJSEngine*) -> QObject* { return new LoginPages; });
}

} // namespace tavrin
