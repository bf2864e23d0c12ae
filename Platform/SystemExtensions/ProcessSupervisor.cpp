#include "Platform/SystemExtensions/ProcessSupervisor.hpp"

#include "Platform/Foundation/Process.hpp"

#include <csignal>

namespace sysext {

namespace {

constexpr auto restartDelay = std::chrono::seconds(1);
constexpr auto stopTimeout = std::chrono::seconds(5);

} // namespace

ProcessSupervisor::ProcessSupervisor(std::filesystem::path program)
    : program_(std::move(program)), thread_([this] { supervise(); }) {}

ProcessSupervisor::~ProcessSupervisor() {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    changed_.notify_all();
    if (!changed_.wait_for(lock, stopTimeout, [this] { return finished_; }) && pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
    lock.unlock();
    thread_.join();
}

int ProcessSupervisor::currentPid() const {
    std::lock_guard lock(mutex_);
    return pid_;
}

void ProcessSupervisor::supervise() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto pid = foundation::spawnProcess(program_.string(), {});
        pid_ = pid.value_or(0);
        lock.unlock();
        const auto termination = pid ? foundation::waitForProcess(*pid) : foundation::ProcessTermination{};
        lock.lock();
        pid_ = 0;
        if (stopping_ || termination.succeeded()) break;
        changed_.wait_for(lock, restartDelay, [this] { return stopping_; });
    }
    finished_ = true;
    changed_.notify_all();
}

} // namespace sysext
