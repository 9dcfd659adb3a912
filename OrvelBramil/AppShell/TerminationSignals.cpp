#include "OrvelBramil/AppShell/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

namespace orvel {

namespace {

constexpr std::array<int, 2> kSignals{SIGTERM, SIGHUP};

// The two ends of the socket pair: the handler writes into [0], the main
// thread reads [1]. Written by the constructor before any handler is set.
int channel[2] = {-1, -1};
struct sigaction previous[kSignals.size()];

// Only what is safe in a signal handler: one write, errno kept. A full
// socket already holds a byte that wakes the loop.
void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(channel[0], &byte, 1);
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, channel) != 0)
        return;
    notifier_ = new QSocketNotifier(channel[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::received);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the quit itself comes from the loop.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_)
        return;
    for (size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    delete notifier_;
    ::close(channel[0]);
    ::close(channel[1]);
    channel[0] = channel[1] = -1;
}

void TerminationSignals::received() {
    char bytes[64];
    while (::read(channel[1], bytes, sizeof bytes) > 0) {
    }
    if (std::exchange(quitting_, true))
        return;
    if (quit_)
        quit_();
}

}  // namespace orvel
