#pragma once

#include "Platform/Foundation/ThreadSafetyAnnotations.hpp"

#include <mutex>

namespace glimsora {

// Told, from the thread concerned, each time a thread lets go of one of the preview engine's locks
// and before a thread waits for one that another thread holds. Tests step in there to bring a stop
// or a camera swap in between any two locked steps of the engine; the application sets none.
class PreviewLockObserver {
public:
    virtual ~PreviewLockObserver() = default;
    virtual void released() = 0;
    virtual void willWait() = 0;
};

// The preview engine's mutex: a std::mutex that tells its observer, where one is set, what it does.
// Held with foundation::LockGuard, so the compiler checks what it guards.
class GLIMSORA_CAPABILITY("mutex") PreviewEngineLock {
public:
    explicit PreviewEngineLock(PreviewLockObserver* observer) : observer_(observer) {}
    PreviewEngineLock(const PreviewEngineLock&) = delete;
    PreviewEngineLock& operator=(const PreviewEngineLock&) = delete;

    void lock() GLIMSORA_ACQUIRE() {
        if (observer_ == nullptr) {
            mutex_.lock();
            return;
        }
        if (mutex_.try_lock()) {
            return;
        }
        observer_->willWait();
        mutex_.lock();
    }
    void unlock() GLIMSORA_RELEASE() {
        mutex_.unlock();
        if (observer_ != nullptr) {
            observer_->released();
        }
    }

private:
    std::mutex mutex_;
    PreviewLockObserver* const observer_;
};

} // namespace glimsora
