#pragma once
// Makes the film and series pages' types known to QML (module Tavrin.Vod): their state objects
// as uncreatable types and the VodPages factory that makes a page's state from the screen
// context.

#include <QObject>

namespace tavrin {

class VodPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The films and series tabs' state for the page item `owner`; null (and logged) without a
    // ready session.
    Q_INVOKABLE QObject* movies(QObject* owner);
    Q_INVOKABLE QObject* series(QObject* owner);
};

void registerVodTypes();

} // namespace tavrin
