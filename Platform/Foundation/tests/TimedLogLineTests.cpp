// Log lines that a peer could repeat in a loop: spells of like events.

#include "Platform/Foundation/LogSpell.hpp"
#include "Platform/Foundation/tests/ManualLogTiming.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using foundation::LogLevel;

// The lines logged while a test runs, and a clock that moves only when told.
class TimedLogLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::Logger::setSink([this](const foundation::LogRecord& record) {
            std::lock_guard lock(mutex_);
            lines_.push_back(record.message);
        });
    }
    void TearDown() override { foundation::Logger::setSink({}); }

    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    const foundation::Logger logger_{"test", "peers"};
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

    static std::string closing(std::uint64_t events, std::chrono::seconds length) {
        return "closed " + std::to_string(events) + " over " + std::to_string(length.count()) + " s";
    }
};

TEST_F(LogPeerFaultSpell, ALoopOfFaultsIsOneSpellCountedOnceItHasBeenQuietForTheQuietTime) {
    auto log = spell(10s);
    for (int index = 0; index < 1000; ++index) {
        log->record(LogLevel::error, "closed pid " + std::to_string(index) + ": junk");
        clock_.advance(10ms);
    }
    EXPECT_EQ(lines(), std::vector<std::string>{"closed pid 0: junk"});

    // The quiet time runs from the last fault, not the first.
    clock_.advance(9s);
    EXPECT_EQ(lines().size(), 1u);
    clock_.advance(1s);
    EXPECT_EQ(lines(), (std::vector<std::string>{"closed pid 0: junk", "closed 1000 over 9 s"}));
    EXPECT_EQ(clock_.waitingTimers(), 0u) << "nothing waits once the spell is over";
}

TEST_F(LogPeerFaultSpell, AFaultAfterTheQuietTimeStartsANewSpellEvenWhenTheTimerIsLate) {
    auto log = spell(10s);
    log->record(LogLevel::error, "first", 3);
    log->record(LogLevel::error, "not logged", 0);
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
    log.reset();
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "closed 2 over 3 s"}));
    clock_.advance(1h);
    EXPECT_EQ(lines().size(), 2u) << "the timer of a spell log that went does nothing";
}

TEST_F(LogPeerFaultSpell, ASpellThatStopsIsCountedByTheLogsOwnTimer) {
    auto log = spell(20ms, foundation::LogTiming{});
    log->record(LogLevel::error, "first", 5);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (lines().size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", "closed 5 over 0 s"}));
}

} // namespace
