// The native host: opens the main window, registers the native services and the video channel,
// then loads the app library and runs its entry point inside the window.
#include "host/host_program.h"

int main(int argc, char** argv)
{
    tavrin::HostProgram program;
    program.version = QStringLiteral(TAVRIN_VERSION);
    // Installed, the library lies in the private library folder; in the build tree, where it was built.
    program.appLibraries = {
        QStringLiteral(TAVRIN_APP_INSTALL_DIR "/" TAVRIN_APP_FILE_NAME),
        QStringLiteral(TAVRIN_APP_FILE_NAME),
        QStringLiteral(TAVRIN_APP_BUILD_PATH),
    };
    return tavrin::runHostProgram(argc, argv, program);
}
