// Stands in for the camera daemon: appends "started <pid>" to $SYSEXT_DAEMON_RECORD, then exits
// at once with $SYSEXT_DAEMON_EXIT when that is set, else waits for SIGTERM and exits cleanly.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
    if (const char* record = std::getenv("SYSEXT_DAEMON_RECORD")) {
        if (FILE* file = std::fopen(record, "a")) {
            std::fprintf(file, "started %d\n", static_cast<int>(getpid()));
            std::fclose(file);
        }
    }
    if (const char* status = std::getenv("SYSEXT_DAEMON_EXIT")) {
        return std::atoi(status);
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int received = 0;
    sigwait(&signals, &received);
    return 0;
}
