/*
 * Routes SIGINT, SIGTERM and SIGHUP through a non-blocking pipe. The handler writes the signal
 * number as one byte, and a socket notifier on the read end emits received for each byte in the
 * event loop. A global write end lets only one instance hold the signals, and uninstall restores
 * the earlier actions.
 */
#include "quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <cstring>

namespace velmar::monitor {
namespace {

constexpr std::array<int, 3> kSignals = {SIGINT, SIGTERM, SIGHUP};

// The pipe's writing end for the handler; -1 while no QuitSignals is installed.
volatile sig_atomic_t writeEnd = -1;
// Earlier actions saved by install, one per signal in kSignals order, and restored by uninstall.
std::array<struct sigaction, kSignals.size()> earlier{};

extern "C" void onSignal(int signal) {
    // write may change errno, and the interrupted code must find it unchanged.
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    const int fd = writeEnd;
    // A write that fails finds the pipe full: it holds a signal to act on already.
    if (fd >= 0 && ::write(fd, &byte, 1) < 0) {
    }
    errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {}

QuitSignals::~QuitSignals() { uninstall(); }

bool QuitSignals::install(QString& error) {
    if (installed_) return true;
    if (writeEnd >= 0) {
        error = QStringLiteral("the quit signals are taken already");
        return false;
    }
    // Non-blocking, so the handler never stalls and readPipe's loop stops once the pipe is
    // drained; close-on-exec keeps children from inheriting it.
    if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    writeEnd = pipe_[1];
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &earlier[i]);
    notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &QuitSignals::readPipe);
    installed_ = true;
    return true;
}

void QuitSignals::uninstall() {
    if (!installed_) return;
    // Handlers are restored before the pipe closes, so a late signal still writes to an open
    // descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &earlier[i], nullptr);
    writeEnd = -1;
    notifier_.reset();
    for (int& fd : pipe_) {
        ::close(fd);
        fd = -1;
    }
    installed_ = false;
}

void QuitSignals::readPipe() {
    unsigned char numbers[16];
    ssize_t count;
    // Drains every queued byte, because one notification may stand for several signals.
    while ((count = ::read(pipe_[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) emit received(numbers[i]);
    }
}

}  // namespace velmar::monitor
