#pragma once

#include "Glimsora/Preview/PreviewEngineLock.hpp"

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace preview_test {

// Brings a step of the test's in where a thread of the preview engine lets go of one of the
// engine's locks: at the chosen release on the chosen thread it runs the step on a thread of its
// own, and holds the releasing thread until the step has returned or has to wait for an engine lock
// (which the held thread may hold). A decision the engine takes in two locked steps meets the step
// in between them; one taken in a single step meets it only before or after.
class LockStepIntervention final : public glimsora::PreviewLockObserver {
public:
    ~LockStepIntervention() override { finish(); }

    // Counts the releases on `thread` from now on, and brings `step` in at the `point`th (from 1).
    void arm(std::thread::id thread, int point, std::function<void()> step) {
        std::lock_guard lock(mutex_);
        thread_ = thread;
        point_ = point;
        releases_ = 0;
        step_ = std::move(step);
    }
    // How many times each thread has let go of an engine lock so far.
    std::map<std::thread::id, int> releases() {
        std::lock_guard lock(mutex_);
        return releasesByThread_;
    }
    // True once the step was brought in.
    bool stepped() {
        std::lock_guard lock(mutex_);
        return stepped_;
    }
    // Brings nothing in any more, and waits for a step brought in to return.
    void finish() {
        std::thread stepper;
        {
            std::lock_guard lock(mutex_);
            step_ = nullptr;
            stepper = std::move(stepper_);
        }
        if (stepper.joinable()) {
            stepper.join();
        }
    }

    void released() override {
        std::unique_lock lock(mutex_);
        ++releasesByThread_[std::this_thread::get_id()];
        if (!step_ || std::this_thread::get_id() != thread_ || ++releases_ != point_) {
            return;
        }
        stepper_ = std::thread([this, step = std::exchange(step_, nullptr)] {
            step();
            std::lock_guard lock(mutex_);
            stepReturned_ = true;
            changed_.notify_all();
        });
        stepped_ = true;
        holding_ = true;
        changed_.wait(lock, [this] { return stepReturned_ || stepWaits_; });
        holding_ = false;
    }
    void willWait() override {
        std::lock_guard lock(mutex_);
        if (holding_ && std::this_thread::get_id() != thread_) {
            stepWaits_ = true;
            changed_.notify_all();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::thread::id, int> releasesByThread_;
    std::thread::id thread_;
    int point_ = 0;
    int releases_ = 0;
    std::function<void()> step_;
    std::thread stepper_;
    bool stepped_ = false;
    bool holding_ = false;
    bool stepReturned_ = false;
    bool stepWaits_ = false;
};

} // namespace preview_test
