#include "host/host_program.h"

#include "app/app_entry.h"
#include "core/native_channels.h"
#include "host/app_library.h"
#include "host/main_window.h"
#include "host/native_services.h"
#include "host/quit_signals.h"
#include "host/video_channel.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <cstdio>
#include <exception>

namespace tavrin {

namespace {

// An exception that reaches the event loop goes to the app's hook; when the hook handled it,
// the program goes on.
class HostApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    HostContext* host = nullptr;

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

int runHostProgram(int argc, char** argv, const HostProgram& program)
{
    // Video is drawn through libmpv's OpenGL render API, so Qt Quick must render with OpenGL; the
    // choice only holds when made before the application object exists.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    HostApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Orvelle Tavrin"));
    QGuiApplication::setApplicationVersion(program.version);
    QGuiApplication::setQuitOnLastWindowClosed(true);
    quitOnDesktopSignals();

    MainWindow window;
    NativeChannels channels;
    NativeServices services(channels, window);
    registerVideoChannel(channels);

    HostContext host{&window, &channels};
    app.host = &host;
    const QDir programDir(QCoreApplication::applicationDirPath());
    QStringList candidates;
    for (const QString& path : program.appLibraries)
        candidates << programDir.filePath(path);
    const QString problem = runAppLibrary(host, candidates);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "orvelle-tavrin: %s\n", qPrintable(problem));
        return 1;
    }
    window.show();
    if (program.started)
        program.started(host);
    return app.exec();
}

} // namespace tavrin
