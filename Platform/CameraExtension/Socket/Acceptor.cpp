#include "Platform/CameraExtension/Socket/Acceptor.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vcam::socket {

namespace {

int openSpareDescriptor() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool isDescriptorShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

Acceptor::Acceptor(int listener, const foundation::Logger& log, std::string socketName)
    : listener_(listener), log_(log), socketName_(std::move(socketName)), spare_(openSpareDescriptor()) {}

Acceptor::~Acceptor() {
    if (spare_ >= 0) {
        close(spare_);
    }
}

std::optional<int> Acceptor::next() {
    if (pausedUntil_) {
        if (Clock::now() < *pausedUntil_) {
            return std::nullopt;
        }
        pausedUntil_.reset();
    }
    for (;;) {
        const int descriptor = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            if (problemLogged_) {
                log_.notice(socketName_ + " accepts clients again");
                problemLogged_ = false;
            }
            return descriptor;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return std::nullopt;
        }
        if (isDescriptorShortage(error)) {
            refuseWaitingClient();
        }
        pause(socketName_ + " could not accept a client (" + std::strerror(error) +
              "); refusing new clients until descriptors are free");
        return std::nullopt;
    }
}

void Acceptor::refuseWaitingClient() {
    if (spare_ < 0) {
        return;
    }
    close(spare_);
    // Every client waiting now is told at once, rather than left hanging until the pause ends.
    for (int descriptor; (descriptor = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        close(descriptor);
    }
    spare_ = openSpareDescriptor();
}

void Acceptor::pause(const std::string& problem) {
    pausedUntil_ = Clock::now() + pauseAfterFailure;
    if (!problemLogged_) {
        log_.error(problem);
        problemLogged_ = true;
    }
}

} // namespace vcam::socket
