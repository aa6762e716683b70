// The accounts' pages: the playlist form (first run and edit), the playlists and viewers pages,
// the viewer switcher, the parental page, the new-PIN dialog and the app's PIN dialog; and the
// journeys a user makes through them with the keyboard.
#include "screen_harness.h"

#include "async_test.h"
#include "data/models/parental_controls.h"
#include "data/repo/profile_repository.h"
#include "data/repo/viewer_repository.h"
#include "features/settings/parental_gate.h"
#include "keyring_session.h"
#include "state/screen_context.h"
#include "ui/navigation_stack.h"

#include <QTest>

using namespace tavrin;
using namespace tavrin::test;

namespace {

// Sends key presses, one mouse click and some direct property writes to the QML pages in a test
// window, then compares what the window shows with what the session has stored. A test builds a
// ScreenSession on the test panel, hands it to useSession() and only then opens the app with
// loadApp() or a single page with showPage(). Rendering loops walk matrix() and leave its last
// variant in force, so a fixed Variant is applied before keys that follow such a loop. Items are
// looked up by object name, and whatever may take time is polled with spinUntil().
const QUrl kFormPage(QStringLiteral("qrc:/Tavrin/Login/PlaylistFormScreen.qml"));
const QUrl kProfilesPage(QStringLiteral("qrc:/Tavrin/Profiles/ProfilesScreen.qml"));
const QUrl kViewersPage(QStringLiteral("qrc:/Tavrin/Profiles/ViewersScreen.qml"));
const QUrl kSwitcherPage(QStringLiteral("qrc:/Tavrin/Profiles/ViewerSwitcher.qml"));
const QUrl kParentalPage(QStringLiteral("qrc:/Tavrin/Settings/ParentalScreen.qml"));

// Null counts as not shown, so the result of find() can be passed straight in. An item that is not
// built yet and one that is hidden, itself or through a parent, give the same answer.
bool shows(QQuickItem* item) { return item && item->isVisible(); }


// Searches from the window's content item on each call. Pages and dialogs come and go during a
// test, so looking up again is the rule, and a kept pointer is good only while its page or dialog
// stands.
QQuickItem* find(QQuickView& view, const char* name) { return findItem(view.contentItem(), QString::fromLatin1(name)); }

// The lookup sits inside the polled condition, so the item may be created while the wait runs. A
// false result means it did not show in time; callers assert on it, because the lines after it use
// the page.
bool waitFor(QQuickView& view, const char* name)
{
    return spinUntil([&] { return shows(find(view, name)); });
}

// The form state of the playlist form on screen.
QObject* formOf(QQuickView& view, const char* page)
{
    // Null means either that the page is not there or that its "form" property holds no object.
    // Callers poll or assert the result before they read properties through it.
    QQuickItem* p = find(view, page);
    return p ? p->property("form").value<QObject*>() : nullptr;
}

// The keys go to the window, so the text lands in whatever item has the focus at that moment. Each
// character passes through toLatin1(), which gives 0 for one outside Latin-1, so test texts must
// stay within that set.
void typeText(QQuickView& view, const QString& text)
{
    // One key at a time, as a keyboard types (QTest types whole strings into widgets only).
    for (QChar c : text)
        QTest::keyClick(&view, c.toLatin1());
    // Lets queued events run, so that a caller can read the field's properties straight after this
    // returns.
    QCoreApplication::processEvents();
}

// Gives the field's ring the focus, starts editing with Enter and types into its text.
void typeInto(QQuickView& view, const char* ring, const QString& text)
{
    // The ring is the item around the text entry that takes the focus first. A failed ASSERT in
    // this helper returns from the helper only; the test that called it goes on.
    QQuickItem* r = find(view, ring);
    ASSERT_TRUE(r) << ring;

    r->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&view, Qt::Key_Return);
    // Typing must wait until the focus has moved from the ring into the text entry. The class is
    // asked for by name, which works without Qt's private headers.
    ASSERT_TRUE(spinUntil([&] { return view.activeFocusItem() && view.activeFocusItem()->inherits("QQuickTextInput"); }))
        << ring << " starts editing";
    typeText(view, text);
}

void setPin(ScreenSession& session, const QString& pin)
{
    // Starts from a copy of the current settings and changes the PIN alone, so the other settings
    // survive the update. The session counts as locked afterwards, unlike after the new-PIN
    // dialog, which leaves it unlocked.
    AppSettings next = session.session().settings();
    next.parental.pin = ParentalPin::create(pin);
    await(session.session().updateSettings(next));
}

} // namespace

