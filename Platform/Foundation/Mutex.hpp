#pragma once

#include "Platform/Foundation/ThreadSafetyAnnotations.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace foundation {

// A std::mutex that clang's thread-safety analysis knows as a lock (the standard library's is not
// annotated), so fields can be declared GLIMSORA_GUARDED_BY it.
class GLIMSORA_CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() GLIMSORA_ACQUIRE() { mutex_.lock(); }
    void unlock() GLIMSORA_RELEASE() { mutex_.unlock(); }

private:
    friend class UniqueLock;
    std::mutex mutex_;
};

// Holds an annotated lock (a Mutex, or any lock type declared GLIMSORA_CAPABILITY) until it goes
// out of scope: std::lock_guard, for locks the analysis follows.
template <typename Lock>
class GLIMSORA_SCOPED_CAPABILITY LockGuard {
public:
    explicit LockGuard(Lock& lock) GLIMSORA_ACQUIRE(lock) : lock_(lock) { lock_.lock(); }
    ~LockGuard() GLIMSORA_RELEASE() { lock_.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& lock_;
};

// Holds a Mutex from its making, like std::unique_lock: it can let go early and take the mutex
// again, and a condition variable waits on it. The analysis follows each unlock and lock, so a
// guarded field touched between the two stops the build. A wait lets go of the mutex while it
// sleeps and holds it again when it returns; it may wake without a notification, so the caller
// checks its condition in a loop around it (a predicate would be a function of its own, whose
// reads of guarded fields the analysis could not tie to this lock).
class GLIMSORA_SCOPED_CAPABILITY UniqueLock {
public:
    explicit UniqueLock(Mutex& mutex) GLIMSORA_ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~UniqueLock() GLIMSORA_RELEASE() {}
    UniqueLock(const UniqueLock&) = delete;
    UniqueLock& operator=(const UniqueLock&) = delete;

    void lock() GLIMSORA_ACQUIRE() { lock_.lock(); }
    void unlock() GLIMSORA_RELEASE() { lock_.unlock(); }

    void wait(std::condition_variable& condition) { condition.wait(lock_); }
    template <typename Clock, typename Duration>
    std::cv_status waitUntil(std::condition_variable& condition,
                             const std::chrono::time_point<Clock, Duration>& deadline) {
        return condition.wait_until(lock_, deadline);
    }

private:
    std::unique_lock<std::mutex> lock_;
};

} // namespace foundation
