#pragma once

#include "PallavornCore/Telemetry/RuntimeInfo.hpp"
#include "PallavornCore/Telemetry/StateConfirmation.hpp"
#include "PallavornCore/Telemetry/TelemetryEvent.hpp"
#include "PallavornCore/Telemetry/TelemetryUploader.hpp"
#include "Platform/Workspace/RunningApplications.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace pallavorn {

// A process streaming from the virtual camera, as the camera daemon knows it.
struct TelemetryStreamingClient {
    std::optional<std::string> signingIdentifier;  // the executable's name
    std::int64_t processIdentifier = 0;
};

// The camera daemon's usage telemetry: reports each state of the published video (how frames are
// produced, size and rate, effect strengths, consuming application) once it has held for 15
// frames, queues the events on disk and uploads them in batches. The public operations copy their
// arguments and return at once; the work runs in call order on the client's own queue.
class PallavornTelemetryClient {
public:
    struct Configuration {
        telemetry::TelemetryFolder folder = telemetry::telemetryFolder();
        telemetry::Now now = telemetry::systemNow();
        telemetry::Jitter jitter = telemetry::randomJitter();
        net::URLSessionConfiguration session = telemetry::telemetrySessionConfiguration();
        // The processes streaming now, first the one to report (none: no consumer is known).
        std::function<std::vector<TelemetryStreamingClient>()> streamingClients;
        std::function<std::optional<workspace::RunningApplication>(std::int64_t)> runningApplication =
            workspace::runningApplication;
        telemetry::RuntimeInfo runtime = telemetry::RuntimeInfo::current("linux-camera-daemon");
    };

    PallavornTelemetryClient(foundation::URL endpoint, Configuration configuration);
    ~PallavornTelemetryClient();
    PallavornTelemetryClient(const PallavornTelemetryClient&) = delete;
    PallavornTelemetryClient& operator=(const PallavornTelemetryClient&) = delete;

    // A new streaming session; also offers events left from earlier ones for upload.
    void startSession();
    // Forgets the state being confirmed.
    void endSession();
    // One frame sent on the stream: its effect values, the output's size and rate, the configured
    // camera (if any) and how the frame was produced.
    void recordPublishedFrame(const telemetry::TelemetryFilterValues& filter, int outputWidth, int outputHeight,
                              double framesPerSecond, std::optional<std::string> cameraID,
                              PallavornTelemetryOutput outputKind);

    // Stops for good: work not yet run is skipped, uploads are cancelled and later calls are
    // ignored. Returns once the work running now has ended. For a client that lives until the
    // process exits, before the libraries it uses are torn down.
    void close();

    // Returns once the work queued so far has run and no upload is in flight (or `timeout`
    // passed); false on time-out. For orderly shutdown and tests.
    bool waitUntilIdle(std::chrono::milliseconds timeout);

private:
    struct ConsumerFields {
        std::string name;
        std::optional<std::string> raw;
        std::optional<std::string> bundleHash;
    };

    ConsumerFields consumerFields() const;
    nlohmann::json prepareEvent(const nlohmann::json& settings, const ConsumerFields& consumer, int outputWidth,
                                int outputHeight, double framesPerSecond, const std::optional<std::string>& cameraID,
                                PallavornTelemetryOutput outputKind, const std::string& stateID,
                                const std::optional<std::string>& previousStateID) const;

    foundation::URL endpoint_;
    Configuration configuration_;
    std::unique_ptr<foundation::SerialQueue> queue_;
    telemetry::TelemetryStore store_;
    telemetry::StateConfirmation confirmation_;
    std::unique_ptr<telemetry::TelemetryUploader> uploader_;
    std::atomic<bool> closed_{false};
};

} // namespace pallavorn