TEST_F(Screens, AccountsPlaylistFormRenderings)
{
    ScreenSession fresh(s->panel, ScreenSession::Start::noProfile);
    ASSERT_TRUE(fresh.ok());
    useSession(fresh);
    loadApp();
    ASSERT_TRUE(waitFor(s->view, "firstRunPage"));
    QObject* state = formOf(s->view, "firstRunPage");
    ASSERT_TRUE(state);
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("form-first-run-xtream"), v,
              {"firstRunPage", "languageButton", "brand", "kindXtream", "addressInput", "usernameInput"});
    }
    // Switches the kind on the form's state object, not through the kind button. The page stays
    // the same one, so the next loop renders it with the M3U fields.
    state->setProperty("isM3u", true);
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("form-first-run-m3u"), v, {"firstRunPage", "kindM3u", "addressInput", "m3uNote"});
        EXPECT_FALSE(shows(find(s->view, "usernameInput")));
    }
    // A typed address that is no playlist link shows the field's message.
    state->setProperty("address", QStringLiteral("ftp://files.example/list.m3u"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("form-first-run-invalid"), v, {"firstRunPage", "addressError"});
        auto* error = find(s->view, "addressError");
        ASSERT_TRUE(error);
        // The expected text is looked up after apply(v), inside the loop, because a variant
        // carries a language as well as a size.
        EXPECT_EQ(error->property("text").toString(), s->text.call(QStringLiteral("login.playlistUrlInvalid")));
    }
}

TEST_F(Screens, AccountsPlaylistFormEditsTheSavedProfile)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    // Declared after the session on purpose of order: locals are destroyed in reverse, so this
    // object goes while the session still exists. Keep the two lines in this order.
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    const Profile saved = *ready.session().profile();
    // The profileId is what puts the form into edit mode; the same page shown without it is the
    // "Add playlist" form.
    showPage(kFormPage, {{QStringLiteral("profileId"), saved.id}});
    // Waits for the form object and not just for the page, since the next lines read properties
    // through that pointer.
    ASSERT_TRUE(spinUntil([&] { return formOf(s->view, "playlistFormPage") != nullptr; }));
    QObject* state = formOf(s->view, "playlistFormPage");
    EXPECT_TRUE(state->property("editMode").toBool());
    EXPECT_EQ(state->property("username").toString(), saved.username);
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("form-edit"), v, {"playlistFormPage", "appBar", "addressInput", "passwordInput", "submitButton", "cancelButton"});
        EXPECT_FALSE(shows(find(s->view, "kindXtream"))) << "the kind of a saved playlist stays";
    }
    // Cancel leaves the form and saves nothing.
    apply(Variant{QSize(1280, 720), true, "en"});
    find(s->view, "cancelButton")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    // The depth counts pushed pages only: 1 with a page shown over the root, 0 once it has closed.
    EXPECT_TRUE(spinUntil([&] { return navigation().depth() == 0; }));
}

TEST_F(Screens, AccountsFirstRunFormByKeysReachesHome)
{
    ScreenSession fresh(s->panel, ScreenSession::Start::noProfile);
    ASSERT_TRUE(fresh.ok());
    useSession(fresh);
    loadApp();
    apply(Variant{QSize(1280, 720), true, "en"});
    ASSERT_TRUE(waitFor(s->view, "firstRunPage"));
    // The address field edits at once; typed one key at a time, nothing is filled for the user.
    ASSERT_TRUE(spinUntil([&] { return focused() && focused()->objectName() == QLatin1String("addressInput"); }))
        << "the focus is on " << (focused() ? focused()->metaObject()->className() + std::string(" ") + focused()->objectName().toStdString() : std::string("nothing"));
    typeText(s->view, s->panel.baseUrl());
    // Tab, then letters, as on a desktop: each field starts editing with the first letter.
    key(Qt::Key_Tab);
    // The two focus targets differ: the first field of this page opens with its text entry
    // focused, while Tab stops at the next field's ring. "waiting" is true on a ring that has the
    // focus and is not being edited yet.
    EXPECT_EQ(focused(), find(s->view, "usernameRing")) << "Tab leaves the address for the username's ring";
    EXPECT_TRUE(find(s->view, "usernameRing")->property("waiting").toBool());
    typeText(s->view, s->panel.options().user);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), find(s->view, "passwordRing"));
    typeText(s->view, s->panel.options().password);
    // The password's eye, inside the field, is no stop: one Tab reaches the name, whose Enter
    // submits the form, and a blank typed there does not show the password.
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), find(s->view, "nameRing"));
    // Shift+Tab passes it by as well.
    key(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(focused(), find(s->view, "passwordRing")) << (focused() ? focused()->objectName().toStdString() : "nothing");
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), find(s->view, "nameRing"));
    // The blank in this name is the one meant above: had the eye button held the focus, the key
    // would have pressed it and the passwordHidden check below would fail.
    typeText(s->view, QStringLiteral("Panel Lounge"));
    QObject* state = formOf(s->view, "firstRunPage");
    ASSERT_TRUE(state);
    // Read from the form's state and not from the text entries, so this proves that the typed text
    // reached the values that are submitted.
    EXPECT_EQ(state->property("address").toString(), s->panel.baseUrl());
    EXPECT_EQ(state->property("username").toString(), s->panel.options().user);
    EXPECT_EQ(state->property("password").toString(), s->panel.options().password);
    EXPECT_EQ(state->property("name").toString(), QStringLiteral("Panel Lounge"));
    EXPECT_TRUE(state->property("passwordHidden").toBool()) << "the password stays hidden";
    // One Enter is enough here, because typing the name has already started editing; on a ring
    // that is only focused, Enter starts editing instead.
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shows(find(s->view, "homePage")); }, 20000)) << "the root moves on to home";
    ASSERT_TRUE(fresh.session().profile());
    EXPECT_EQ(fresh.session().profile()->name, QStringLiteral("Panel Lounge"));
    // Saved with its password in the Secret Service, and active.
    const QList<Profile> all = await(fresh.session().profiles().all());
    // Has to stop the test on a mismatch, since first() on an empty list is not allowed.
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first().password, s->panel.options().password);
    EXPECT_EQ(await(fresh.session().profiles().activeId()), std::optional<QString>(all.first().id));
}

