#pragma once
// Makes the session's QML-facing types known to QML (module Tavrin.State): the session and the
// loadable value as uncreatable types, the session's phases and the loadable's view.

namespace tavrin {

void registerStateTypes();

} // namespace tavrin
