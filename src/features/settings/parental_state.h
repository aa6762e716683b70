#pragma once
// The parental page (set, change and remove the PIN; the lock switches; the count of locked
// categories) and the locked-categories page. "Lock flagged content" is shown disabled: nothing
// in the catalogue marks content as flagged, so the switch would promise a lock that does not
// exist.

#include "core/failure.h"
#include "data/models/catalog_models.h"
#include "data/models/media_kind.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tavrin {

class AppText;
class ParentalGate;
class Session;

class ParentalState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasPin READ hasPin NOTIFY changed)
    Q_PROPERTY(QString setPinKey READ setPinKey NOTIFY changed)
    Q_PROPERTY(bool lockSettings READ lockSettings NOTIFY changed)
    Q_PROPERTY(bool lockFlagged READ lockFlagged NOTIFY changed)
    Q_PROPERTY(bool lockFlaggedEnabled READ lockFlaggedEnabled CONSTANT)
    Q_PROPERTY(int lockedCount READ lockedCount NOTIFY changed)
    Q_PROPERTY(bool newPinOpen READ newPinOpen NOTIFY changed)
    Q_PROPERTY(QString newPinError READ newPinError NOTIFY changed)

public:
    ParentalState(Session* session, ParentalGate* gate, const AppText& text, QObject* parent = nullptr);
    ~ParentalState() override;

    bool hasPin() const;
    QString setPinKey() const;
    bool lockSettings() const;
    bool lockFlagged() const;
    bool lockFlaggedEnabled() const { return false; }
    int lockedCount() const;
    bool newPinOpen() const { return _newPinOpen; }
    QString newPinError() const;

    // With a PIN set, the PIN first; then the new-PIN dialog opens. False when it does not.
    QCoro::Task<bool> beginSetPin();
    // The new-PIN dialog's save: an error keeps it open (false); else the PIN is stored, the
    // session stays unlocked and the switches keep their values.
    QCoro::Task<bool> submitNewPin(QString pin, QString repeated);
    Q_INVOKABLE void cancelNewPin();
    Q_INVOKABLE void newPinEdited();
    // The PIN first; then no PIN, both switches off and the active viewer's locks cleared (other
    // viewers' locks stay stored).
    QCoro::Task<bool> removePin();
    QCoro::Task<void> setLockSettings(bool on);

    Q_INVOKABLE void beginSetPinLater();
    Q_INVOKABLE void submitNewPinLater(const QString& pin, const QString& repeated);
    Q_INVOKABLE void removePinLater();
    Q_INVOKABLE void setLockSettingsLater(bool on);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    QPointer<Session> _session;
    QPointer<ParentalGate> _gate;
    const AppText& _text;
    bool _newPinOpen = false;
    QString _newPinErrorKey;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// The categories of the three kinds with a tick for each lock of the active viewer. Headers and
// categories are rows of one list; a kind that failed to load shows a compact failure row with
// a retry instead of nothing.
class LockedCategoriesModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY changed)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY changed)

public:
    enum Role { RowTypeRole = Qt::UserRole + 1, KindRole, CategoryIdRole, NameRole, LockedRole, TextRole };
    enum RowType { header, category, failure };
    Q_ENUM(RowType)

    LockedCategoriesModel(Session* session, const AppText& text, QObject* parent = nullptr);
    ~LockedCategoriesModel() override;

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool loading() const { return _loading; }
    QString search() const { return _search; }
    void setSearch(const QString& text);
    bool hasFailure() const;

    // Loads the kinds one after another; a failed kind keeps its failure for the retry.
    QCoro::Task<void> load();
    // Loads again only the kinds that failed.
    QCoro::Task<void> retry();
    Q_INVOKABLE void loadLater();
    Q_INVOKABLE void retryLater();
    Q_INVOKABLE void setLocked(int row, bool locked);
    Q_INVOKABLE void close();

Q_SIGNALS:
    void changed();

private:
    struct Row {
        RowType type;
        MediaKind kind;
        int index = -1; // into the kind's categories
    };
    struct KindState {
        std::vector<Category> categories;
        std::optional<Failure> failure;
    };
    QCoro::Task<void> _loadKinds(bool onlyFailed);
    void _rebuild();

    QPointer<Session> _session;
    const AppText& _text;
    std::array<KindState, 3> _kinds;
    std::vector<Row> _rows;
    QString _search;
    bool _loading = true;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

} // namespace tavrin
