/*
 * Turns the preview's filter settings and output kind into telemetry fields. These are a
 * fingerprint string whose SHA-256 becomes settings_hash, the settings keys of each event, and the
 * state key by which the confirmation tells states apart.
 */
#include "Glimsora/Preview/PreviewTelemetryFields.hpp"

#include "Platform/Foundation/SHA256.hpp"

namespace glimsora {

using pallavorn::PallavornTelemetryOutput;
namespace telemetry = pallavorn::telemetry;

// One case per preview kind; a value outside the enumeration falls back to the process error.
PallavornTelemetryOutput sharedTelemetryOutput(PreviewTelemetryOutput output) {
    switch (output) {
    case PreviewTelemetryOutput::retouched: return PallavornTelemetryOutput::retouched;
    case PreviewTelemetryOutput::passthroughNoFace: return PallavornTelemetryOutput::passthroughNoFace;
    case PreviewTelemetryOutput::passthroughBypass: return PallavornTelemetryOutput::passthroughBypass;
    case PreviewTelemetryOutput::passthroughZeroStrength: return PallavornTelemetryOutput::passthroughZeroStrength;
    case PreviewTelemetryOutput::passthroughProcessError: return PallavornTelemetryOutput::passthroughProcessError;
    }
    return PallavornTelemetryOutput::passthroughProcessError;
}

// Joins each setting as name=value with '|'. Strengths appear as percent values and the quality
// and tone by their raw names. A missing perspective strength hashes the same as 0.
std::string previewSettingsFingerprint(const FilterSettings& filter, std::optional<float> perspectiveStrength) {
    auto percent = [](float strength) { return std::to_string(telemetry::percentValue(strength)); };
    return std::string("enabled=") + (filter.enabled ? "true" : "false") + "|clearSkin=" + percent(filter.clearSkin) +
           "|eyeBags=" + percent(filter.eyeBags) + "|wrinkles=" + percent(filter.wrinkles) +
           "|teeth=" + percent(filter.teeth) + "|eyeWhite=" + percent(filter.eyeWhite) +
           "|eyeSharp=" + percent(filter.eyeSharp) + "|quality=" + std::string(rawValue(filter.quality)) +
           "|tone=" + std::string(rawValue(filter.tone)) + "|perspective=" + percent(perspectiveStrength.value_or(0));
}

// effect_enabled is true only when the filter is on and at least one effect is active.
// sharpen_value is derived from the quality preset.
nlohmann::json previewSettingsFields(const FilterSettings& filter, std::optional<float> perspectiveStrength) {
    const auto effects = telemetry::activeEffects(filter.enabled, filter.clearSkin, filter.eyeBags, filter.wrinkles,
                                                  filter.teeth, filter.eyeWhite, filter.eyeSharp);
    return {
        {"settings_hash", foundation::sha256Hex(previewSettingsFingerprint(filter, perspectiveStrength))},
        {"effect_enabled", filter.enabled && !effects.empty()},
        {"active_effects", effects},
        {"clear_skin_value", telemetry::percentValue(filter.clearSkin)},
        {"eye_bags_value", telemetry::percentValue(filter.eyeBags)},
        {"wrinkles_value", telemetry::percentValue(filter.wrinkles)},
        {"teeth_value", telemetry::percentValue(filter.teeth)},
        {"eye_white_value", telemetry::percentValue(filter.eyeWhite)},
        {"eye_sharp_value", telemetry::percentValue(filter.eyeSharp)},
        {"sharpen_value", telemetry::percentValue(sharpenAmount(filter.quality))},
        {"perspective_value", telemetry::percentValue(perspectiveStrength.value_or(0))},
        {"tone_id", int(filter.tone)},
    };
}

std::string previewStateKey(PreviewTelemetryOutput output, const nlohmann::json& settingsFields) {
    // Joins the shared key token, the settings' state key and the fixed size and rate, so every
    // key ends in 1280x720@30.
    return pallavorn::keyToken(sharedTelemetryOutput(output)) + "|" + telemetry::settingsStateKey(settingsFields) +
           "|" + std::to_string(previewTelemetryWidth) + "x" + std::to_string(previewTelemetryHeight) + "@" +
           std::to_string(previewTelemetryFPS);
}

} // namespace glimsora
