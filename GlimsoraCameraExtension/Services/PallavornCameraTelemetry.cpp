#include "GlimsoraCameraExtension/Services/PallavornCameraTelemetry.hpp"

#include "GlimsoraCameraExtension/Provider/PallavornCameraConstants.hpp"
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"
#include "PallavornCore/Services/LocalBackendConfig.hpp"
#include "Platform/Foundation/SHA256.hpp"

#include <cstdlib>

namespace pallavorn {

namespace {

PallavornTelemetryOutput telemetryOutput(PublishedFrameKind kind) {
    switch (kind) {
    case PublishedFrameKind::retouched: return PallavornTelemetryOutput::retouched;
    case PublishedFrameKind::passthroughNoFace: return PallavornTelemetryOutput::passthroughNoFace;
    case PublishedFrameKind::passthroughBypass: return PallavornTelemetryOutput::passthroughBypass;
    case PublishedFrameKind::passthroughZeroStrength: return PallavornTelemetryOutput::passthroughZeroStrength;
    case PublishedFrameKind::statusCard: return PallavornTelemetryOutput::statusCard;
    case PublishedFrameKind::passthroughProcessError: return PallavornTelemetryOutput::passthroughProcessError;
    }
    return PallavornTelemetryOutput::passthroughProcessError;
}

std::vector<TelemetryStreamingClient> streamingClients() {
    std::vector<TelemetryStreamingClient> clients;
    for (const auto& client : PallavornActivityStore::shared().currentStreamingClients()) {
        clients.push_back({client.signingID, client.pid});
    }
    return clients;
}

} // namespace

PallavornTelemetryClient& sharedTelemetryClient() {
    // Never destroyed: a frame source's queue can still report its last frame while the process
    // exits. It is closed at exit instead, before what it uses is torn down: exit handlers and
    // the destructors of function-local statics run in reverse order of registration, and
    // hashing once and asking for the activity store first register their clean-up before ours.
    static auto* const client = [] {
        PallavornTelemetryClient::Configuration configuration;
        configuration.streamingClients = streamingClients;
        auto* made = new PallavornTelemetryClient(
            configuredTelemetryBatchURL(PallavornCameraConstants::telemetryURL()), std::move(configuration));
        foundation::sha256Hex("");
        PallavornActivityStore::shared();
        std::atexit([] { sharedTelemetryClient().close(); });
        return made;
    }();
    return *client;
}

void recordPublishedFrame(const PallavornControlConfiguration& config, const PallavornOutputSelection& output,
                          PublishedFrameKind kind) {
    const auto& filter = config.filter;
    const telemetry::TelemetryFilterValues values{filter.enabled, filter.clearSkin, filter.eyeBags,
                                                  filter.wrinkles, filter.teeth,    filter.eyeWhite,
                                                  filter.eyeSharp, filter.sharpen,  rawValue(filter.tone)};
    sharedTelemetryClient().recordPublishedFrame(values, output.width, output.height, output.fps,
                                                 config.capture.cameraID, telemetryOutput(kind));
}

} // namespace pallavorn
