#pragma once
// The app's own QML (module Tavrin.App): the root view, the root's pages and the frame objects
// they bind to. Called before the root view is loaded; the objects outlive every engine.

class QQuickView;

namespace tavrin {
class AppFrame;
class RootState;
class Session;

void registerAppTypes(AppFrame* frame, RootState* root);

// The QML types of the session and of every feature's screens: the one list of them, for the
// app and the screen tests alike. Each feature adds its own registration here.
void registerFeatureTypes();

// When the program quits, before its event loop ends: the root view goes (its pages close, the
// player saving where it stands), then the session is disposed and its last writes are waited
// for. Left to the window's destruction after the loop, they would start with no loop to end them.
void finishSessionOnQuit(QQuickView& view, Session& session);

} // namespace tavrin
