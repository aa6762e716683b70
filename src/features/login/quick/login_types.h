#pragma once
// Makes the playlist form known to QML (module Tavrin.Login): the form's state as an uncreatable
// type and the LoginPages factory that makes it for a page from the screen context.

#include <QObject>
#include <QPointer>
#include <QString>

namespace tavrin {

class PlaylistFormState;

// The form of a page: at once for a new playlist, once the profile is read for an edit.
class PlaylistFormHolder : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* form READ form NOTIFY changed)
    // The profile to edit is no longer saved.
    Q_PROPERTY(bool missing READ missing NOTIFY changed)

public:
    using QObject::QObject;
    QObject* form() const;
    bool missing() const { return _missing; }
    void setForm(PlaylistFormState* form);
    void setMissing();

Q_SIGNALS:
    void changed();

private:
    QPointer<PlaylistFormState> _form;
    bool _missing = false;
};

class LoginPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // profileId empty: an empty form (the first-run form with firstRun); else the profile's.
    Q_INVOKABLE QObject* form(QObject* owner, bool firstRun, const QString& profileId);
    // The first-run form's language button: the session's settings, stored through it.
    Q_INVOKABLE QObject* languageChoice(QObject* owner);
};

void registerLoginTypes();

} // namespace tavrin
