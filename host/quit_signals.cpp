/*
 * Turns the desktop's termination signals into an ordinary quit on the event loop. A signal
 * handler may do next to nothing, so it sends one byte through a pipe; a notifier on the read end
 * then logs and quits from normal code. The pipe is opened before the handlers are installed, so
 * the handler has a descriptor to write to.
 */
#include "host/quit_signals.h"

#include "core/log.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin {

namespace {

int wakeFds[2] = {-1, -1};

extern "C" void onDesktopSignal(int signal)
{
    // Async-signal-safe: nothing but write(), and errno as it was.
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    [[maybe_unused]] const ssize_t written = ::write(wakeFds[1], &number, 1);
    errno = saved;
}

const char* nameOf(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

} // namespace

void quitOnDesktopSignals()
{
    if (wakeFds[0] >= 0 || !QCoreApplication::instance())
        return;
    // Neither end blocks: the drain loop below ends when read() finds the pipe empty, and the
    // handler drops its byte rather than stall on a full pipe.
    if (::pipe2(wakeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        log().error(QStringLiteral("host"), QStringLiteral("no pipe for the quit signals: ") + QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    auto* notifier = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        unsigned char number = 0;
        int last = 0;
        // Empties the pipe and keeps the newest number: SIGINT (2) followed by SIGTERM (15) is
        // logged as SIGTERM.
        while (::read(wakeFds[0], &number, 1) == 1)
            last = number;
        if (last == 0)
            return;
        // Once: a second quit would end the loop that waits for the last writes.
        notifier->setEnabled(false);
        log().info(QStringLiteral("host"), QStringLiteral("quitting on ") + QString::fromLatin1(nameOf(last)));
        QCoreApplication::quit();
    });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onDesktopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

} // namespace tavrin
