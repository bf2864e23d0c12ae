#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/Preview/PreviewTypes.hpp"
#include "PallavornCore/Telemetry/TelemetryEvent.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace glimsora {

// The preview's size and rate in its telemetry: always 1280 x 720 at 30 frames per second.
inline constexpr int previewTelemetryWidth = 1280;
inline constexpr int previewTelemetryHeight = 720;
inline constexpr int previewTelemetryFPS = 30;

// The same kind in the shared telemetry vocabulary, which gives its key token, state and reason.
pallavorn::PallavornTelemetryOutput sharedTelemetryOutput(PreviewTelemetryOutput output);

// The twelve settings keys of a preview event: the hash of the preview's fingerprint (which
// names the quality preset and the tone and carries the perspective strength), the switch, the
// active effects and the percent values.
nlohmann::json previewSettingsFields(const FilterSettings& filter, std::optional<float> perspectiveStrength);

// The preview's fingerprint, whose SHA-256 is "settings_hash".
std::string previewSettingsFingerprint(const FilterSettings& filter, std::optional<float> perspectiveStrength);

// The state key: output kind, strength buckets and the fixed size, e.g.
// "retouched:none|high:medium:low:low:medium|1280x720@30".
std::string previewStateKey(PreviewTelemetryOutput output, const nlohmann::json& settingsFields);

} // namespace glimsora
