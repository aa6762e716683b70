#pragma once
// A real session for screen tests: a temporary store with (or without) one profile against the
// in-process test panel, started for real, so that the root's state comes from the session's own
// phases. Use it for any page that needs the session:
//
//   ScreenSession home(panel, ScreenSession::Start::connects);  // phase ready
//   bindRootToSession(root, home.session());                    // or hand it to a page
//
// The panel's faults are cleared again once the start has ended.

#include "manual_clock.h"
#include "state/session.h"

#include <QTemporaryDir>
#include <memory>

namespace tavrin::test {

class TestPanel;

class ScreenSession {
public:
    enum class Start {
        noProfile,      // needsProfile: the first-run page
        connects,       // ready: the home page
        panelFails,     // failed with a server error (retryable), the profiles reachable
        heldConnecting, // connecting, held there by a panel that never answers until the end
        storeFails,     // failed before any profile: the data folder is a file, so no store opens
    };

    // Starts the session and returns once its start has ended (check ok()).
    ScreenSession(TestPanel& panel, Start start);
    ~ScreenSession();

    Session& session() { return *_session; }
    // The session's clock: timers and debounces of the pages move only when a test moves it.
    ManualClock& clock() { return _clock; }
    // The start ended in the phase its kind asks for.
    bool ok() const { return _ok; }
    // The application-support folder the session keeps its data in, for a next start.
    QString folder() const { return _support; }

private:
    TestPanel* _panel = nullptr;
    QTemporaryDir _folder;
    QString _support;
    ManualClock _clock;
    std::unique_ptr<Session> _session;
    bool _ok = false;
};

} // namespace tavrin::test
