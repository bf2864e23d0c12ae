/*
 * Turns the raw values of a published frame into telemetry text and fields. The output kind maps
 * to a state and a reason. Effect strengths become whole percentages, a list of active effects, a
 * settings hash and coarse buckets. Frame size and rate become one size text, and the consuming
 * application's names reduce to a short consumer kind. The client joins keyToken(),
 * settingsStateKey() and outputSizeText() into its state key and copies settingsFields(),
 * addCameraFields() and the texts into each event, so any change here changes both when states are
 * considered equal and what is sent.
 */
#include "PallavornCore/Telemetry/TelemetryEvent.hpp"

#include "Platform/Foundation/AsciiText.hpp"
#include "Platform/Foundation/SHA256.hpp"

#include <charconv>
#include <cmath>

namespace pallavorn {

namespace {

struct OutputTexts {
    const char* state;
    const char* reason;
};

// A value outside the listed enumerators falls back to the process-error texts.
OutputTexts texts(PallavornTelemetryOutput output) {
    switch (output) {
    case PallavornTelemetryOutput::retouched: return {"retouched", "none"};
    case PallavornTelemetryOutput::passthroughNoFace: return {"passthrough", "no_face"};
    case PallavornTelemetryOutput::passthroughBypass: return {"passthrough", "bypass"};
    case PallavornTelemetryOutput::passthroughZeroStrength: return {"passthrough", "zero_strength"};
    case PallavornTelemetryOutput::statusCard: return {"status_card", "status_card"};
    case PallavornTelemetryOutput::passthroughProcessError: return {"passthrough", "model_error"};
    }
    return {"passthrough", "model_error"};
}

} // namespace

std::string keyToken(PallavornTelemetryOutput output) {
    return std::string(texts(output).state) + ":" + texts(output).reason;
}

std::string stateText(PallavornTelemetryOutput output) { return texts(output).state; }

std::string reasonText(PallavornTelemetryOutput output) { return texts(output).reason; }

namespace telemetry {

namespace {

constexpr float effectThreshold = 0.01f;

// The texts that name a known consumer, first match wins.
constexpr std::pair<std::string_view, std::string_view> consumerNames[] = {
    {"zoom", "zoom"},     {"teams", "teams"},     {"chrome", "browser"}, {"safari", "browser"},
    {"firefox", "browser"}, {"edge", "browser"},  {"brave", "browser"},  {"obs", "obs"},
    {"facetime", "facetime"}, {"slack", "slack"}, {"discord", "discord"},
};

} // namespace

int percentValue(float strength) {
    // The negated comparison also maps NaN to 0. For example, 0.125 becomes 13 and 1.7 becomes
    // 100.
    if (!(strength > 0)) return 0;
    return static_cast<int>(std::round(std::min(strength, 1.0f) * 100.0f));
}

std::vector<std::string> activeEffects(bool enabled, float clearSkin, float eyeBags, float wrinkles, float teeth,
                                       float eyeWhite, float eyeSharp) {
    std::vector<std::string> effects;
    if (!enabled) return effects;
    // Three sliders share the single "skin" effect.
    if (clearSkin > effectThreshold || eyeBags > effectThreshold || wrinkles > effectThreshold) effects.push_back("skin");
    if (teeth > effectThreshold) effects.push_back("teeth");
    if (eyeWhite > effectThreshold || eyeSharp > effectThreshold) effects.push_back("eyes");
    return effects;
}

nlohmann::json settingsFields(const TelemetryFilterValues& values) {
    const auto effects = activeEffects(values.enabled, values.clearSkin, values.eyeBags, values.wrinkles,
                                       values.teeth, values.eyeWhite, values.eyeSharp);
    const int clearSkin = percentValue(values.clearSkin);
    const int eyeBags = percentValue(values.eyeBags);
    const int wrinkles = percentValue(values.wrinkles);
    const int teeth = percentValue(values.teeth);
    const int eyeWhite = percentValue(values.eyeWhite);
    const int eyeSharp = percentValue(values.eyeSharp);
    const int sharpen = percentValue(values.sharpen);
    // The fingerprint uses the rounded percentages and the raw tone. Strengths that round to the
    // same percent give the same settings_hash.
    const std::string fingerprint =
        std::string("enabled=") + (values.enabled ? "true" : "false") + "|clearSkin=" + std::to_string(clearSkin) +
        "|eyeBags=" + std::to_string(eyeBags) + "|wrinkles=" + std::to_string(wrinkles) +
        "|teeth=" + std::to_string(teeth) + "|eyeWhite=" + std::to_string(eyeWhite) +
        "|eyeSharp=" + std::to_string(eyeSharp) + "|sharpen=" + std::to_string(sharpen) +
        "|tone=" + std::to_string(values.toneRawValue);
    return {
        {"settings_hash", foundation::sha256Hex(fingerprint)},
        {"effect_enabled", values.enabled && !effects.empty()},
        {"active_effects", effects},
        {"clear_skin_value", clearSkin},
        {"eye_bags_value", eyeBags},
        {"wrinkles_value", wrinkles},
        {"teeth_value", teeth},
        {"eye_white_value", eyeWhite},
        {"eye_sharp_value", eyeSharp},
        {"sharpen_value", sharpen},
        {"perspective_value", 0},
        {"tone_id", values.toneRawValue},
    };
}

// Only integers are bucketed, so a float such as 33.0 gives "unknown". For example, 33 is "low"
// and 34 is "medium".
std::string valueBucket(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number_integer()) return "unknown";
    const auto v = value->get<long long>();
    if (v < 2) return "off";
    if (v < 34) return "low";
    if (v < 67) return "medium";
    return "high";
}

std::string settingsStateKey(const nlohmann::json& fields) {
    std::string key;
    // The order is fixed and differs from the event's field order. A missing field contributes
    // "unknown", so a key always has five parts.
    for (const char* name : {"clear_skin_value", "teeth_value", "eye_white_value", "eye_bags_value", "wrinkles_value"}) {
        const auto found = fields.find(name);
        if (!key.empty()) key += ":";
        key += valueBucket(found == fields.end() ? nullptr : &*found);
    }
    return key;
}

std::string outputSizeText(int width, int height, double framesPerSecond) {
    std::string rate;
    // An integral rate gets ".0", so 30 becomes "30.0". Other rates use to_chars' shortest form,
    // so 29.97 stays "29.97".
    if (std::isfinite(framesPerSecond) && framesPerSecond == std::trunc(framesPerSecond)) {
        rate = std::to_string(static_cast<long long>(framesPerSecond)) + ".0";
    } else {
        char buffer[64];
        rate.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, framesPerSecond).ptr);
    }
    return std::to_string(width) + "x" + std::to_string(height) + "@" + rate;
}

