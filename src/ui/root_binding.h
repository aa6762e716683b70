#pragma once
// Feeds the root's state from the one session: its phase, failure and active profile, whether
// the profiles can be reached, and whether a download has finished; retry runs the start again
// or reconnects. Also keeps the frame on the session's settings.

namespace tavrin {

class AppFrame;
class RootState;
class Session;

void bindRootToSession(RootState& root, Session& session);
void bindFrameToSession(AppFrame& frame, Session& session);

} // namespace tavrin
