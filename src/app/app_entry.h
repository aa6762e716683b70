#pragma once
// The contract between the native host and the app library: the host opens its main window and
// its channels, loads the app library and calls its entry point with them.

class QQuickView;

namespace tavrin {
class NativeChannels;

struct HostContext {
    QQuickView* window;       // the main window; its engine shows the app's root
    NativeChannels* channels; // the host's services and the video channel
    // Set by the app: an exception that reached the event loop; true when it was handled and
    // the program goes on.
    bool (*uncaughtError)(const char* what) = nullptr;
};

} // namespace tavrin

// The entry point's symbol name, for the host's lookup.
#define TAVRIN_APP_ENTRY "tavrin_app_start"

// Starts the app inside the host's window; 0 when it stands. The host then runs the event loop.
extern "C" int tavrin_app_start(tavrin::HostContext* host);
