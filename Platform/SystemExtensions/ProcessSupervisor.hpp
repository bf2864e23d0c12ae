#pragma once

#include "Platform/Foundation/Mutex.hpp"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace sysext {

// Keeps a program running where no service manager does it: starts it at once, starts it again
// one second after it fails (a non-zero exit or a signal), and lets it rest once it exits
// cleanly. Destroying the supervisor stops the program (SIGTERM, then SIGKILL after five
// seconds).
class ProcessSupervisor {
public:
    explicit ProcessSupervisor(std::filesystem::path program);
    ~ProcessSupervisor();
    ProcessSupervisor(const ProcessSupervisor&) = delete;
    ProcessSupervisor& operator=(const ProcessSupervisor&) = delete;

    const std::filesystem::path& program() const { return program_; }
    // The process id of the running program, 0 between runs.
    int currentPid() const;

private:
    void supervise();

    std::filesystem::path program_;
    mutable foundation::Mutex mutex_;
    std::condition_variable changed_;
    int pid_ GLIMSORA_GUARDED_BY(mutex_) = 0;
    bool stopping_ GLIMSORA_GUARDED_BY(mutex_) = false;
    bool finished_ GLIMSORA_GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

} // namespace sysext
