// Stands in for the camera daemon: appends "started <pid>" to $SYSEXT_DAEMON_RECORD, then exits
// at once with $SYSEXT_DAEMON_EXIT when that is set, else tells a service manager that it serves,
// waits for SIGTERM and exits cleanly.
// With $SYSEXT_DAEMON_HOST_FILE set it first notes what its confinement lets it do: write to
// $HOME, to $XDG_CACHE_HOME and to $RUNTIME_DIRECTORY, see that file of the host's /tmp, open
// local and netlink sockets, and enter a namespace of its own.
#include "Platform/SystemExtensions/ServiceNotification.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <linux/netlink.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool canWriteIn(const char* folder) {
    if (folder == nullptr) return false;
    const std::string probe = std::string(folder) + "/.sysext-test-daemon-probe";
    FILE* file = std::fopen(probe.c_str(), "w");
    if (file == nullptr) return false;
    std::fclose(file);
    std::remove(probe.c_str());
    return true;
}

bool canOpenSocket(int family, int protocol) {
    const int descriptor = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, protocol);
    if (descriptor < 0) return false;
    close(descriptor);
    return true;
}

void noteConfinement(FILE* record, const char* hostFile) {
    std::fprintf(record, "home %s\n", canWriteIn(std::getenv("HOME")) ? "writable" : "read-only");
    std::fprintf(record, "cache %s\n", canWriteIn(std::getenv("XDG_CACHE_HOME")) ? "writable" : "read-only");
    std::fprintf(record, "runtime folder %s\n", canWriteIn(std::getenv("RUNTIME_DIRECTORY")) ? "writable" : "read-only");
    std::fprintf(record, "host tmp %s\n", access(hostFile, F_OK) == 0 ? "seen" : "hidden");
    std::fprintf(record, "local sockets %s\n", canOpenSocket(AF_UNIX, 0) ? "allowed" : "refused");
    std::fprintf(record, "netlink sockets %s\n", canOpenSocket(AF_NETLINK, NETLINK_ROUTE) ? "allowed" : "refused");
    std::fprintf(record, "new namespaces %s\n", unshare(CLONE_NEWUSER) == 0 ? "allowed" : "refused");
}

} // namespace

int main() {
    if (const char* record = std::getenv("SYSEXT_DAEMON_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            if (const char* hostFile = std::getenv("SYSEXT_DAEMON_HOST_FILE")) noteConfinement(file, hostFile);
            std::fprintf(file, "started %d\n", static_cast<int>(getpid()));
            std::fclose(file);
        }
    }
    if (const char* status = std::getenv("SYSEXT_DAEMON_EXIT")) {
        return std::atoi(status);
    }
    sysext::notifyServiceManagerReady();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
