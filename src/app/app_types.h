#pragma once
// The app's own QML (module Tavrin.App): the root view, the root's pages and the frame objects
// they bind to. Called before the root view is loaded; the objects outlive every engine.

namespace tavrin {
class AppFrame;
class RootState;

void registerAppTypes(AppFrame* frame, RootState* root);

// The QML types of the session and of every feature's screens: the one list of them, for the
// app and the screen tests alike. Each feature adds its own registration here.
void registerFeatureTypes();

} // namespace tavrin
