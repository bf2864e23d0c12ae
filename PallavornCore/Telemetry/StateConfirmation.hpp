#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>

namespace pallavorn::telemetry {

// The state being confirmed: its key, the "state_id" of its prepared event, the event prepared
// when the state first appeared, and how many consecutive frames had the key.
struct CandidateState {
    std::string key;
    std::string id;
    nlohmann::json fields;
    int frameCount = 0;
};

// Turns a stream of per-frame state keys into one event per confirmed state: a key must hold for
// confirmedAfterFrames consecutive frames, and a key equal to the last one reported is not
// reported again. Not thread-safe: its owner drives it from one queue.
class StateConfirmation {
public:
    static constexpr int confirmedAfterFrames = 15;

    // The event of a state as first seen, given its new "state_id" and the previous event's.
    using PrepareEvent = std::function<nlohmann::json(const std::string& stateID,
                                                      const std::optional<std::string>& previousStateID)>;

    StateConfirmation();

    // A new session: new identifier, index 0, nothing being confirmed or reported.
    void startSession();
    // Forgets the state being confirmed only.
    void endSession();

    // One frame whose state is `key`. Returns the finished event ("event_id", "event_time",
    // "state_index" and "confirmed_frame_count" added) when this frame confirms it.
    std::optional<nlohmann::json> record(const std::string& key, const PrepareEvent& prepare,
                                         const std::string& eventTime);

    // Counts an event produced outside confirmation (the preview being switched off) as the last
    // one reported: drops the candidate and returns the new state index.
    int markEmitted(const std::string& key, const std::string& stateID);

    const std::string& sessionID() const { return sessionID_; }
    int stateIndex() const { return stateIndex_; }
    const std::optional<CandidateState>& candidate() const { return candidate_; }
    const std::optional<std::string>& lastEmittedKey() const { return lastEmittedKey_; }
    const std::optional<std::string>& lastEmittedStateID() const { return lastEmittedStateID_; }

private:
    std::string sessionID_;
    int stateIndex_ = 0;
    std::optional<CandidateState> candidate_;
    std::optional<std::string> lastEmittedKey_;
    std::optional<std::string> lastEmittedStateID_;
};

} // namespace pallavorn::telemetry
