#pragma once
#include <QObject>

namespace tavrin {

// Makes the easy screen's state for its page (QML singleton EasyPages).
class EasyPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* screen(QObject* owner, QObject* navigation);
};

void registerEasyTypes();

} // namespace tavrin
