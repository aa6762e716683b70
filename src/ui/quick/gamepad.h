#pragma once
// The game pad's A button activates the focused item: it reaches the window as the Select key,
// which every focusable control and text field of the app treats as activation. Read through
// SDL's game controller interface; without SDL, or without a pad, nothing happens.

#include <QObject>
#include <QPointer>

class QQuickWindow;
class QTimer;

namespace tavrin {

class Gamepad : public QObject {
    Q_OBJECT
public:
    static constexpr int pollMs = 30;

    explicit Gamepad(QQuickWindow* window, QObject* parent = nullptr);
    ~Gamepad() override;

    // Whether SDL's game controller support started.
    bool available() const { return _available; }
    // Reads what the pads did since the last call; called by the timer, and by tests.
    void poll();

private:
    QPointer<QQuickWindow> _window;
    QTimer* _timer = nullptr;
    bool _available = false;
};

} // namespace tavrin
