#pragma once

#include "GlimsoraCameraExtension/Provider/PallavornStreamingClient.hpp"
#include "Platform/Foundation/LogSpell.hpp"
#include "Platform/Foundation/RepeatingTimer.hpp"
#include "Platform/Foundation/SerialQueue.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pallavorn {

// The only writer of "activity.json", which tells the app whether the camera is in use, by whom
// and how the stream is doing. Every change rewrites the whole file atomically, and while the
// camera is in use a heartbeat rewrites it every second. Every operation but
// currentStreamingClients returns at once and runs later on the store's queue, in call order.
class PallavornActivityStore {
public:
    using StreamingClientsProvider = std::function<std::vector<PallavornStreamingClient>()>;

    // The process-wide store, made on first use.
    static PallavornActivityStore& shared();

    PallavornActivityStore();
    ~PallavornActivityStore();
    PallavornActivityStore(const PallavornActivityStore&) = delete;
    PallavornActivityStore& operator=(const PallavornActivityStore&) = delete;

    // The camera is in use by this many stream starts (at least 1 is written).
    void markActive(int clientCount);
    // Nobody streams any more.
    void markInactive();
    // The frame source's status word ("starting", "live", "no-camera", ...), or none.
    void setStreamStatus(std::optional<std::string> status);
    // Asks the device who streams; called on the store's queue, so it must not call the store.
    void setStreamingClientsProvider(StreamingClientsProvider provider);
    // The provider's answer (none without one). Blocks; never call it from the store's queue.
    std::vector<PallavornStreamingClient> currentStreamingClients();

    // "Library/Application Support/Glimsora/activity.json" in the shared container.
    static std::filesystem::path activityURL();

private:
    void write(bool active, int clientCount);
    void startHeartbeat();

    // Touched only on queue_.
    std::unique_ptr<foundation::RepeatingTimer> heartbeat_;
    int activeClientCount_ = 0;
    std::optional<std::string> streamStatus_;
    StreamingClientsProvider streamingClientsProvider_;
    // A full disk fails every write, once a second and at every start and stop: one spell of the
    // log (ended by 10 quiet seconds), not a line each.
    foundation::LogSpell writeFailures_;
    // Last, so that it goes first and no work of it outlives the fields.
    foundation::SerialQueue queue_{"Pallavorn.CameraExtension.Activity"};
};

} // namespace pallavorn
