#pragma once

#include "GlimsoraCameraExtension/FrameSource/PublishedFrameKind.hpp"
#include "GlimsoraCameraExtension/Provider/PallavornOutputSelection.hpp"
#include "GlimsoraCameraExtension/Services/PallavornControlConfiguration.hpp"
#include "PallavornCore/Telemetry/PallavornTelemetryClient.hpp"

namespace pallavorn {

// The daemon's one telemetry client, created on first use and never destroyed: it posts to the
// production endpoint (or the local back end configured for the app) and learns the consumers
// from the activity store.
PallavornTelemetryClient& sharedTelemetryClient();

// Hands one published frame to the shared client.
void recordPublishedFrame(const PallavornControlConfiguration& config, const PallavornOutputSelection& output,
                          PublishedFrameKind kind);

} // namespace pallavorn
