#pragma once
// Makes the parental pages' states known to QML (module Tavrin.Settings) with the ParentalPages
// factory that makes them for a page from the screen context.

#include <QObject>

namespace tavrin {

class ParentalPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* parental(QObject* owner);
    // The locked-categories page's list, its categories being loaded.
    Q_INVOKABLE QObject* lockedCategories(QObject* owner);
};

void registerParentalTypes();

} // namespace tavrin
