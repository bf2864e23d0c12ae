#pragma once

#include "Glimsora/Desktop/Shell/InstanceLock.hpp"
#include "Glimsora/Desktop/Shell/SingleInstance.hpp"
#include "Platform/LocalSocket/ListeningSocket.hpp"

#include <QString>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sys/socket.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace glimsora::testing {

// Holds the instance's lock and socket as a Glimsora does, tells `ready` whether it could, and
// takes every start that comes (answering "ok"), for as long as its process runs.
[[noreturn]] inline void takeEveryStart(const QString& path, int ready) {
    std::optional<InstanceLock> lock;
    std::optional<localsocket::ListeningSocket> listener;
    try {
        lock = InstanceLock::take((path + ".lock").toStdString());
        listener.emplace(path.toStdString());
    } catch (const std::system_error&) {
    }
    const char listening = lock && listener;
    [[maybe_unused]] const ssize_t written = ::write(ready, &listening, 1);
    for (;;) {
        const int start = ::accept4(listener->descriptor(), nullptr, nullptr, SOCK_CLOEXEC);
        char byte = 0;
        while (start >= 0 && ::recv(start, &byte, 1, 0) == 1 && byte != '\n') {
        }
        [[maybe_unused]] const ssize_t answered = ::send(start, "ok\n", 3, MSG_NOSIGNAL);
        ::close(start);
    }
}

// A Glimsora in a process of its own that holds the instance's socket and never answers on it, as
// one does after its last event loop, while it tears down; stopped by SIGSTOP when asked. With
// `answersOnceGoing` it is a frozen one instead, which takes every start once it goes on again
// (SIGCONT, thaw()). It ends (SIGKILL) when end() is called, or with the object.
class SilentInstanceProcess {
public:
    SilentInstanceProcess(const QString& path, bool stopped, bool answersOnceGoing = false) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (answersOnceGoing) takeEveryStart(path, ready[1]);
            SingleInstance instance(path);
            const char listening = instance.listen() == SingleInstance::Listening::started;
            [[maybe_unused]] const ssize_t written = ::write(ready[1], &listening, 1);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char listening = 0;
        listening_ = pid_ > 0 && ::read(ready[0], &listening, 1) == 1 && listening;
        ::close(ready[0]);
        if (listening_ && stopped) ::kill(pid_, SIGSTOP);
    }
    ~SilentInstanceProcess() { end(); }
    SilentInstanceProcess(const SilentInstanceProcess&) = delete;
    SilentInstanceProcess& operator=(const SilentInstanceProcess&) = delete;

    bool listening() const { return listening_; }
    void thaw() const { ::kill(pid_, SIGCONT); }
    void end() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool listening_ = false;
};

} // namespace glimsora::testing
