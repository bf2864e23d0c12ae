/*
 * Implements the activity store: each public call queues a closure on queue_ that updates the
 * client count or status and calls write. write builds a JSON snapshot and replaces the file in
 * the shared container atomically. While the camera is active, a one-second RepeatingTimer on the
 * same queue repeats that write, so every field is read and written on one queue. Write failures
 * go to a LogSpell instead of being logged one by one.
 */
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "Platform/Foundation/ContainerFiles.hpp"
#include "Platform/Foundation/ISO8601.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <exception>

namespace pallavorn {

namespace {

// A path relative to the shared container; write and activityURL both use it, so they name the
// same file.
constexpr const char* activityName = "Library/Application Support/Glimsora/activity.json";

} // namespace

PallavornActivityStore& PallavornActivityStore::shared() {
    static PallavornActivityStore store;
    return store;
}

namespace {

// The closing line of a spell of failed writes.
std::string writeFailuresLine(std::uint64_t failures, std::chrono::seconds length) {
    // Three failures over 12 s give "Failed to write Glimsora activity state 3 times over 12 s".
    return "Failed to write Glimsora activity state " + std::to_string(failures) +
           (failures == 1 ? " time" : " times") + " over " + std::to_string(length.count()) + " s";
}

} // namespace

PallavornActivityStore::PallavornActivityStore()
    : writeFailures_(defaultLog(), std::chrono::seconds(10), writeFailuresLine) {}

PallavornActivityStore::~PallavornActivityStore() {
    // Resets the timer on its own queue and waits, so no heartbeat tick can run after the fields
    // are gone.
    queue_.sync([this] { heartbeat_.reset(); });
}

void PallavornActivityStore::markActive(int clientCount) {
    queue_.async([this, clientCount] {
        // markActive(0) still writes a clientCount of 1.
        activeClientCount_ = std::max(clientCount, 1);
        write(true, activeClientCount_);
        // Does nothing if a timer already runs, so repeated starts never make a second one.
        startHeartbeat();
    });
}

void PallavornActivityStore::markInactive() {
    queue_.async([this] {
        activeClientCount_ = 0;
        // Stops the heartbeat before the inactive write so that a later tick cannot mark the
        // camera active again; the status is cleared for the next active spell.
        streamStatus_.reset();
        heartbeat_.reset();
        write(false, 0);
    });
}

void PallavornActivityStore::setStreamStatus(std::optional<std::string> status) {
    queue_.async([this, status = std::move(status)] {
        // A repeated status causes no write; while inactive, a new status is only stored and first
        // appears in the next active write.
        if (status == streamStatus_) {
            return;
        }
        streamStatus_ = status;
        if (activeClientCount_ > 0) {
            write(true, activeClientCount_);
        }
    });
}

void PallavornActivityStore::setStreamingClientsProvider(StreamingClientsProvider provider) {
    queue_.async([this, provider = std::move(provider)] { streamingClientsProvider_ = provider; });
}

std::vector<PallavornStreamingClient> PallavornActivityStore::currentStreamingClients() {
    std::vector<PallavornStreamingClient> clients;
    queue_.sync([&] {
        // Without a provider the answer is an empty list.
        if (streamingClientsProvider_) {
            clients = streamingClientsProvider_();
        }
    });
    return clients;
}

std::filesystem::path PallavornActivityStore::activityURL() {
    return foundation::appGroupContainer()->pathOf(activityName);
}

void PallavornActivityStore::startHeartbeat() {
    if (heartbeat_) {
        return;
    }
    heartbeat_ = std::make_unique<foundation::RepeatingTimer>(queue_, std::chrono::seconds(1),
                                                             [this] { write(true, activeClientCount_); });
    heartbeat_->start();
}

void PallavornActivityStore::write(bool active, int clientCount) {
    const std::string timestamp = foundation::formatISO8601(std::chrono::system_clock::now());
    nlohmann::json clients = nlohmann::json::array();
    // Clients are asked for only while active, and the provider runs on the queue.
    if (active && streamingClientsProvider_) {
        for (const PallavornStreamingClient& client : streamingClientsProvider_()) {
            nlohmann::json entry{{"pid", client.pid}};
            // An absent or empty signing ID is left out of the client's entry.
            if (client.signingID && !client.signingID->empty()) {
                entry["signingID"] = *client.signingID;
            }
            clients.push_back(std::move(entry));
        }
    }
    // nlohmann's objects keep their keys sorted.
    nlohmann::json object{
        {"active", active},
        {"clientCount", clientCount},
        {"clients", std::move(clients)},
        {"heartbeatAt", timestamp},
        {"updatedAt", timestamp},
    };
    if (active && streamStatus_) {
        object["streamStatus"] = *streamStatus_;
    }
    try {
        // Names come from other programs: one that is not UTF-8 must not keep the file from being written.
        const std::string text = object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        foundation::appGroupContainer()->writeFileAtomically(activityName, text + "\n");
    } catch (const std::exception& error) {
        // Catching here keeps a failed write from escaping the queued task.
        writeFailures_.record(foundation::LogLevel::error,
                              std::string("Failed to write Glimsora activity state: ") + error.what());
    }
}

} // namespace pallavorn