TEST_F(Screens, AccountsFirstRunFormShowsTheRefusalAndSavesNothing)
{
    ScreenSession fresh(s->panel, ScreenSession::Start::noProfile);
    ASSERT_TRUE(fresh.ok());
    useSession(fresh);
    loadApp();
    apply(Variant{QSize(600, 800), false, "en"});
    ASSERT_TRUE(waitFor(s->view, "firstRunPage"));
    typeInto(s->view, "addressRing", s->panel.baseUrl());
    typeInto(s->view, "usernameRing", s->panel.options().user);
    // Only the password is wrong. Address and user are the panel's own, so the failure has to be
    // the one for refused credentials and not for an unreachable server.
    typeInto(s->view, "passwordRing", QStringLiteral("not-the-password"));
    // The submit button, reached by keys.
    key(Qt::Key_Down);
    // Two steps from the password: the first goes to the name, the second to the button.
    key(Qt::Key_Down);
    ASSERT_EQ(focused(), find(s->view, "submitButton"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shows(find(s->view, "failureBox")); }, 20000));
    QObject* state = formOf(s->view, "firstRunPage");
    EXPECT_FALSE(state->property("busy").toBool());
    EXPECT_EQ(state->property("failureText").toString(), s->text.call(QStringLiteral("failure.auth.body")));
    EXPECT_TRUE(shows(find(s->view, "firstRunPage")));
    // Looks in both places: the repository must hold no profile, and the session must not have
    // taken one into use.
    EXPECT_TRUE(await(fresh.session().profiles().all()).isEmpty());
    EXPECT_FALSE(fresh.session().profile());
    check(QStringLiteral("form-first-run-refused"), Variant{QSize(600, 800), false, "en"}, {"firstRunPage", "failureBox"});
}

