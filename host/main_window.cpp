#include "host/main_window.h"

#include <QResizeEvent>
#include <QScreen>
#include <QTimer>

namespace tavrin {

MainWindow::MainWindow()
{
    setTitle(QStringLiteral("Orvelle Tavrin"));
    setResizeMode(QQuickView::SizeRootObjectToView);
    setColor(Qt::black);
    resize(contentSize);
    setMinimumSize(minimumContentSize);
    if (QScreen* s = screen()) {
        QRect frame(QPoint(), contentSize);
        frame.moveCenter(s->availableGeometry().center());
        setPosition(frame.topLeft());
    }
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QQuickView::resizeEvent(event);
    // A window manager holds the minimum from the size hints; without one (or with one that
    // ignores them) the window grows back to it.
    if (windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        return;
    const QSize held = event->size().expandedTo(minimumContentSize);
    if (held != event->size())
        QTimer::singleShot(0, this, [this] { resize(size().expandedTo(minimumContentSize)); });
}

} // namespace tavrin
