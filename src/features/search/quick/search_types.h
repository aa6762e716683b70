#pragma once
// Makes the search page's types known to QML (module Tavrin.Search): its state and lanes as
// uncreatable types and the SearchPages factory that makes the page's state from the screen
// context.

#include <QObject>

namespace tavrin {

class SearchPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The page's state for the page item `owner`; null (and logged) without a ready session.
    Q_INVOKABLE QObject* screen(QObject* owner);
};

void registerSearchTypes();

} // namespace tavrin