// "Add playlist": the address's ring has the focus when the page opens; typing goes in at once,
// and Enter in the username submits the form.
TEST_F(Screens, AccountsAddPlaylistTypedAsOnADesktop)
{
    // This session already has one playlist, which is why two are expected after the form has been
    // submitted.
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    apply(Variant{QSize(1280, 720), false, "en"});
    showPage(kFormPage);
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "addressRing"); })) << "the address's ring has the focus";
    QQuickItem* ring = find(s->view, "addressRing");
    EXPECT_TRUE(ring->property("waiting").toBool());
    EXPECT_FALSE(ring->property("editing").toBool());
    // Polled and not read once, so the tint may still be fading in. The counterpart below waits
    // for exactly 0, when editing has taken the tint away.
    EXPECT_TRUE(spinUntil([&] { return findItem(ring, QStringLiteral("focusLayer"))->opacity() > 0.1; })) << "focused, not editing: tinted";
    check(QStringLiteral("form-add-focused"), Variant{QSize(1280, 720), false, "en"}, {"playlistFormPage", "addressRing"});
    for (const Variant& v : {Variant{QSize(600, 800), true, "ar"}, Variant{QSize(1280, 720), true, "ja"}})
        apply(v), check(QStringLiteral("form-add-focused"), v, {"playlistFormPage", "addressRing"});
    // The focus is not set again before typing, so the test also relies on the address's ring
    // keeping it through the changes of size and language.
    apply(Variant{QSize(1280, 720), false, "en"});

    typeText(s->view, s->panel.baseUrl());
    EXPECT_TRUE(ring->property("editing").toBool());
    EXPECT_TRUE(spinUntil([&] { return findItem(ring, QStringLiteral("focusLayer"))->opacity() == 0; })) << "editing: the outline alone";
    check(QStringLiteral("form-add-editing"), Variant{QSize(1280, 720), false, "en"}, {"playlistFormPage", "addressRing"});
    key(Qt::Key_Tab);
    typeText(s->view, s->panel.options().user);
    key(Qt::Key_Tab);
    typeText(s->view, s->panel.options().password);
    key(Qt::Key_Tab);
    typeText(s->view, QStringLiteral("Kitchen"));
    // Back up to the username and submit from there.
    key(Qt::Key_Up);
    EXPECT_FALSE(find(s->view, "nameRing")->property("editing").toBool());
    QObject* state = formOf(s->view, "playlistFormPage");
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->property("addressError").toString().isEmpty()) << state->property("addressError").toString().toStdString();
    find(s->view, "usernameRing")->forceActiveFocus(Qt::TabFocusReason);
    // Two presses with different effects: the ring has just been focused, so the first Enter
    // starts editing and the second, inside the entry, submits the form.
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return ready.session().profile() && ready.session().profile()->name == QLatin1String("Kitchen"); }, 20000))
        << "failure: " << state->property("failureText").toString().toStdString();
    EXPECT_EQ(await(ready.session().profiles().all()).size(), 2);
    EXPECT_TRUE(spinUntil([&] { return navigation().depth() == 0; })) << "the form closes";
    // Waited for separately from the profile's name: the session can already name the new playlist
    // while it is still connecting.
    EXPECT_TRUE(spinUntil([&] { return ready.session().phase() == SessionPhase::ready; }, 20000)) << "the new playlist is in use";
}

TEST_F(Screens, AccountsProfilesViewersAndSwitcher)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    await(ready.session().viewers().add(QStringLiteral("sam"), true));

    showPage(kProfilesPage);
    ASSERT_TRUE(waitFor(s->view, "profileCard0"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("profiles"), v, {"profilesPage", "profileCard0", "activeMark", "profileMenu0", "addProfile"});
    }

    showPage(kViewersPage);
    // Row 0 is the viewer that exists from the start, so one added viewer makes row 1. Waiting for
    // that row makes sure the addition has reached the page before the renderings are checked.
    ASSERT_TRUE(waitFor(s->view, "viewer1"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("viewers"), v, {"viewersPage", "explain", "viewer0", "viewer1", "editViewer1", "addViewer"});
    }

    showPage(kSwitcherPage);
    ASSERT_TRUE(waitFor(s->view, "switcherViewer1"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("viewer-switcher"), v, {"viewerSwitcher", "switcherTitle", "switcherViewer0", "switcherViewer1", "manageViewers", "openPlaylists"});
    }
}

TEST_F(Screens, AccountsSwitchingViewerByKeys)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    const std::optional<Viewer> sam = await(ready.session().viewers().add(QStringLiteral("Sam"), false));
    // The result is an optional, and its id is needed below to tell that the switch went to this
    // viewer.
    ASSERT_TRUE(sam);
    apply(Variant{QSize(1280, 720), true, "en"});
    showPage(kSwitcherPage);
    ASSERT_TRUE(waitFor(s->view, "switcherViewer1"));
    // The active viewer has the focus; down reaches the next one, Enter switches and closes.
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "switcherTap0"); }))
        << (focused() ? focused()->metaObject()->className() + std::string(" ") + focused()->objectName().toStdString() + " in " + (focused()->parentItem() ? focused()->parentItem()->metaObject()->className() : "") : std::string("nothing")) << " has the focus";
    key(Qt::Key_Down);
    ASSERT_EQ(focused(), find(s->view, "switcherTap1"));
    key(Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return ready.session().viewers().active().id == sam->id; }));
    // Read without a wait: by the time the active viewer has changed, the switcher must already
    // have left the stack.
    EXPECT_EQ(navigation().depth(), 0);

    // On the viewers page Enter on a row switches and the page stays.
    showPage(kViewersPage);
    ASSERT_TRUE(waitFor(s->view, "viewerTap0"));
    find(s->view, "viewerTap0")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    // The viewer that exists from the start has an empty id. Sam is still active from the first
    // half, so Enter on row 0 makes a real change here.
    EXPECT_TRUE(spinUntil([&] { return ready.session().viewers().active().id.isEmpty(); }));
    EXPECT_EQ(navigation().depth(), 1);
}

