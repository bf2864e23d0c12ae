/*
 * Turns SIGTERM into an event-loop quit. The handler only writes a byte to a nonblocking pipe, and
 * a socket notifier watches the read end. On the event loop the bytes are drained and
 * QCoreApplication::quit runs. The pipe ends and the previous action live at file scope, so only
 * one instance works at a time, and the destructor restores the previous action before closing the
 * pipe.
 */
#include "Glimsora/Desktop/Shell/TerminationSignal.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace glimsora {

namespace {

// The handler may only write a byte; the event loop reads it and quits.
int pipeEnds[2] = {-1, -1};
struct sigaction previousAction {};

void noteTermination(int) {
    // write may change errno while the interrupted code is using it.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error("Cannot create the pipe that reports SIGTERM");
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        char bytes[16];
        // Draining every queued byte makes several signals end in one quit.
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &previousAction);
}

TerminationSignal::~TerminationSignal() {
    sigaction(SIGTERM, &previousAction, nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

} // namespace glimsora
