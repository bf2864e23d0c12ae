#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"

#include "Glimsora/AppCore/Settings/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace glimsora {

namespace {

using Json = nlohmann::json;

// The member `key` of `object`, or null when the object lacks it.
const Json* member(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const Json& objectOrEmpty(const Json* value) {
    static const Json empty = Json::object();
    return value != nullptr && value->is_object() ? *value : empty;
}

// A boolean as itself, a number as "not zero"; anything else (strings included) is the fallback.
bool readBool(const Json* value, bool fallback) {
    if (value == nullptr) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    return fallback;
}

// A number (or a boolean as 1 or 0) as a finite 32-bit float; nothing for anything else and for
// magnitudes a float cannot hold.
std::optional<float> readFiniteFloat(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1.0f : 0.0f;
    if (!value->is_number()) return std::nullopt;
    const double number = value->get<double>();
    // Converting a double beyond the float range is undefined; such a value counts as infinite.
    if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) return std::nullopt;
    return static_cast<float>(number);
}

float readClamped(const Json* value, float maximum, float fallback) {
    const auto number = readFiniteFloat(value);
    return number ? std::clamp(*number, 0.0f, maximum) : fallback;
}

float readUnit(const Json* value, float fallback) {
    return readClamped(value, 1.0f, fallback);
}

std::optional<std::string> readString(const Json* value, bool emptyIsNil) {
    if (value == nullptr || !value->is_string()) return std::nullopt;
    auto text = value->get<std::string>();
    if (emptyIsNil && isBlank(text)) return std::nullopt;
    return text;
}

template <typename Enum>
Enum readEnum(const Json* value, Enum fallback) {
    if (value == nullptr || !value->is_string()) return fallback;
    return fromRawValue<Enum>(value->get_ref<const std::string&>()).value_or(fallback);
}

// "quality" when it is a string; otherwise inferred from the keys of older files.
QualityPresetId readQuality(const Json& filter) {
    const Json* quality = member(filter, "quality");
    if (quality != nullptr && quality->is_string()) {
        return readEnum(quality, QualityPresetId::none);
    }
    const auto sharpen = readFiniteFloat(member(filter, "sharpen"));
    const bool sharpened = sharpen && *sharpen > 0;
    const bool denoise = readBool(member(filter, "denoiseEnabled"), false);
    const bool enhance = readBool(member(filter, "enhanceEnabled"), false);
    return sharpened || denoise || enhance ? QualityPresetId::balanced : QualityPresetId::none;
}

} // namespace

VcamControlSettings SettingsSanitizer::sanitizeJSONObject(const nlohmann::json& value,
                                                          const std::optional<std::string>& updatedAt) {
    const Json& root = objectOrEmpty(&value);
    const Json& source = objectOrEmpty(member(root, "source"));
    const Json& filter = objectOrEmpty(member(root, "filter"));
    const FilterSettings defaults;

    VcamControlSettings settings;
    settings.filter.enabled = readBool(member(filter, "enabled"), true);
    settings.lookPreset = readEnum(member(root, "lookPreset"), LookPresetId::polished);
    // A disabled filter never keeps a look, and the look "none" always means a disabled filter.
    if (!settings.filter.enabled || settings.lookPreset == LookPresetId::none) {
        settings.filter.enabled = false;
        settings.lookPreset = LookPresetId::none;
    }
    settings.source.cameraId = readString(member(source, "cameraId"), true);
    settings.filter.clearSkin = readUnit(member(filter, "clearSkin"), defaults.clearSkin);
    settings.filter.eyeBags = readUnit(member(filter, "eyeBags"), defaults.eyeBags);
    settings.filter.wrinkles = readUnit(member(filter, "wrinkles"), defaults.wrinkles);
    settings.filter.teeth = readUnit(member(filter, "teeth"), defaults.teeth);
    settings.filter.eyeWhite = readUnit(member(filter, "eyeWhite"), defaults.eyeWhite);
    settings.filter.eyeSharp = readUnit(member(filter, "eyeSharp"), defaults.eyeSharp);
    settings.filter.gain = readClamped(member(filter, "gain"), 2.0f, defaults.gain);
    settings.filter.maskBypass = readBool(member(filter, "maskBypass"), false);
    const Json* debugMode = member(filter, "debugMode");
    settings.filter.debugMode = debugMode != nullptr && *debugMode == "montage" ? VcamRetouchDebugMode::montage
                                                                                : VcamRetouchDebugMode::off;
    settings.filter.quality = readQuality(filter);
    settings.filter.tone = readEnum(member(filter, "tone"), ToneId::natural);
    settings.filter.perspectiveStrength =
        readUnit(member(filter, "perspectiveStrength"), defaults.perspectiveStrength);
    settings.updatedAt = readString(member(root, "updatedAt"), false);
    if (!settings.updatedAt) {
        settings.updatedAt = updatedAt;
    }
    return settings;
}

} // namespace glimsora