TEST_F(Screens, AccountsParentalPageAndNewPinDialog)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    showPage(kParentalPage);
    ASSERT_TRUE(waitFor(s->view, "parentalPage"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("parental-no-pin"), v, {"parentalPage", "explain", "setPin", "lockedCategories", "lockSettings", "needsPin"});
        EXPECT_FALSE(find(s->view, "lockSettings")->isEnabled()) << "the locks need a PIN";
    }

    apply(Variant{QSize(1280, 720), true, "en"});
    find(s->view, "setPin")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return focused() && focused()->objectName() == QLatin1String("newPinInput"); }));
    auto* first = find(s->view, "newPinInput");
    auto* second = find(s->view, "confirmPinInput");
    auto* error = find(s->view, "newPinError");
    // Moves the focus to the button and presses it. The focus is then no longer in an entry, so
    // each step that types after a refused save has to focus an entry first.
    auto save = [&] {
        find(s->view, "saveNewPin")->forceActiveFocus(Qt::TabFocusReason);
        key(Qt::Key_Return);
    };
    const QString pinFormat = s->text.call(QStringLiteral("parental.pinFormat"));
    const QString mismatch = s->text.call(QStringLiteral("parental.pinMismatch"));

    // Letters are refused as they are typed, and a ninth digit too.
    typeText(s->view, QStringLiteral("1a2b3"));
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("123"));
    save();
    EXPECT_TRUE(spinUntil([&] { return error->property("text").toString() == pinFormat; })) << "three digits are too few";
    first->forceActiveFocus(Qt::TabFocusReason);
    // The entry still holds 123, so these six digits would make nine. The last one, 9, is dropped
    // and 12345678 remains, eight digits being the most it takes.
    typeText(s->view, QStringLiteral("456789"));
    EXPECT_EQ(first->property("text").toString(), QStringLiteral("12345678"));
    EXPECT_TRUE(error->property("text").toString().isEmpty()) << "an edit clears the message";
    key(Qt::Key_Return);
    EXPECT_EQ(focused(), second) << "Enter in the first entry goes on to the second";
    // Differs from the first entry, 12345678, in the last digit alone, so the repair below needs
    // just one Backspace and an 8.
    typeText(s->view, QStringLiteral("12345670"));
    save();
    EXPECT_TRUE(spinUntil([&] { return error->property("text").toString() == mismatch; }));
    // Neither refused attempt, the one that was too short nor the one that did not match, may have
    // stored a PIN.
    EXPECT_FALSE(ready.session().settings().parental.pin);
    check(QStringLiteral("new-pin-mismatch"), Variant{QSize(1280, 720), true, "en"}, {"newPinContent", "newPinInput", "confirmPinInput", "newPinError"});

    second->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Backspace);
    typeText(s->view, QStringLiteral("8"));
    // Enter in the last entry saves.
    key(Qt::Key_Return);
    // Must stop the test if no PIN arrives, because the next line dereferences the optional.
    ASSERT_TRUE(spinUntil([&] { return ready.session().settings().parental.pin.has_value(); }));
    EXPECT_TRUE(ready.session().settings().parental.pin->matches(QStringLiteral("12345678")));
    EXPECT_TRUE(spinUntil([&] { return ready.session().parentalUnlocked(); })) << "a new PIN leaves the session unlocked";
    EXPECT_TRUE(spinUntil([&] { return !shows(first); }));

    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("parental-with-pin"), v, {"parentalPage", "setPin", "removePin", "lockedCategories", "lockSettings"});
        EXPECT_TRUE(find(s->view, "lockSettings")->isEnabled());
        EXPECT_FALSE(find(s->view, "lockFlagged")->isEnabled()) << "nothing is flagged, so the switch stays off";
    }
}

