// The native host: opens the main window, registers the native services and the video channel,
// then loads the app library and runs its entry point inside the window.
#include "app/app_entry.h"
#include "core/native_channels.h"
#include "host/app_library.h"
#include "host/main_window.h"
#include "host/native_services.h"
#include "host/video_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>
#include <exception>

namespace {

// An exception that reaches the event loop goes to the app's hook; when the hook handled it,
// the program goes on.
class HostApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    tavrin::HostContext* host = nullptr;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QGuiApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            if (host && host->uncaughtError && host->uncaughtError(e.what()))
                return false;
            throw;
        } catch (...) {
            if (host && host->uncaughtError && host->uncaughtError("an unknown error reached the event loop"))
                return false;
            throw;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // Video is drawn through libmpv's OpenGL render API, so Qt Quick must render with OpenGL; the
    // choice only holds when made before the application object exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    HostApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvelle Tavrin"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TAVRIN_VERSION));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    tavrin::MainWindow window;
    tavrin::NativeChannels channels;
    tavrin::NativeServices services(channels, window);
    tavrin::registerVideoChannel(channels);

    tavrin::HostContext host{&window, &channels};
    app.host = &host;
    // Installed, the library lies in the private library folder; in the build tree, where it was built.
    const QDir programDir(QCoreApplication::applicationDirPath());
    const QStringList candidates{
        programDir.filePath(QStringLiteral(TAVRIN_APP_INSTALL_DIR "/" TAVRIN_APP_FILE_NAME)),
        programDir.filePath(QStringLiteral(TAVRIN_APP_FILE_NAME)),
        QStringLiteral(TAVRIN_APP_BUILD_PATH),
    };
    const QString problem = tavrin::runAppLibrary(host, candidates);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "orvelle-tavrin: %s\n", qPrintable(problem));
        return 1;
    }
    window.show();
    return app.exec();
}
