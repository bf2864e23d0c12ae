/*
 * Suppresses flicker in per-frame states. A key must repeat for 15 consecutive frames before its
 * event is returned. A confirmed key is not reported again until a different key is confirmed or a
 * new session starts. Each confirmed event links to the previous one through previous_state_id and
 * gets an increasing state_index within its session ID.
 */
#include "PallavornCore/Telemetry/StateConfirmation.hpp"

#include "Platform/Foundation/UUID.hpp"

namespace pallavorn::telemetry {

// A session ID exists from construction, so frames recorded before any startSession() still carry
// one.
StateConfirmation::StateConfirmation() : sessionID_(foundation::makeUUIDString()) {}

void StateConfirmation::startSession() {
    sessionID_ = foundation::makeUUIDString();
    stateIndex_ = 0;
    candidate_.reset();
    lastEmittedKey_.reset();
    lastEmittedStateID_.reset();
}

// The last reported key is kept, so the same state after a restart is not reported twice within
// one session.
void StateConfirmation::endSession() { candidate_.reset(); }

std::optional<nlohmann::json> StateConfirmation::record(const std::string& key, const PrepareEvent& prepare,
                                                        const std::string& eventTime) {
    // Any change of key discards the count, and the event is prepared once per candidate. A key
    // interrupted even for one frame must hold for 15 frames again.
    if (!candidate_ || candidate_->key != key) {
        const std::string stateID = foundation::makeUUIDString();
        candidate_ = CandidateState{key, stateID, prepare(stateID, lastEmittedStateID_), 0};
    }
    const int frames = candidate_->frameCount + 1;
    candidate_->frameCount = frames;
    // Frames 1 to 14 of a key return nothing, and the 15th returns the event. Later frames, or a
    // return to the last reported key (A reported, B for 5 frames, A again), return nothing.
    if (frames < confirmedAfterFrames || lastEmittedKey_ == candidate_->key) return std::nullopt;

    stateIndex_ += 1;
    nlohmann::json event = candidate_->fields;
    event["event_id"] = foundation::makeUUIDString();
    event["event_time"] = eventTime;
    event["state_index"] = stateIndex_;
    event["confirmed_frame_count"] = frames;
    lastEmittedKey_ = candidate_->key;
    lastEmittedStateID_ = candidate_->id;
    return event;
}

// Bumps the index exactly as a confirmed event would.
int StateConfirmation::markEmitted(const std::string& key, const std::string& stateID) {
    candidate_.reset();
    lastEmittedKey_ = key;
    lastEmittedStateID_ = stateID;
    return ++stateIndex_;
}

} // namespace pallavorn::telemetry
