#pragma once
// Makes the downloads' types known to QML (module Tavrin.Downloads): the controls' and the
// page's state as uncreatable types and the DownloadsPages factory that makes the page's state
// from the screen context.

#include <QObject>

namespace tavrin {

class DownloadsPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The downloads page's state for the page item `owner`; null (and logged) without a session.
    Q_INVOKABLE QObject* screen(QObject* owner);
};

void registerDownloadsTypes();

} // namespace tavrin
