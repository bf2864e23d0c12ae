// Log lines that a peer could repeat in a loop: spells of like events and coalesced states.

#include "Platform/Foundation/CoalescedLogLine.hpp"
#include "Platform/Foundation/LogSpell.hpp"
#include "Platform/Foundation/tests/ManualLogTiming.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using foundation::LogLevel;

// The lines logged while a test runs, and a clock that moves only when told.
class TimedLogLineTest : public ::testing::Test {
protected:
    // Every message goes into lines_ under the mutex, since a spell on real timing logs from its
    // own timer thread.
    void SetUp() override {
        foundation::Logger::setSink([this](const foundation::LogRecord& record) {
            std::lock_guard lock(mutex_);
            lines_.push_back(record.message);
        });
    }
    // An empty sink is set back, so later logging does not call into this fixture after it is
    // gone.
    void TearDown() override { foundation::Logger::setSink({}); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    const foundation::Logger logger_{"test", "peers"};
    // Timing that moves only when advanced or skipped; its timing() value drives each log line
    // under test.
    foundation::testing::ManualLogTiming clock_;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class LogPeerFaultSpell : public TimedLogLineTest {
protected:
    std::optional<foundation::LogSpell> spell(std::chrono::milliseconds quiet,
                                              std::optional<foundation::LogTiming> timing = std::nullopt) {
        return std::optional<foundation::LogSpell>(std::in_place, logger_, quiet, closing,
                                                   timing.value_or(clock_.timing()));
    }

    // Gets the number of events in the spell and its length cut to whole seconds, e.g. "closed
    // 1000 over 9 s".
    static std::string closing(std::uint64_t events, std::chrono::seconds length) {
        return "closed " + std::to_string(events) + " over " + std::to_string(length.count()) + " s";
    }
};

TEST_F(LogPeerFaultSpell, ALoopOfFaultsIsOneSpellCountedOnceItHasBeenQuietForTheQuietTime) {
    auto log = spell(10s);
    // 1000 faults 10 ms apart; only the first is logged. The last comes at 9.99 s, so the spell's
    // length from first to last fault is 9 s in whole seconds.
    for (int index = 0; index < 1000; ++index) {
        log->record(LogLevel::error, "closed pid " + std::to_string(index) + ": junk");
        clock_.advance(10ms);
    }
    EXPECT_EQ(lines(), std::vector<std::string>{"closed pid 0: junk"});

    // The quiet time runs from the last fault, not the first.
    clock_.advance(9s);
    // Nine seconds on, the last fault was 9.01 s ago, short of the 10 s quiet time.
    EXPECT_EQ(lines().size(), 1u);
    clock_.advance(1s);
    EXPECT_EQ(lines(), (std::vector<std::string>{"closed pid 0: junk", "closed 1000 over 9 s"}));
    EXPECT_EQ(clock_.waitingTimers(), 0u) << "nothing waits once the spell is over";
}

TEST_F(LogPeerFaultSpell, AFaultAfterTheQuietTimeStartsANewSpellEvenWhenTheTimerIsLate) {
    auto log = spell(10s);
    // The third argument is the number of events a record counts for: 3 here. The next record
    // counts 0, adds nothing and is not logged.
    log->record(LogLevel::error, "first", 3);
    log->record(LogLevel::error, "not logged", 0);
    // skip moves the clock without running the timer that falls due, so the spell is still open
    // when "second" comes. It is closed then, because the quiet time has passed.
    clock_.skip(10s);
    log->record(LogLevel::error, "second");
    clock_.advance(30s);
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "closed 3 over 0 s", "second", "closed 1 over 0 s"}));
    EXPECT_EQ(clock_.waitingTimers(), 0u);
}

TEST_F(LogPeerFaultSpell, ASpellStillGoingIsCountedWhenItsLogGoes) {
    auto log = spell(10s);
    log->record(LogLevel::error, "first");
    clock_.advance(3s);
    log->record(LogLevel::error, "second");
    // Destroying the log closes the open spell at once: 2 events over the 3 s between them.
    log.reset();
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "closed 2 over 3 s"}));
    clock_.advance(1h);
    EXPECT_EQ(lines().size(), 2u) << "the timer of a spell log that went does nothing";
}

