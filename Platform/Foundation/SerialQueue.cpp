/*
 * Backs SerialQueue with one worker thread that drains a deadline-ordered heap held in a State
 * object shared by the queue and its thread. async and asyncAfter push items under the mutex and
 * wake the thread. run pops each item once it is due and runs it with the mutex released. The
 * destructor sets stopping and then joins, or detaches when it runs on the queue's own thread.
 */
#include "Platform/Foundation/SerialQueue.hpp"

#include "Platform/Foundation/Mutex.hpp"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <future>
#include <pthread.h>
#include <queue>
#include <vector>

namespace foundation {

namespace {

using Clock = std::chrono::steady_clock;

struct Item {
    Clock::time_point deadline;
    std::uint64_t sequence;
    SerialQueue::Work work;
};

// This comparator makes a max-heap whose top is the earliest deadline, and among equal deadlines
// the lowest sequence, so items due together run in submission order.
struct LaterFirst {
    bool operator()(const Item& a, const Item& b) const {
        if (a.deadline != b.deadline) {
            return a.deadline > b.deadline;
        }
        return a.sequence > b.sequence;
    }
};

} // namespace

// Shared between the queue object and its thread, so that a queue released by one of its own
// work items stays valid until the thread has finished.
struct SerialQueue::State {
    Mutex mutex;
    std::condition_variable wake;
    std::priority_queue<Item, std::vector<Item>, LaterFirst> items GLIMSORA_GUARDED_BY(mutex);
    std::uint64_t nextSequence GLIMSORA_GUARDED_BY(mutex) = 0;
    bool stopping GLIMSORA_GUARDED_BY(mutex) = false;

    void enqueue(Clock::time_point deadline, Work work) {
        {
            LockGuard lock(mutex);
            items.push(Item{deadline, nextSequence++, std::move(work)});
        }
        wake.notify_one();
    }

    void run() {
        UniqueLock lock(mutex);
        for (;;) {
            if (items.empty()) {
                if (stopping) {
                    return;
                }
                lock.wait(wake);
                continue;
            }
            const auto deadline = items.top().deadline;
            // With stopping set, the thread quits rather than wait for the earliest item, so
            // delayed items that are not yet due are dropped.
            if (deadline > Clock::now()) {
                if (stopping) {
                    return;
                }
                lock.waitUntil(wake, deadline);
                continue;
            }
            // The top item leaves the heap right after this move; its order key is untouched.
            Work work = std::move(const_cast<Item&>(items.top()).work);
            items.pop();
            lock.unlock();
            // The mutex is released while work runs, so the work can enqueue more items without
            // deadlocking.
            work();
            // The work is destroyed before relocking, so whatever it captured is released outside
            // the lock.
            work = nullptr;
            lock.lock();
        }
    }
};

SerialQueue::SerialQueue(std::string label)
    : label_(std::move(label)), state_(std::make_shared<State>()) {
    thread_ = std::thread([state = state_] { state->run(); });
    // Linux limits thread names to 15 characters; keep the end, which tells queues apart.
    const std::string threadName = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(thread_.native_handle(), threadName.c_str());
}

SerialQueue::~SerialQueue() {
    {
        LockGuard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->wake.notify_all();
    if (isCurrent()) {
        // A thread cannot join itself, so a queue destroyed from its own work item detaches; run
        // then returns once the due items are done.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void SerialQueue::async(Work work) {
    state_->enqueue(Clock::now(), std::move(work));
}

void SerialQueue::asyncAfter(std::chrono::nanoseconds delay, Work work) {
    state_->enqueue(Clock::now() + delay, std::move(work));
}

void SerialQueue::sync(const Work& work) {
    if (isCurrent()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // The item captures work and done by reference. finished.get() blocks the caller until the
    // item has run, and it rethrows whatever work threw.
    async([&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == thread_.get_id();
}

} // namespace foundation
