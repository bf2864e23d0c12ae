#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pallavorn {

// How a published frame was produced.
enum class PallavornTelemetryOutput {
    retouched,
    passthroughNoFace,
    passthroughBypass,
    passthroughZeroStrength,
    statusCard,
    passthroughProcessError,
};

inline constexpr std::array allPallavornTelemetryOutputs = {
    PallavornTelemetryOutput::retouched,         PallavornTelemetryOutput::passthroughNoFace,
    PallavornTelemetryOutput::passthroughBypass, PallavornTelemetryOutput::passthroughZeroStrength,
    PallavornTelemetryOutput::statusCard,        PallavornTelemetryOutput::passthroughProcessError,
};

// "retouched:none", "passthrough:no_face"...: the event's "state", a colon, its "reason".
std::string keyToken(PallavornTelemetryOutput output);
std::string stateText(PallavornTelemetryOutput output);
std::string reasonText(PallavornTelemetryOutput output);

namespace telemetry {

inline constexpr const char* eventName = "camera_state_confirmed";

// The effect values a state event reports, as the camera daemon reads them from the settings
// file.
struct TelemetryFilterValues {
    bool enabled = true;
    float clearSkin = 0;
    float eyeBags = 0;
    float wrinkles = 0;
    float teeth = 0;
    float eyeWhite = 0;
    float eyeSharp = 0;
    float sharpen = 0;
    int toneRawValue = 0;

    friend bool operator==(const TelemetryFilterValues&, const TelemetryFilterValues&) = default;
};

// 0 at or below 0, else min(s, 1) x 100 rounded half away from zero (single precision).
int percentValue(float strength);

// "skin", "teeth", "eyes" for the effects above 0.01; none while `enabled` is false.
std::vector<std::string> activeEffects(bool enabled, float clearSkin, float eyeBags, float wrinkles, float teeth,
                                       float eyeWhite, float eyeSharp);

// The twelve settings keys of a camera daemon event, with "settings_hash" over the fingerprint
// "enabled=..|clearSkin=..|eyeBags=..|wrinkles=..|teeth=..|eyeWhite=..|eyeSharp=..|sharpen=..|tone=..".
nlohmann::json settingsFields(const TelemetryFilterValues& values);

// "off" below 2, "low" below 34, "medium" below 67, else "high"; "unknown" when not an integer.
std::string valueBucket(const nlohmann::json* value);

// The buckets of clear skin, teeth, eye white, eye bags and wrinkles, joined with ":".
std::string settingsStateKey(const nlohmann::json& fields);

// "1920x1080@30.0": the rate always with a decimal.
std::string outputSizeText(int width, int height, double framesPerSecond);

// "camera_kind" ("external" with an identifier, "unknown" without) and "camera_id_hash" (the
// identifier's SHA-256, only with one).
void addCameraFields(nlohmann::json& event, const std::optional<std::string>& cameraID);

// A name worth reporting: trimmed, and nothing when empty or "unknown", "<unknown>", "null".
std::optional<std::string> usefulIdentifier(const std::optional<std::string>& text);

// The consumer's kind ("zoom", "teams", "browser", "obs", ...; "vcam_unknown") from its names.
std::string normalizedConsumer(const std::vector<std::optional<std::string>>& parts);

} // namespace telemetry
} // namespace pallavorn
