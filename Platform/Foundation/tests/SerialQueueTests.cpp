/*
 * Tests SerialQueue, which runs submitted work one item at a time on a thread of its own, and
 * RepeatingTimer, which calls its work on such a queue at a fixed interval from start until
 * cancelled. The tests use sync with an empty block as a barrier that waits for earlier work. They
 * cancel the timer through sync so that the cancel happens on the queue's thread.
 */
#include "Platform/Foundation/RepeatingTimer.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using foundation::RepeatingTimer;
using foundation::SerialQueue;

TEST(SerialQueue, RunsWorkInSubmissionOrderOnItsOwnThread) {
    SerialQueue queue("Glimsora.Test.Order");
    std::vector<int> order;
    std::thread::id workerThread;
    // order and workerThread are not locked: only the worker writes them, and the sync below waits
    // for every earlier item.
    for (int i = 0; i < 100; ++i) {
        queue.async([&, i] {
            order.push_back(i);
            workerThread = std::this_thread::get_id();
        });
    }
    queue.sync([] {});
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    EXPECT_NE(workerThread, std::this_thread::get_id());
}

TEST(SerialQueue, DelayedWorkRunsByDeadlineNotSubmission) {
    SerialQueue queue("Glimsora.Test.Delay");
    std::mutex mutex;
    std::vector<int> order;
    std::promise<std::chrono::steady_clock::duration> lastRan;
    const auto start = std::chrono::steady_clock::now();
    // Deadlines 100 ms apart, so a loaded machine that pauses between two submissions does not
    // reorder them.
    queue.asyncAfter(200ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(2);
        lastRan.set_value(std::chrono::steady_clock::now() - start);
    });
    queue.asyncAfter(100ms, [&] {
        std::lock_guard lock(mutex);
        order.push_back(1);
    });
    queue.async([&] {
        std::lock_guard lock(mutex);
        order.push_back(0);
    });
    // Waiting on the last item also covers the other two, since their deadlines come earlier.
    EXPECT_GE(lastRan.get_future().get(), 200ms);
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(SerialQueue, SyncFromTheQueueItselfRunsInlineAndPassesExceptionsBack) {
    SerialQueue queue("Glimsora.Test.Sync");
    bool innerRan = false;
    queue.sync([&] {
        EXPECT_TRUE(queue.isCurrent());
        // A nested sync on the queue's own thread runs at once instead of waiting for itself,
        // which would never end.
        queue.sync([&] { innerRan = true; });
    });
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_THROW(queue.sync([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(SerialQueue, DestructionRunsDueWorkAndDropsPendingDelayedWork) {
    std::atomic<int> dueRuns{0};
    std::atomic<bool> delayedRan{false};
    {
        SerialQueue queue("Glimsora.Test.Teardown");
        for (int i = 0; i < 10; ++i) {
            queue.async([&] { ++dueRuns; });
        }
        // Ten seconds is far past the queue's end, so this item is still pending when the queue is
        // destroyed.
        queue.asyncAfter(10s, [&] { delayedRan = true; });
    }
    EXPECT_EQ(dueRuns.load(), 10);
    EXPECT_FALSE(delayedRan.load());
}

TEST(RepeatingTimer, FiresRepeatedlyUntilCancelled) {
    SerialQueue queue("Glimsora.Test.Timer");
    std::atomic<int> ticks{0};
    RepeatingTimer timer(queue, 10ms, [&] { ++ticks; });
    timer.start();
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (ticks.load() < 5 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(5ms);
    }
    // Cancelling on the queue's thread keeps any tick from running at the same time as the cancel.
    // The 60 ms wait then spans several intervals in which a further tick would show.
    queue.sync([&] { timer.cancel(); });
    const int ticksAtCancel = ticks.load();
    EXPECT_GE(ticksAtCancel, 5);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), ticksAtCancel);
    EXPECT_FALSE(timer.isRunning());
}

TEST(RepeatingTimer, FirstTickComesOneIntervalAfterStart) {
    SerialQueue queue("Glimsora.Test.TimerStart");
    std::promise<std::chrono::steady_clock::time_point> firstTick;
    bool ticked = false;
    RepeatingTimer timer(queue, 300ms, [&] {
        // std::exchange sets ticked and returns its old value, so set_value runs only on the first
        // tick; a second call would throw.
        if (!std::exchange(ticked, true)) {
            firstTick.set_value(std::chrono::steady_clock::now());
        }
    });
    const auto started = std::chrono::steady_clock::now();
    timer.start();
    EXPECT_GE(firstTick.get_future().get() - started, 300ms);
    queue.sync([&] { timer.cancel(); });
}
