#pragma once
// Makes the live screen's types known to QML (module Tavrin.Live): its state objects as
// uncreatable types and the LivePages factory that makes a page's state from the screen context.

#include <QObject>

namespace tavrin {

class LivePages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The live screen's state for the page item `owner`; null (and logged) without a ready session.
    Q_INVOKABLE QObject* screen(QObject* owner);
};

void registerLiveTypes();

} // namespace tavrin
