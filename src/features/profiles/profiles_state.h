#pragma once
// The profiles page: the saved playlists in the repository's order with the active mark, and
// switching, editing, adding and removing them. While "lock settings" is on, switching, editing,
// adding and removing ask for the parental PIN first (editing shows the stored password).

#include "core/failure.h"
#include "data/models/profile.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QVariant>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace tavrin {

class AppText;
class ParentalGate;
class PlaylistFormState;
class Session;

class ProfilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, LineRole, ActiveRole };
    explicit ProfilesModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_profiles.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setProfiles(QList<Profile> profiles);
    void setActiveId(const QString& id);
    const QList<Profile>& profiles() const { return _profiles; }

private:
    QList<Profile> _profiles;
    QString _activeId;
};

// "host[:port][/path] · username" (an M3U profile's line ends in " · ").
QString profileLine(const Profile& profile);

class ProfilesState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model CONSTANT)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // A FailureFacts value, or null: set when the playlists cannot be read at all (the local
    // store could not be opened).
    Q_PROPERTY(QVariant failure READ failureVariant NOTIFY changed)

public:
    ProfilesState(Session* session, ParentalGate* gate, QObject* parent = nullptr);
    ~ProfilesState() override;

    ProfilesModel* model() { return &_model; }
    bool loaded() const { return _loaded; }
    bool empty() const { return _loaded && _model.rowCount() == 0; }
    const std::optional<Failure>& failure() const { return _failure; }
    QVariant failureVariant() const;

    QCoro::Task<void> reload();
    // False when the PIN was refused, the profile is unknown, the page closed or the profile is
    // already active; true after the session has used it (the page then goes back to the root).
    QCoro::Task<bool> switchTo(QString id);
    // Whether the edit form may open (the PIN first while the settings are locked).
    QCoro::Task<bool> mayEdit(QString id);
    QCoro::Task<bool> mayRemove(QString id);
    // Whether the add form may open (the PIN first while the settings are locked).
    QCoro::Task<bool> mayAdd();
    // After the confirmation: removes the profile through the session and reads the list again.
    QCoro::Task<void> remove(QString id);
    std::optional<Profile> profile(const QString& id) const;

    Q_INVOKABLE void reloadLater();
    Q_INVOKABLE void switchToLater(const QString& id);
    Q_INVOKABLE void askEdit(const QString& id);
    Q_INVOKABLE void askRemove(const QString& id);
    Q_INVOKABLE void askAdd();
    Q_INVOKABLE void removeLater(const QString& id);
    // The form of a profile (edit) or an empty one (add); the caller owns it.
    Q_INVOKABLE QObject* makeForm(const QString& id, QObject* text);
    Q_INVOKABLE QString nameOf(const QString& id) const;
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void backToRoot();
    void editAllowed(const QString& id);
    void removeAllowed(const QString& id, const QString& name);
    void addAllowed();

private:
    QCoro::Task<bool> _gate();
    void _followSession();

    QPointer<Session> _session;
    QPointer<ParentalGate> _gatePtr;
    ProfilesModel _model;
    bool _loaded = false;
    std::optional<Failure> _failure;
    bool _askingAdd = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tavrin
