#pragma once
// The categories beside or above a browsing list: the list's pseudo categories first, then the
// loaded ones the session does not hide. Holds no catalogue data beyond names and identities.

#include "data/models/catalog_models.h"

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace tavrin {

class CategoryPane : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString selectedId READ selectedId NOTIFY selectedIdChanged)
    Q_PROPERTY(bool enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, IconRole, SelectedRole };
    Q_ENUM(Role)

    struct Entry {
        QString id;
        QString name;
        bool operator==(const Entry&) const = default;
    };

    explicit CategoryPane(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<Entry>& entries() const { return _entries; }
    QString selectedId() const { return _selected; }
    bool enabled() const { return _enabled; }

    // Replaces the entries; an unchanged list touches nothing.
    void setEntries(std::vector<Entry> entries);
    void setSelectedId(const QString& id);
    void setEnabled(bool enabled);
    // The icon name of a pseudo category (grid, heart, history); empty for others.
    static QString iconFor(const QString& id);

    // The user's choice; ignored while disabled.
    Q_INVOKABLE void choose(const QString& id);

Q_SIGNALS:
    void selectedIdChanged();
    void enabledChanged();
    void countChanged();
    void selected(const QString& id);

private:
    std::vector<Entry> _entries;
    QString _selected;
    bool _enabled = true;
};

} // namespace tavrin
