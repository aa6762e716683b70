/*
 * Writes a profile that points at the panel into a temporary folder when one is wanted, sets the
 * panel's fault, and only then starts a real session on that folder and waits for the phase the
 * chosen start asks for. A setup step that fails returns early with ok() false and no session
 * made, so callers check ok() before they use session().
 */
#include "screen_session.h"

#include "async_test.h"
#include "data/repo/profile_repository.h"
#include "data/store/keystore_secret_store.h"
#include "data/store/local_store.h"
#include "keyring_session.h"
#include "test_panel.h"

#include "core/detached.h"

#include <QDateTime>
#include <QFile>

namespace tavrin::test {

ScreenSession::ScreenSession(TestPanel& panel, Start start)
    : _panel(&panel)
    , _clock(QDateTime::currentMSecsSinceEpoch() * 1000)
{
    if (!_folder.isValid())
        return;
    _support = _folder.path();
    if (start == Start::storeFails) {
        _support = _folder.filePath(QStringLiteral("data"));
        QFile blocker(_support);
        if (!blocker.open(QIODevice::WriteOnly))
            return;
    }
    if (start != Start::noProfile && start != Start::storeFails) {
        auto opened = await(LocalStore::open(_clock, _folder.path()));
        if (!opened.isOk())
            return;
        Profile p;
        p.id = freshProfileId();
        p.name = QStringLiteral("Living room");
        p.kind = PlaylistKind::xtream;
        p.baseUrl = QUrl(panel.baseUrl());
        p.username = panel.options().user;
        p.password = panel.options().password;
        p.createdAt = LocalDateTime::now(_clock);
        ProfileRepository repo(opened.value(), std::make_shared<KeystoreSecretStore>());
        if (!await(repo.save(p)).isOk())
            return;
    }
    if (start == Start::panelFails)
        panel.setFault(PanelFault::serverError);
    if (start == Start::heldConnecting)
        panel.setFault(PanelFault::stall);
    _session = std::make_unique<Session>(SessionOptions{.clock = &_clock, .appSupportFolder = _support});
    // The stalled start cannot be awaited, so it runs detached, and the fault stays set until the
    // destructor clears it.
    if (start == Start::heldConnecting) {
        runDetached(_session->start());
        spinUntil([&] { return _session->phase() == SessionPhase::connecting; });
        _ok = _session->phase() == SessionPhase::connecting;
        return;
    }
    // The session is passed as a parameter because the coroutine frame keeps parameters, while a
    // capture would die with this temporary lambda.
    auto started = launch([](Session* s) -> QCoro::Task<Unit> {
        co_await s->start();
        co_return Unit{};
    }(_session.get()));
    // Only a failing panel waits on the clock (its retry delays); moving it during a healthy
    // exchange could time that exchange out on a loaded machine.
    QElapsedTimer waited;
    waited.start();
    // Each round waits up to 200 ms of real time; with a failing panel it then moves the manual
    // clock, so the next retry can come due.
    while (!started->has_value() && waited.elapsed() < kPatienceMs) {
        spinUntil([&] { return started->has_value(); }, 200);
        if (start == Start::panelFails)
            _clock.advance(30'000);
    }
    spinUntil([&] { return started->has_value(); });
    panel.clearFaults();
    const SessionPhase wanted = start == Start::noProfile ? SessionPhase::needsProfile
        : start == Start::connects                       ? SessionPhase::ready
                                                         : SessionPhase::failed;
    _ok = started->has_value() && _session->phase() == wanted;
}

ScreenSession::~ScreenSession()
{
    _panel->clearFaults();
    if (_session) {
        // Members go in reverse order, so the session is destroyed before the clock and folder it
        // was given.
        _session->dispose();
        _session->waitForFinalWrites(kPatienceMs);
    }
}

} // namespace tavrin::test