TEST_F(Screens, AccountsPinDialogWrongThenRight)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    setPin(ready, QStringLiteral("2468"));
    ASSERT_FALSE(ready.session().parentalUnlocked());
    loadApp();
    ParentalGate* gate = ScreenContext::current().parentalGate();
    ASSERT_TRUE(gate);
    // Started with launch() and not await(): the question ends only after keys that this test has
    // yet to send, so waiting here would never finish. The result points to an optional that stays
    // empty while the dialog is open; **answer is the reply itself.
    auto answer = launch(gate->askParentalPin());
    ASSERT_TRUE(waitFor(s->view, "pinInput"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("pin-dialog"), v, {"pinContent", "pinInput"});
        EXPECT_TRUE(shows(find(s->view, "pinOk")));
    }

    apply(Variant{QSize(1280, 720), true, "en"});
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "pinInput"); }));
    typeText(s->view, QStringLiteral("1111"));
    key(Qt::Key_Return);
    auto* error = find(s->view, "pinError");
    EXPECT_EQ(error->property("text").toString(), s->text.call(QStringLiteral("parental.wrongPin")));
    EXPECT_TRUE(find(s->view, "pinInput")->property("text").toString().isEmpty()) << "the field is emptied";
    // A wrong PIN does not end the question. The caller of the gate keeps waiting and the same
    // dialog takes the next attempt.
    EXPECT_FALSE(answer->has_value());
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("pin-dialog-wrong"), v, {"pinContent", "pinInput", "pinError"});
    }

    apply(Variant{QSize(1280, 720), true, "en"});
    find(s->view, "pinInput")->forceActiveFocus(Qt::TabFocusReason);
    // The PIN 2468 is typed in two parts, so that the message can be checked after the very first
    // digit and before the rest completes the entry.
    typeText(s->view, QStringLiteral("2"));
    EXPECT_FALSE(shows(error)) << "the first edit clears the message";
    typeText(s->view, QStringLiteral("468"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    EXPECT_TRUE(**answer);
    EXPECT_TRUE(ready.session().parentalUnlocked());
    EXPECT_TRUE(spinUntil([&] { return !shows(find(s->view, "pinInput")); }));
}

TEST_F(Screens, AccountsPinDialogMakesTheGuesserWait)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    setPin(ready, QStringLiteral("2468"));
    loadApp();
    apply(Variant{QSize(1280, 720), true, "en"});
    auto answer = launch(ScreenContext::current().parentalGate()->askParentalPin());
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "pinInput"); }));
    // Uses up exactly the attempts that are free. The last wrong one starts the wait, so the
    // message is read after the loop.
    for (int i = 0; i < PinAttempts::freeAttempts; ++i) {
        typeText(s->view, QStringLiteral("0000"));
        key(Qt::Key_Return);
    }
    const QString wait = s->text.call(QStringLiteral("parental.tryAgainIn"), {{QStringLiteral("seconds"), QStringLiteral("30")}});
    EXPECT_EQ(find(s->view, "pinError")->property("text").toString(), wait);
    // Closed and opened again while the wait runs: the wait shows at once, and the field takes
    // nothing until it ends, so the right PIN typed then is neither checked nor thrown away.
    key(Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return answer->has_value(); }));
    // Escape answers the question with false, where a right PIN answers true.
    EXPECT_FALSE(**answer);
    // The first dialog has to be gone before the second is asked for; otherwise the lookups below
    // could find the closing dialog's field.
    ASSERT_TRUE(spinUntil([&] { return !shows(find(s->view, "pinInput")); }));
    // The wait runs on the session's clock, which the test moves in milliseconds. Of the 30
    // seconds, 10 pass while no dialog is open, so the new one must start at 20.
    ready.clock().advance(10'000);
    auto again = launch(ScreenContext::current().parentalGate()->askParentalPin());
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "pinInput"); }));
    const QString waitOn = s->text.call(QStringLiteral("parental.tryAgainIn"), {{QStringLiteral("seconds"), QStringLiteral("20")}});
    EXPECT_EQ(find(s->view, "pinError")->property("text").toString(), waitOn) << "the wait shows as the dialog opens";
    EXPECT_TRUE(shows(find(s->view, "pinError")));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("pin-dialog-waiting"), v, {"pinContent", "pinInput", "pinError"});
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    find(s->view, "pinInput")->forceActiveFocus(Qt::TabFocusReason);
    typeText(s->view, QStringLiteral("2468"));
    EXPECT_TRUE(find(s->view, "pinInput")->property("text").toString().isEmpty()) << "closed while the wait runs";
    key(Qt::Key_Return);
    EXPECT_FALSE(again->has_value());
    // Still 20 seconds: Enter on the empty field neither counted as another wrong attempt nor made
    // the wait longer.
    EXPECT_EQ(find(s->view, "pinError")->property("text").toString(), waitOn);
    // Once the clock has moved on, the message goes and the PIN is taken.
    ready.clock().advance(20'000);
    EXPECT_TRUE(spinUntil([&] { return !shows(find(s->view, "pinError")); })) << "the wait is over";
    typeText(s->view, QStringLiteral("2468"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return again->has_value(); }));
    EXPECT_TRUE(**again);
}

