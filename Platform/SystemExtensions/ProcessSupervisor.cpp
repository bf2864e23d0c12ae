/*
 * Runs a program on a thread of its own and restarts it after failures. supervise holds the mutex
 * except while it waits for the child, so currentPid and the destructor can read and change pid_,
 * stopping_ and finished_ in the meantime. The destructor sets stopping_, signals the child, waits
 * for finished_, and then joins the thread.
 */
#include "Platform/SystemExtensions/ProcessSupervisor.hpp"

#include "Platform/Foundation/Process.hpp"

#include <csignal>

namespace sysext {

namespace {

constexpr auto restartDelay = std::chrono::seconds(1);
constexpr auto stopTimeout = std::chrono::seconds(5);

} // namespace

// thread_ is declared last, so every other member is initialised before supervise starts.
ProcessSupervisor::ProcessSupervisor(std::filesystem::path program)
    : program_(std::move(program)), thread_([this] { supervise(); }) {}

ProcessSupervisor::~ProcessSupervisor() {
    foundation::UniqueLock lock(mutex_);
    stopping_ = true;
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    changed_.notify_all();
    const auto killAt = std::chrono::steady_clock::now() + stopTimeout;
    // The loop ends once finished_ is set or the deadline passes. Spurious wake-ups simply loop
    // back.
    while (!finished_ && lock.waitUntil(changed_, killAt) == std::cv_status::no_timeout) {
    }
    if (!finished_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
    }
    // The lock is released before joining, since supervise needs the mutex to finish.
    lock.unlock();
    thread_.join();
}

int ProcessSupervisor::currentPid() const {
    foundation::LockGuard lock(mutex_);
    return pid_;
}

void ProcessSupervisor::supervise() {
    foundation::UniqueLock lock(mutex_);
    while (!stopping_) {
        const auto pid = foundation::spawnProcess(program_.string(), {});
        pid_ = pid.value_or(0);
        // Unlocked while the child runs, so the destructor can take the mutex and signal pid_.
        lock.unlock();
        const auto termination = pid ? foundation::waitForProcess(*pid) : foundation::ProcessTermination{};
        lock.lock();
        pid_ = 0;
        // A stop request or a clean exit ends supervision. Any other end waits out restartDelay,
        // and a stop request cuts that wait short.
        if (stopping_ || termination.succeeded()) break;
        const auto restartAt = std::chrono::steady_clock::now() + restartDelay;
        while (!stopping_ && lock.waitUntil(changed_, restartAt) == std::cv_status::no_timeout) {
        }
    }
    finished_ = true;
    changed_.notify_all();
}

} // namespace sysext
