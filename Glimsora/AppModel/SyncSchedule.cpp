/*
 * Works out when the settings' sync may try again and when changes show as waiting. It keeps
 * counts of trouble in a row and two instants, all read through the clock it is given. Each
 * failure or refusal raises a count and sets the retry time again; caughtUp and reset clear them.
 * holdsBack and changesWaiting compare the instants with the clock now. nextChange gives the
 * earliest of them after a given time, so the caller knows when to look again.
 */
#include "Glimsora/AppModel/SyncSchedule.hpp"

#include <algorithm>

namespace glimsora {

namespace {

constexpr std::chrono::milliseconds longestRetryWait = std::chrono::minutes(5);

} // namespace

SyncSchedule::SyncSchedule(Clock clock, Waits waits) : clock_(std::move(clock)), waits_(waits) {}

void SyncSchedule::reset() {
    failuresInARow_ = 0;
    refusalsInARow_ = 0;
    uploadFailed_ = false;
    retryAt_.reset();
    uploadBeganAt_.reset();
}

void SyncSchedule::waitBeforeTheNextTry() {
    // A first refusal is read again at once; a store that refuses every upload must not be asked
    // again and again at once.
    const int tries = failuresInARow_ + std::max(refusalsInARow_ - 1, 0);
    // Zero comes only from a first refusal with no failures: the retry time is cleared, so the
    // copy is read again at once.
    if (tries == 0) {
        retryAt_.reset();
        return;
    }
    // The shift stops at 8 to keep it small. With the default 5 s, tries 1, 2 and 3 wait 5, 10 and
    // 20 s, and at 7 tries the 320 s is cut to five minutes.
    const auto wait = std::min<std::chrono::milliseconds>(waits_.firstRetry * (1 << std::min(tries - 1, 8)),
                                                          longestRetryWait);
    retryAt_ = clock_() + wait;
}

void SyncSchedule::pullFailed() {
    ++failuresInARow_;
    waitBeforeTheNextTry();
}

void SyncSchedule::pullAnswered() {
    // Refusals in a row are kept here; only caughtUp or reset ends them, so a store that refuses
    // every upload keeps its growing wait.
    failuresInARow_ = 0;
    retryAt_.reset();
}

void SyncSchedule::uploadFailed() {
    ++failuresInARow_;
    uploadFailed_ = true;
    waitBeforeTheNextTry();
}

void SyncSchedule::uploadRefused() {
    ++refusalsInARow_;
    waitBeforeTheNextTry();
}

void SyncSchedule::caughtUp() {
    failuresInARow_ = 0;
    refusalsInARow_ = 0;
    uploadFailed_ = false;
    retryAt_.reset();
}

void SyncSchedule::tryNow() { retryAt_.reset(); }

void SyncSchedule::uploadBegan() { uploadBeganAt_ = clock_(); }

void SyncSchedule::uploadEnded() { uploadBeganAt_.reset(); }

bool SyncSchedule::holdsBack() const { return retryAt_ && clock_() < *retryAt_; }

bool SyncSchedule::changesWaiting() const {
    return uploadFailed_ || (uploadBeganAt_ && clock_() - *uploadBeganAt_ >= waits_.uploadShownAsWaitingAfter);
}

std::optional<SyncSchedule::TimePoint> SyncSchedule::nextChange(TimePoint lookedAt) const {
    std::optional<TimePoint> next;
    const auto consider = [&](TimePoint at) {
        // Only times after lookedAt count, and the earliest of them wins.
        if (at > lookedAt && (!next || at < *next)) {
            next = at;
        }
    };
    if (retryAt_) {
        consider(*retryAt_);
    }
    if (uploadBeganAt_) {
        consider(*uploadBeganAt_ + waits_.uploadShownAsWaitingAfter);
    }
    return next;
}

} // namespace glimsora
