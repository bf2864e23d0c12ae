#pragma once

#include "PallavornCore/Telemetry/TelemetryStore.hpp"

#include <vector>

namespace pallavorn::telemetry {

// The persistent queue "usage-queue.json": an array of event objects, oldest first.
class TelemetryEventQueue {
public:
    static constexpr size_t maxQueuedEvents = 200;

    explicit TelemetryEventQueue(const TelemetryStore& store) : store_(store) {}

    // The queued events; empty when the file is missing, unreadable or not an array of objects.
    std::vector<nlohmann::json> events() const;
    // Adds `event`, keeping only the newest maxQueuedEvents.
    void append(const nlohmann::json& event) const;
    // Removes `count` events from the front (all when fewer remain). With `onlyWhenAllThere`, a
    // queue that holds fewer than `count` is left as it is. False when the file could not be
    // rewritten.
    bool removeFront(size_t count, bool onlyWhenAllThere) const;

private:
    const TelemetryStore& store_;
};

} // namespace pallavorn::telemetry
