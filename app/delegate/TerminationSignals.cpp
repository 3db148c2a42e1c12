/*
 * Carries a termination signal out of its handler into ordinary Qt code. The handler writes the
 * signal number to a pipe, the notifier on the read end wakes the event loop, and the reader logs
 * and emits it. The pipe is a file-level variable because a signal handler gets no object.
 */
#include "app/delegate/TerminationSignals.h"

#include "platform/log/Log.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <csignal>

static const Log terminationSignalsLog("TerminationSignals");

namespace {

constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

void writeSignal(int signal) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent) {
    // Non-blocking, so a full pipe can't stall the handler and the loop in readSignal() ends once
    // the pipe is empty.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        terminationSignalsLog.error("no pipe for the termination signals");
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readSignal);
    struct sigaction action {};
    action.sa_handler = writeSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : handledSignals) ::sigaction(signal, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    // The handlers go first, so a later signal doesn't write to a closed pipe.
    for (int signal : handledSignals) std::signal(signal, SIG_DFL);
    m_notifier.reset();
    for (int &fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void TerminationSignals::readSignal() {
    unsigned char byte = 0;
    while (::read(signalPipe[0], &byte, 1) == 1) {
        terminationSignalsLog.info(QString("signal %1: quitting").arg(int(byte)));
        emit terminationRequested(int(byte));
    }
}