std::optional<std::string> usefulIdentifier(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    const std::string trimmed(foundation::trimmed(*text));
    const std::string lower = foundation::asciiLowercased(trimmed);
    // The comparison ignores ASCII case and surrounding spaces, so "  Unknown " or a blank string
    // yields nothing.
    if (trimmed.empty() || lower == "unknown" || lower == "<unknown>" || lower == "null") return std::nullopt;
    return trimmed;
}

std::string normalizedConsumer(const std::vector<std::optional<std::string>>& parts) {
    std::string joined;
    for (const auto& part : parts) {
        const auto useful = usefulIdentifier(part);
        if (!useful) continue;
        if (!joined.empty()) joined += " ";
        joined += *useful;
    }
    // Useful parts are joined with spaces and lowercased before matching. No useful part, or no
    // matching entry, gives "vcam_unknown".
    if (joined.empty()) return "vcam_unknown";
    const std::string lower = foundation::asciiLowercased(joined);
    for (const auto& [text, name] : consumerNames) {
        if (lower.find(text) != std::string::npos) return std::string(name);
    }
    return "vcam_unknown";
}

void addCameraFields(nlohmann::json& event, const std::optional<std::string>& cameraID) {
    // Only the hash of the camera ID is added, never the ID itself.
    event["camera_kind"] = cameraID ? "external" : "unknown";
    if (cameraID) event["camera_id_hash"] = foundation::sha256Hex(*cameraID);
}

} // namespace telemetry
} // namespace pallavorn