TEST_F(Screens, AccountsDialogsOfThePlaylistsAndViewersPages)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    apply(Variant{QSize(1280, 720), true, "en"});

    // The playlist's menu, by keys: remove asks first; cancel keeps the playlist.
    showPage(kProfilesPage);
    ASSERT_TRUE(waitFor(s->view, "profileTap0"));
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "profileTap0"); }));
    // The menu button stands at the far end of the row in reading direction, so the arrow that
    // reaches it depends on the language.
    key(AppText().rightToLeft() ? Qt::Key_Left : Qt::Key_Right);
    ASSERT_EQ(focused(), find(s->view, "profileMenu0"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shows(find(s->view, "removeProfile")); }));
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "editProfile"); }));
    key(Qt::Key_Down);
    EXPECT_EQ(focused(), find(s->view, "removeProfile"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return shows(find(s->view, "cancelRemove")); }));
    // The confirmation opens with the focus on Cancel, so a second Enter pressed straight away
    // keeps the playlist.
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "cancelRemove"); }))
        << (focused() ? focused()->metaObject()->className() + std::string(" ") + focused()->objectName().toStdString() : std::string("nothing"));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("profiles-remove"), v, {"cancelRemove"});
        EXPECT_TRUE(shows(find(s->view, "confirmRemove")));
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    find(s->view, "cancelRemove")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_TRUE(spinUntil([&] { return !shows(find(s->view, "cancelRemove")); }));
    EXPECT_EQ(await(ready.session().profiles().all()).size(), 1);

    // The viewer dialog: a name of blanks keeps it open; a name adds the viewer.
    showPage(kViewersPage);
    ASSERT_TRUE(waitFor(s->view, "addViewer"));
    // The named item is a wrapper that does not take the focus usefully itself; its first child
    // does. A change in the order of its children would break this line.
    find(s->view, "addViewer")->childItems().first()->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "viewerName"); }));
    for (const Variant& v : matrix()) {
        apply(v);
        check(QStringLiteral("viewer-dialog"), v, {"viewerDialogContent", "viewerName", "viewerRestricted"});
        EXPECT_TRUE(shows(find(s->view, "saveViewer")));
        EXPECT_TRUE(shows(find(s->view, "cancelViewer")));
        EXPECT_FALSE(shows(find(s->view, "deleteViewer"))) << "a new viewer has nothing to delete";
    }
    apply(Variant{QSize(1280, 720), true, "en"});
    find(s->view, "viewerName")->forceActiveFocus(Qt::TabFocusReason);
    typeText(s->view, QStringLiteral("   "));
    key(Qt::Key_Return);
    // Nothing is expected to change, so there is no condition to poll. Running the queued events
    // gives a wrongly accepted name the chance to close the dialog before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(find(s->view, "viewerName"))) << "blanks are no name";
    typeText(s->view, QStringLiteral("Kim"));
    // Tab walks the dialog as it stands: the switch, then Cancel, then Save at the end.
    key(Qt::Key_Tab);
    ASSERT_EQ(focused(), find(s->view, "viewerRestricted"));
    key(Qt::Key_Space);
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), find(s->view, "cancelViewer"));
    key(Qt::Key_Tab);
    EXPECT_EQ(focused(), find(s->view, "saveViewer"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return ready.session().viewers().viewers().size() == 2; })) << "saved, not cancelled";
    // An exact comparison: the test does not delete the three blanks typed before the name, and
    // they must not end up in what is saved.
    EXPECT_EQ(ready.session().viewers().viewers().last().name, QStringLiteral("Kim"));
    EXPECT_TRUE(ready.session().viewers().viewers().last().restricted);
    EXPECT_TRUE(spinUntil([&] { return shows(find(s->view, "viewer1")) && !shows(find(s->view, "viewerName")); }));
}