TEST_F(LogPeerFaultSpell, WithoutATimerASpellIsCountedAtTheNextFaultOrWhenItsLogGoes) {
    foundation::LogTiming noTimer = clock_.timing();
    // A runAt that throws is how a timer thread that cannot be made shows; the spell must keep
    // working without one.
    noTimer.runAt = [](foundation::LogTiming::Clock::time_point, foundation::LogTiming::Work) {
        throw std::system_error(EAGAIN, std::generic_category(), "no thread for the timer");
    };
    auto log = spell(10s, noTimer);
    log->record(LogLevel::error, "first");
    clock_.advance(10s);
    log->record(LogLevel::error, "second");
    log.reset();
    // "first" is closed when "second" comes 10 s later, and "second" when the log is reset. Each
    // spell held one event, so its length is 0 s.
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "closed 1 over 0 s", "second", "closed 1 over 0 s"}));
}

TEST_F(LogPeerFaultSpell, ASpellThatStopsIsCountedByTheLogsOwnTimer) {
    // A default LogTiming uses real time, so the loop below polls the steady clock until the
    // spell's own timer closes it.
    auto log = spell(20ms, foundation::LogTiming{});
    log->record(LogLevel::error, "first", 5);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (lines().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "closed 5 over 0 s"}));
}

class LogPeerFaultCoalescedLine : public TimedLogLineTest {
protected:
    std::optional<foundation::CoalescedLogLine> coalesced(std::chrono::milliseconds interval) {
        return std::optional<foundation::CoalescedLogLine>(std::in_place, logger_, LogLevel::notice, interval,
                                                           clock_.timing());
    }
};

TEST_F(LogPeerFaultCoalescedLine, ChangesWithinAnIntervalComeOutAsTheNewestStateWhenItIsOver) {
    auto line = coalesced(1s);
    line->update("count=1");
    EXPECT_EQ(lines(), std::vector<std::string>{"count=1"}) << "a change after a quiet time is logged at once";

    clock_.advance(100ms);
    // Changes within the interval are held. Only the newest, count=3, comes out when the second
    // that began with count=1 ends.
    line->update("count=2");
    clock_.advance(100ms);
    line->update("count=3");
    EXPECT_EQ(lines().size(), 1u);
    clock_.advance(800ms);
    EXPECT_EQ(lines(), (std::vector<std::string>{"count=1", "count=3"}));

    // A change undone within the interval leaves the log as it is.
    line->update("count=4");
    // Going to count=4 and back to count=3 ends on what was logged last, so nothing is logged. The
    // repeat of count=3 after 5 s is not logged either.
    line->update("count=3");
    clock_.advance(5s);
    line->update("count=3");
    EXPECT_EQ(lines().size(), 2u);
    line->update("count=5");
    EXPECT_EQ(lines().back(), "count=5");
}

TEST_F(LogPeerFaultCoalescedLine, AStateChangedWithEveryFrameCostsAboutOneLineASecond) {
    auto line = coalesced(1s);
    for (int frame = 0; frame < 300; ++frame) {
        // Alternating states every 33 ms for 300 frames span 9.9 s. Held to one line a second,
        // with the first line at once, that is at most 11 lines.
        line->update(frame % 2 == 0 ? "31 stream" : "32 stream");
        clock_.advance(33ms);
    }
    EXPECT_LE(lines().size(), 11u) << "no more than one line a second for 9.9 s";

    line->update("none streams");
    clock_.advance(1s);
    EXPECT_EQ(lines().back(), "none streams") << "the last state is logged once its interval is over";
    EXPECT_EQ(clock_.waitingTimers(), 0u);
}

TEST_F(LogPeerFaultCoalescedLine, AStateStillWaitingIsLoggedWhenTheLineGoes) {
    auto line = coalesced(1s);
    line->update("count=1");
    line->update("count=2");
    // Destroying the line logs the held count=2 at once; its timer does nothing afterwards.
    line.reset();
    EXPECT_EQ(lines(), (std::vector<std::string>{"count=1", "count=2"}));
    clock_.advance(1h);
    EXPECT_EQ(lines().size(), 2u);
}

} // namespace
