#pragma once
// Makes the playlists and viewers pages' states known to QML (module Tavrin.Profiles) with the
// ProfilesPages factory that makes them for a page from the screen context.

#include <QObject>

namespace tavrin {

class ProfilesPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The playlists page's state, its list being read.
    Q_INVOKABLE QObject* profiles(QObject* owner);
    // The viewers of the session (the viewers page, the switcher and the viewer button).
    Q_INVOKABLE QObject* viewers(QObject* owner);
    // Switches to the viewer after the page that asked has gone (the switcher closes first).
    Q_INVOKABLE void switchViewer(const QString& viewerId);
};

void registerProfilesTypes();

} // namespace tavrin
