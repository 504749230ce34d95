#include "terminationsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_previous[3];
bool g_installed[3] = {false, false, false};
constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t g_received = 0;

void onSignal(int signalNumber)
{
    const int savedErrno = errno;
    // The exit has an end even when the window's thread never comes back to read the request (it is
    // stuck inside the event loop): a deadline already running keeps its end. The normal path cancels
    // it once everything is saved.
    const unsigned left = ::alarm(0);
    ::alarm(left > 0 ? left : TerminationSignals::ExitDeadlineSeconds);
    // A third request while the first is still being handled (an exit path that hangs) ends the
    // process at once, as the signal would without a handler.
    g_received = g_received + 1;
    if (g_received >= 3) {
        ::signal(signalNumber, SIG_DFL);
        ::raise(signalNumber);
        return;
    }
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // Only async-signal-safe calls here; a full pipe just drops a repeated signal.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_received = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    for (int i = 0; i < 3; ++i) {
        g_installed[i] = false;
        // A hang-up or an interrupt the program was started to ignore ("nohup vireo &", a background
        // job of a shell without job control) stays ignored.
        struct sigaction current = {};
        if (kSignals[i] != SIGTERM && ::sigaction(kSignals[i], nullptr, &current) == 0 &&
            current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_installed[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (g_pipe[0] < 0)
        return;
    for (int i = 0; i < 3; ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit terminationRequested(byte);
}
