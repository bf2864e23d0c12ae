/*
 * Turns the bytes of a settings file into a PallavornControlConfiguration, starting from
 * defaultConfiguration and overwriting only the values it finds with the right JSON type. Parsing
 * runs without exceptions, so malformed text, a root that is not an object or a "filter" that is
 * not an object stops decoding and returns what has been set so far. Numbers go through
 * numberValue, which takes booleans as 1 or 0 and drops non-finite values; strengths are then
 * clamped to 0 to 1. The sharpen level comes from a named "quality" preset when one is present,
 * and otherwise from the older sharpen, denoise and enhance members.
 */
#include "GlimsoraCameraExtension/Services/PallavornControlConfiguration.hpp"

#include <algorithm>
#include <cmath>

namespace pallavorn {

namespace {

using nlohmann::json;

// Null when `key` is absent, so each caller tests one pointer rather than looking the key up
// twice.
const json* member(const json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A finite JSON number (a boolean counts as 1 or 0).
std::optional<double> numberValue(const json* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_boolean()) {
        return value->get<bool>() ? 1.0 : 0.0;
    }
    if (!value->is_number()) {
        return std::nullopt;
    }
    const double number = value->get<double>();
    // NaN and infinity are dropped here, so the clamp in strength only ever sees real numbers.
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// A strength from 0 to 1; anything that is not a finite number keeps `fallback`.
float strength(const json* value, float fallback) {
    const auto number = numberValue(value);
    // For example 1.7 becomes 1 and -0.2 becomes 0, while the string "0.5" keeps `fallback`
    // because numberValue rejects strings.
    return number ? static_cast<float>(std::clamp(*number, 0.0, 1.0)) : fallback;
}

float sharpenForQuality(const std::string& quality) {
    if (quality == "subtle") {
        return 0.3f;
    }
    if (quality == "balanced") {
        return 0.6f;
    }
    if (quality == "crisp") {
        return 1.0f;
    }
    // The comparison is exact, so "Crisp" or any unknown name gives 0, no sharpening.
    return 0.0f;
}

// Files older than the quality presets: any sharpening, denoising or enhancing reads as balanced.
float legacySharpen(const json& filter) {
    const auto amount = numberValue(member(filter, "sharpen"));
    const bool balanced = (amount && *amount > 0) ||
                          PallavornControlConfiguration::boolValue(member(filter, "denoiseEnabled"), false) ||
                          PallavornControlConfiguration::boolValue(member(filter, "enhanceEnabled"), false);
    // For example {"sharpen": 0.2} gives 0.6, while {"sharpen": 0} with neither flag set gives 0.
    return balanced ? 0.6f : 0.0f;
}

} // namespace

// Value-initialised, so it holds exactly the member defaults of the two structs.
const PallavornControlConfiguration PallavornControlConfiguration::defaultConfiguration{};

RetouchTone PallavornFilterConfiguration::toneFromString(const std::optional<std::string>& name) {
    if (!name) {
        return RetouchTone::natural;
    }
    // Compares against caseName of each tone in turn, so the accepted spelling is whatever
    // caseName returns.
    for (const RetouchTone tone : allRetouchTones) {
        if (*name == caseName(tone)) {
            return tone;
        }
    }
    return RetouchTone::natural;
}

bool PallavornControlConfiguration::boolValue(const json* value, bool fallback) {
    if (value == nullptr) {
        return fallback;
    }
    if (value->is_boolean()) {
        return value->get<bool>();
    }
    if (value->is_number()) {
        // Any non-zero number is true: 2 and -1 both give true, and only 0 gives false.
        return value->get<double>() != 0;
    }
    return fallback;
}

PallavornControlConfiguration PallavornControlConfiguration::decode(std::string_view data) {
    PallavornControlConfiguration configuration = defaultConfiguration;
    // The `false` argument turns exceptions off; bad input yields a discarded value, which fails
    // the is_object test below.
    const json root = json::parse(data, nullptr, false);
    if (!root.is_object()) {
        return configuration;
    }
    if (const json* source = member(root, "source"); source != nullptr && source->is_object()) {
        if (const json* cameraID = member(*source, "cameraId");
            cameraID != nullptr && cameraID->is_string() && !cameraID->get<std::string>().empty()) {
            configuration.capture.cameraID = cameraID->get<std::string>();
        }
    }
    const json* filter = member(root, "filter");
    if (filter == nullptr || !filter->is_object()) {
        // The source step has already run, so a camera choice still counts when the filter is
        // missing or is not an object.
        return configuration;
    }
    PallavornFilterConfiguration& values = configuration.filter;
    // An "enabled" that is absent, or neither a boolean nor a number, leaves the filter on.
    values.enabled = boolValue(member(*filter, "enabled"), true);
    values.clearSkin = strength(member(*filter, "clearSkin"), values.clearSkin);
    values.eyeBags = strength(member(*filter, "eyeBags"), values.eyeBags);
    values.wrinkles = strength(member(*filter, "wrinkles"), values.wrinkles);
    values.teeth = strength(member(*filter, "teeth"), values.teeth);
    values.eyeWhite = strength(member(*filter, "eyeWhite"), values.eyeWhite);
    values.eyeSharp = strength(member(*filter, "eyeSharp"), values.eyeSharp);
    values.perspectiveStrength = strength(member(*filter, "perspectiveStrength"), values.perspectiveStrength);
    if (const json* tone = member(*filter, "tone"); tone != nullptr && tone->is_string()) {
        values.tone = PallavornFilterConfiguration::toneFromString(tone->get<std::string>());
    }
    // A string "quality" of any value wins over the legacy members, so {"quality": "crisp",
    // "denoiseEnabled": true} gives 1.0; a quality that is not a string falls through to
    // legacySharpen.
    if (const json* quality = member(*filter, "quality"); quality != nullptr && quality->is_string()) {
        values.sharpen = sharpenForQuality(quality->get<std::string>());
    } else {
        values.sharpen = legacySharpen(*filter);
    }
    return configuration;
}

} // namespace pallavorn
