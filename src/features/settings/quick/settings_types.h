#pragma once
#include <QObject>
#include <QVariantList>

namespace tavrin {

// Makes the settings page's, its pickers' and the licence page's state (QML singleton
// SettingsPages).
class SettingsPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* screen(QObject* owner, QObject* navigation);
    Q_INVOKABLE QObject* picker(QObject* owner, int picker);
    // The licence page's entries: {names, text} each.
    Q_INVOKABLE QVariantList licences() const;
};

void registerSettingsTypes();

} // namespace tavrin
