/*
 * Accepts connections from a non-blocking listener and handles descriptor exhaustion. next retries
 * accept4 after interruptions and aborted connections, and returns nothing when the queue is empty
 * or accepting is paused. Any other failure sets pausedUntil_ and logs the failure to RefusalLog.
 * When the failure is a shortage of descriptors, refuseWaitingClients first spends the spare
 * descriptor held on /dev/null to accept and close every waiting client.
 */
#include "Platform/LocalSocket/Acceptor.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace localsocket {

namespace {

// When this open fails, spare_ stays negative, and from then on refuseWaitingClients refuses
// nobody and returns 0.
int openSpareDescriptor() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool isDescriptorShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

Acceptor::Acceptor(int listener, const foundation::Logger& log, std::string socketName, AcceptPause pause)
    : listener_(listener), pauseLength_(pause.length), refusals_(log, std::move(socketName), pause.episodeCalm),
      spare_(openSpareDescriptor()) {}

Acceptor::~Acceptor() {
    if (spare_ >= 0) {
        close(spare_);
    }
}

std::optional<int> Acceptor::next() {
    if (pausedUntil_) {
        // While the pause lasts, the listener is not touched at all. Only a call after the
        // deadline clears the pause and tries accept4 again.
        if (Clock::now() < *pausedUntil_) {
            return std::nullopt;
        }
        pausedUntil_.reset();
    }
    for (;;) {
        const int descriptor = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            return descriptor;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            return std::nullopt;
        }
        // Failures that are not a descriptor shortage still pause accepting and are logged, but
        // with a count of 0 clients.
        const std::uint64_t refused = isDescriptorShortage(error) ? refuseWaitingClients() : 0;
        pausedUntil_ = Clock::now() + pauseLength_;
        refusals_.refused(std::string("could not accept one (") + std::strerror(error) +
                              "); accepting pauses until descriptors are free",
                          refused);
        return std::nullopt;
    }
}

std::uint64_t Acceptor::refuseWaitingClients() {
    if (spare_ < 0) {
        return 0;
    }
    // Closing the spare frees exactly one descriptor. Each accepted client is closed before the
    // next accept4, so that one descriptor is enough to drain the whole queue.
    close(spare_);
    // Every client waiting now is told at once, rather than left hanging until the pause ends.
    std::uint64_t refused = 0;
    // The loop ends at the first failure of accept4, which is normally the empty queue on the
    // non-blocking listener. The accepted descriptors are not made non-blocking because they are
    // closed at once.
    for (int descriptor; (descriptor = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++refused) {
        close(descriptor);
    }
    spare_ = openSpareDescriptor();
    return refused;
}

} // namespace localsocket
