// The host program as the user runs it, with one addition for the test that drives it: once the
// session has the viewer's user data, a favourite and a resume point are changed as the screens
// change them, and "changed" is written to standard output. The test then sends a signal.
#include "app/app_entry.h"
#include "data/repo/user_data_repository.h"
#include "host/host_program.h"
#include "state/session.h"

#include <QQuickView>
#include <QTimer>
#include <chrono>
#include <cstdio>

using namespace std::chrono_literals;

int main(int argc, char** argv)
{
    tavrin::HostProgram program;
    program.version = QStringLiteral("0");
    program.appLibraries = {QStringLiteral(TAVRIN_APP_BUILD_PATH)};
    program.started = [](tavrin::HostContext& host) {
        auto* poll = new QTimer(host.window);
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, window = host.window] {
            auto* session = window->findChild<tavrin::Session*>();
            tavrin::UserDataRepository* userData = session ? session->userDataOrNull() : nullptr;
            if (!userData || !userData->loaded())
                return;
            poll->stop();
            userData->toggleFavourite(tavrin::MediaKind::live, QStringLiteral("probe-channel"));
            userData->saveResume(QStringLiteral("movie:probe-film"), QStringLiteral("Probe film"), 1800s, 7200s);
            std::fputs("changed\n", stdout);
            std::fflush(stdout);
        });
        poll->start();
    };
    return tavrin::runHostProgram(argc, argv, program);
}
