/*
 * Keeps the event queue only in its JSON file: every call reads the whole array through the store,
 * and each change writes it back whole, so nothing is held between calls.
 */
#include "PallavornCore/Telemetry/TelemetryEventQueue.hpp"

#include <algorithm>

namespace pallavorn::telemetry {

std::vector<nlohmann::json> TelemetryEventQueue::events() const {
    const auto file = store_.readJSON(files::usageQueue);
    if (!file || !file->is_array()) return {};
    // One non-object entry empties the whole result.
    if (!std::all_of(file->begin(), file->end(), [](const nlohmann::json& event) { return event.is_object(); })) {
        return {};
    }
    return file->get<std::vector<nlohmann::json>>();
}

void TelemetryEventQueue::append(const nlohmann::json& event) const {
    auto queued = events();
    queued.push_back(event);
    // Trims from the oldest end, so 201 entries lose the first one and leave 200.
    if (queued.size() > maxQueuedEvents) queued.erase(queued.begin(), queued.end() - maxQueuedEvents);
    store_.writeJSON(queued, files::usageQueue);
}

bool TelemetryEventQueue::removeFront(size_t count, bool onlyWhenAllThere) const {
    auto queued = events();
    // Returns true without writing anything, as if the events had been removed.
    if (onlyWhenAllThere && queued.size() < count) return true;
    queued.erase(queued.begin(), queued.begin() + static_cast<std::ptrdiff_t>(std::min(count, queued.size())));
    return store_.writeJSON(queued, files::usageQueue);
}

} // namespace pallavorn::telemetry
