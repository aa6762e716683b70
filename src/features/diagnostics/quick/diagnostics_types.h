#pragma once
#include <QObject>

namespace tavrin {

// Makes the diagnostics page's state (QML singleton DiagnosticsPages).
class DiagnosticsPages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* screen(QObject* owner);
};

void registerDiagnosticsTypes();

} // namespace tavrin
