// Placeholder host: opens the main window until the app library arrives.
#include <QGuiApplication>
#include <QQuickWindow>

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.setTitle(QStringLiteral("Orvelle Tavrin"));
    window.resize(1280, 720);
    window.setMinimumSize(QSize(640, 400));
    window.show();
    return app.exec();
}
