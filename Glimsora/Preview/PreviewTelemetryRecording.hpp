/*
 * Abstract interface through which the preview engine reports to telemetry, so the engine depends
 * on it rather than on PreviewTelemetryClient, which implements each call by queueing it.
 */
#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"

#include <optional>
#include <string>

namespace glimsora {

// What the preview engine reports to its telemetry. Every call returns at once.
class PreviewTelemetryRecording {
public:
    virtual ~PreviewTelemetryRecording() = default;

    virtual void startSession() = 0;
    virtual void endSession() = 0;
    virtual void recordProcessedFrame(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                                      PreviewTelemetryOutput outputKind, std::optional<float> perspectiveStrength) = 0;
    virtual void recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                                  std::optional<float> perspectiveStrength) = 0;
};

} // namespace glimsora
