#pragma once
// Makes the film and series detail pages' types known to QML (module Tavrin.Vod): their state
// objects as uncreatable types and the VodDetailPages factory that makes a page's state from the
// screen context.

#include <QObject>
#include <QVariant>

namespace tavrin {

class VodDetailPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The film page's state for a Movie in a QVariant, for the page item `owner`; null (and
    // logged) without a ready session or a film.
    Q_INVOKABLE QObject* movie(const QVariant& movie, QObject* owner);
    // The series page's state for a Series in a QVariant.
    Q_INVOKABLE QObject* series(const QVariant& series, QObject* owner);
};

void registerVodDetailTypes();

} // namespace tavrin
