#pragma once

#include "PallavornCore/Telemetry/TelemetryBackoff.hpp"
#include "PallavornCore/Telemetry/TelemetryEventQueue.hpp"
#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Net/URLSession.hpp"

#include <memory>

namespace pallavorn::telemetry {

// The request and resource time-outs of a telemetry session.
net::URLSessionConfiguration telemetrySessionConfiguration();

// Delivers the persistent event queue to the telemetry endpoint in batches, steered by the
// server's policy and back-off. Every member runs on `queue` (the owning client's); network
// completions hop back onto it. Uploads start only when triggered (flushIfAllowed).
class TelemetryUploader {
public:
    static constexpr size_t maxBatchEvents = 20;

    TelemetryUploader(const TelemetryStore& store, foundation::SerialQueue& queue, foundation::URL endpoint,
                      net::URLSessionConfiguration session, Jitter jitter);

    void appendEvent(const nlohmann::json& event);
    // Sends the oldest batch unless an upload runs, a back-off or the policy's pacing holds it
    // back, the queue is empty, or there is no token for an endpoint that needs one.
    void flushIfAllowed();
    bool uploadInFlight() const { return uploadInFlight_; }

    // Drops the session: running uploads end without completion and nothing more is posted.
    void cancelUploads();

private:
    void complete(const net::DataTaskResult& result, size_t batchSize);

    const TelemetryStore& store_;
    foundation::SerialQueue& queue_;
    foundation::URL endpoint_;
    Jitter jitter_;
    TelemetryEventQueue events_;
    std::unique_ptr<net::URLSession> session_;
    bool uploadInFlight_ = false;
};

} // namespace pallavorn::telemetry
