#pragma once
// The viewers page and the viewer switcher: the viewers in the repository's order with the
// active mark, switching, and adding, editing and removing through the viewer dialog. With a
// PIN set, leaving a restricted viewer and editing or removing any viewer ask for the PIN.

#include "data/models/viewer.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

namespace tavrin {

class AppText;
class ParentalGate;
class Session;

class ViewersModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IdRole = Qt::UserRole + 1, LabelRole, LetterRole, ColourRole, RestrictedRole, ActiveRole };
    ViewersModel(const AppText& text, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_viewers.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Rows are added and removed one by one where they can be, so a list keeps its place.
    void setViewers(const QList<Viewer>& viewers, const QString& activeId);
    void relabel();

private:
    const AppText& _text;
    QList<Viewer> _viewers;
    QString _activeId;
};

class ViewersState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model CONSTANT)
    Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
    Q_PROPERTY(QString activeProfileName READ activeProfileName NOTIFY changed)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogAdds READ dialogAdds NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogCanDelete READ dialogCanDelete NOTIFY dialogChanged)
    Q_PROPERTY(QString dialogName READ dialogName NOTIFY dialogChanged)
    Q_PROPERTY(bool dialogRestricted READ dialogRestricted NOTIFY dialogChanged)

public:
    static constexpr int maxViewers = 8;

    ViewersState(Session* session, ParentalGate* gate, const AppText& text, QObject* parent = nullptr);
    ~ViewersState() override;

    ViewersModel* model() { return &_model; }
    bool canAdd() const;
    QString activeProfileName() const;
    bool dialogOpen() const { return _dialogOpen; }
    bool dialogAdds() const { return _dialogOpen && !_editing; }
    bool dialogCanDelete() const { return _editing && !_editing->isDefault(); }
    QString dialogName() const { return _dialogName; }
    bool dialogRestricted() const { return _dialogRestricted; }

    // Leaving a restricted viewer asks for the PIN first. False when refused or nothing changed.
    QCoro::Task<bool> switchTo(QString id);
    // Opens the dialog for the viewer (none: a new one); an existing viewer asks for the PIN
    // first. False when the dialog does not open.
    QCoro::Task<bool> openDialog(std::optional<QString> id);
    // The dialog's save: a name of blanks does nothing and keeps the dialog open (false).
    QCoro::Task<bool> save(QString name, bool restricted);
    // The dialog's delete: the active viewer first hands over to the default one; the viewer's
    // user data in every profile goes with it.
    QCoro::Task<void> removeEdited();
    Q_INVOKABLE void cancelDialog();

    Q_INVOKABLE void switchToLater(const QString& id);
    Q_INVOKABLE void editLater(const QString& id);
    Q_INVOKABLE void addLater();
    Q_INVOKABLE void saveLater(const QString& name, bool restricted);
    Q_INVOKABLE void removeEditedLater();
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();
    void dialogChanged();

private:
    void _refresh();
    bool _pinSet() const;

    QPointer<Session> _session;
    QPointer<ParentalGate> _gate;
    const AppText& _text;
    ViewersModel _model;
    bool _dialogOpen = false;
    std::optional<Viewer> _editing;
    QString _dialogName;
    bool _dialogRestricted = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tavrin
