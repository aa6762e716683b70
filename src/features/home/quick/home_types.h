#pragma once
#include <QObject>
#include <QCoro/QCoroTask>
#include <functional>

namespace tavrin {

class HomeScreen;
class PageStackGuard;

// Makes the home shell's and the dashboard's state for their pages (QML singleton HomePages).
class HomePages : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE QObject* home(QObject* owner);
    Q_INVOKABLE QObject* dashboard(QObject* owner, QObject* navigation);
    // Closes every pushed page back to the root when the session leaves ready or its profile
    // changes; follows the screen context's session.
    Q_INVOKABLE QObject* guard(QObject* owner, QObject* navigation);
};

// The gate in front of the settings: the app's one parental PIN dialog.
std::function<QCoro::Task<bool>()> contextSettingsGate();

void registerHomeTypes();

} // namespace tavrin
