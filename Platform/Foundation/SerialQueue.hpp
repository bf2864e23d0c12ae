#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace foundation {

// A named queue that runs its work items one at a time, in submission order, on a thread of its
// own. Delayed items run at or after their deadline, ordered by deadline. Destroying the queue
// runs every item already due, drops the delayed ones that are not yet due, and joins the thread.
// Work items must not throw (as with any dispatch queue, an escaping exception ends the process);
// `sync` is the exception: it hands the exception to its caller.
class SerialQueue {
public:
    using Work = std::function<void()>;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }

    void async(Work work);
    void asyncAfter(std::chrono::nanoseconds delay, Work work);
    // Runs `work` on the queue and waits for it. Called from the queue itself, it runs inline
    // instead of deadlocking.
    void sync(const Work& work);

    // True while the calling thread is this queue's thread.
    bool isCurrent() const;

private:
    struct State;

    std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace foundation