TEST_F(Screens, AccountsSwitchingBehindThePinAndEditingAPlaylistByKeys)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    Session& session = ready.session();
    const QString living = session.profile()->id;
    // A copy of the active profile with its address and login, so it connects to the same panel.
    // Only the id and the name differ, and the id is what tells the two apart below.
    Profile bedroom = *session.profile();
    bedroom.id = freshProfileId();
    bedroom.name = QStringLiteral("Bedroom");
    ASSERT_TRUE(await(session.profiles().save(bedroom)).isOk());
    AppSettings locked = session.settings();
    locked.parental.pin = ParentalPin::create(QStringLiteral("2468"));
    // setPin() would store the PIN alone. The lock on the settings is needed as well, since it is
    // what makes switching and editing playlists ask for the PIN here.
    locked.parental.lockSettings = true;
    await(session.updateSettings(locked));
    apply(Variant{QSize(1280, 720), true, "en"});

    // The other playlist, reached by the arrows: the PIN first, then the switch closes the page.
    showPage(kProfilesPage);
    ASSERT_TRUE(waitFor(s->view, "profileTap1"));
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "profileTap0"); }));
    // The order of the cards is not assumed. If card 0 carries the mark, Down goes on to card 1;
    // if not, the focus already stands on the other playlist. The test is for the item's
    // existence, not its visibility, so an inactive card must not build a hidden mark.
    const bool firstIsActive = findItem(find(s->view, "profileCard0"), QStringLiteral("activeMark")) != nullptr;
    if (firstIsActive)
        key(Qt::Key_Down);
    ASSERT_EQ(focused(), find(s->view, firstIsActive ? "profileTap1" : "profileTap0"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "pinInput"); })) << "the settings are locked";
    EXPECT_EQ(session.profile()->id, living) << "nothing switches before the PIN";
    typeText(s->view, QStringLiteral("2468"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return session.profile() && session.profile()->id == bedroom.id && session.phase() == SessionPhase::ready; }, 20000));
    EXPECT_TRUE(spinUntil([&] { return navigation().depth() == 0; })) << "back at home";

    // Editing the active playlist's name by keys: the menu, the form, the name field, Save.
    showPage(kProfilesPage);
    ASSERT_TRUE(waitFor(s->view, "profileTap1"));
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "profileTap0"); }));
    // Asked afresh, because the switch above has moved the mark to the other playlist.
    const int active = findItem(find(s->view, "profileCard0"), QStringLiteral("activeMark")) ? 0 : 1;
    if (active == 1)
        key(Qt::Key_Down);
    key(Qt::Key_Right);
    ASSERT_EQ(focused(), find(s->view, active == 0 ? "profileMenu0" : "profileMenu1"));
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "editProfile"); }));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(s->view, "playlistFormPage"));
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "addressRing"); })) << "unlocked: no second PIN";
    // Three steps from the address: the username, the password, the name.
    for (int i = 0; i < 3; ++i)
        key(Qt::Key_Down);
    ASSERT_EQ(focused(), find(s->view, "nameRing"));
    key(Qt::Key_Return);
    // Selects the old name so that the typed text replaces it; without this, "Den" would be added
    // to "Bedroom".
    QTest::keyClick(&s->view, Qt::Key_A, Qt::ControlModifier);
    typeText(s->view, QStringLiteral("Den"));
    // Stops as soon as the button has the focus, so the test does not depend on how many stops lie
    // between, up to four. The assertion after it catches a form where that is not enough.
    for (int i = 0; i < 4 && focused() != find(s->view, "submitButton"); ++i)
        key(Qt::Key_Down);
    ASSERT_EQ(focused(), find(s->view, "submitButton")) << focused()->objectName().toStdString();
    key(Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return session.profile() && session.profile()->name == QLatin1String("Den"); }, 20000));
    const QList<Profile> all = await(session.profiles().all());
    ASSERT_EQ(all.size(), 2);
    // Compared by id, so the order of the list does not matter: the edit must change the active
    // playlist and leave the other one's name alone.
    for (const Profile& p : all)
        EXPECT_EQ(p.name, p.id == bedroom.id ? QStringLiteral("Den") : QStringLiteral("Living room"));
    EXPECT_TRUE(spinUntil([&] { return !shows(find(s->view, "playlistFormPage")); })) << "the form closes";
}

TEST_F(Screens, AccountsAddingAPlaylistFromTheSwitcherAsksForThePinWhileTheSettingsAreLocked)
{
    ScreenSession ready(s->panel, ScreenSession::Start::connects);
    ClosePagesAtEnd closing;
    ASSERT_TRUE(ready.ok());
    useSession(ready);
    Session& session = ready.session();
    AppSettings locked = session.settings();
    locked.parental.pin = ParentalPin::create(QStringLiteral("2468"));
    locked.parental.lockSettings = true;
    await(session.updateSettings(locked));
    apply(Variant{QSize(1280, 720), true, "en"});

    // The viewer switcher's way to the playlists page, by keys.
    showPage(kSwitcherPage);
    ASSERT_TRUE(waitFor(s->view, "openPlaylists"));
    find(s->view, "openPlaylists")->forceActiveFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(s->view, "addProfile"));
    // The click below goes to a point worked out from the button's position, and a page that is
    // still sliding would have moved away from it.
    ASSERT_TRUE(spinUntil([&] { return !find(s->view, "pages")->property("busy").toBool(); })) << "waited for the page to slide in";

    // A click on the add button asks for the PIN; the form opens only after it.
    QQuickItem* add = find(s->view, "addProfile");
    QTest::mouseClick(&s->view, Qt::LeftButton, {}, add->mapToScene(QPointF(add->width() / 2, add->height() / 2)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return focused() == find(s->view, "pinInput"); })) << "the settings are locked";
    // The condition is never true, so this simply runs the event loop for 100 ms. A form opened
    // too early would have time to appear before the check that there is none.
    spinUntil([] { return false; }, 100);
    EXPECT_FALSE(shows(find(s->view, "playlistFormPage"))) << "no form before the PIN";
    typeText(s->view, QStringLiteral("2468"));
    key(Qt::Key_Return);
    ASSERT_TRUE(waitFor(s->view, "playlistFormPage"));
    EXPECT_TRUE(session.parentalUnlocked());
}
