/*
 * Turns signals into a callback on the Qt event loop: the handler writes one byte into a socket
 * pair, and a notifier at the other end reads it and runs the callback.
 */
#include "termination.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavlo {

namespace {
int g_signalPipe[2] = {-1, -1};
} // namespace

void onTerminationSignals(QObject *context, std::function<void()> call, std::initializer_list<int> signalNumbers)
{
    // Once the pair exists, later calls change nothing; if socketpair fails, the signals keep
    // their previous handling.
    if (g_signalPipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    for (int fd : g_signalPipe)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC); // our children never hold it
    auto *notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [call = std::move(call)] {
        char signal = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[1], &signal, 1);
        call();
    });
    struct sigaction action = {};
    action.sa_handler = [](int signal) {
        const char byte = char(signal);
        [[maybe_unused]] const auto sent = ::write(g_signalPipe[0], &byte, 1);
    };
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, so that the first signal already finds the pair and its notifier in place.
    for (int signal : signalNumbers)
        ::sigaction(signal, &action, nullptr);
}

} // namespace tavlo
