#pragma once

#include "Platform/Foundation/ThreadSafetyAnnotations.hpp"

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

} // namespace foundation
