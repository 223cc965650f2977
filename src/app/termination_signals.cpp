/*
 * Carries three ending signals from the signal handler to the event loop over a non-blocking
 * socket pair. The handler writes the signal number as one byte, the notifier wakes readSignals(),
 * and that emits received() for each byte. The socket pair is shared by the whole process, so only
 * one installed object may exist at a time.
 */
#include "app/termination_signals.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    constexpr std::array<int, 3> endingSignals = {SIGTERM, SIGINT, SIGHUP};
    // [0] written by the handler, [1] read on the window thread.
    int signalPipe[2] = {-1, -1};

    void onSignal(int number)
    {
        // The interrupted code may be about to read errno, which write() can change.
        const int saved = errno;
        const unsigned char byte = static_cast<unsigned char>(number);
        // Async-signal-safe; a full pipe already holds a signal to act on.
        [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
        errno = saved;
    }
}

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
}

TerminationSignals::~TerminationSignals()
{
    if (!m_installed)
        return;
    // The default actions come back before the sockets close, so the handler cannot write to a
    // closed descriptor.
    for (const int number : endingSignals)
        std::signal(number, SIG_DFL);
    m_notifier.reset();
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}

bool TerminationSignals::install()
{
    if (m_installed)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0)
        return false;
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : endingSignals)
        ::sigaction(number, &action, nullptr);
    m_installed = true;
    return true;
}

void TerminationSignals::readSignals()
{
    unsigned char bytes[16];
    const ssize_t got = ::read(signalPipe[1], bytes, sizeof bytes);
    // A failed read gives -1 and emits nothing; bytes beyond sixteen make the notifier fire again.
    for (ssize_t i = 0; i < got; ++i)
        emit received(bytes[i]);
}
