#pragma once
// Signals from the desktop (SIGTERM at logout or shutdown, SIGINT, SIGHUP) end the program as
// closing its window does: the application quits, and what waits on its end (the pages closing,
// the last user-data writes) still runs.

namespace tavrin {

// Installs the handlers; call once, after the application object exists. The handler only writes
// the signal's number to a pipe, which the event loop reads.
void quitOnDesktopSignals();

} // namespace tavrin
