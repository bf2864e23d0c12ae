#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"

#include "Glimsora/AppCore/Settings/UnicodeText.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace glimsora {

namespace {

using Json = nlohmann::json;

// The member `key` of `object`, or null when the object lacks it.
const Json* member(const Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A boolean as itself, a number as "not zero"; nothing for anything else (strings included).
std::optional<bool> readBool(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    return std::nullopt;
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

// Reads the settings of one value by path ("filter.tone"), and notes those it read as they stand.
class SettingsReader {
public:
    SettingsReader(const Json& value, std::set<std::string>& readAsHeld)
        : root_(value.is_object() ? value : emptyObject()), readAsHeld_(readAsHeld) {}

    // The member at `path`; null when it is missing or its group is not an object.
    const Json* at(std::string_view path) const {
        const Json* holder = &root_;
        if (const std::size_t dot = path.find('.'); dot != std::string_view::npos) {
            holder = member(root_, path.substr(0, dot));
            if (holder == nullptr || !holder->is_object()) return nullptr;
            path.remove_prefix(dot + 1);
        }
        return member(*holder, path);
    }

    bool boolean(const char* path, bool fallback) { return noted(path, readBool(at(path))).value_or(fallback); }

    // A number clamped into [0, maximum]; one the clamp changed is not read as it stands.
    float number(const char* path, float maximum, float fallback) {
        const auto number = readFiniteFloat(at(path));
        if (!number) return fallback;
        const float clamped = std::clamp(*number, 0.0f, maximum);
        note(path, clamped == *number);
        return clamped;
    }

    // The case whose raw value the text at `path` is.
    template <typename Enum>
    Enum name(const char* path, Enum fallback) {
        const Json* value = at(path);
        const bool text = value != nullptr && value->is_string();
        return noted(path, text ? fromRawValue<Enum>(value->get_ref<const std::string&>()) : std::nullopt)
            .value_or(fallback);
    }

    // Text, or null for none; blank text is none too.
    std::optional<std::string> camera(const char* path) {
        const Json* value = at(path);
        note(path, value != nullptr && (value->is_null() || value->is_string()));
        if (value == nullptr || !value->is_string() || isBlank(value->get_ref<const std::string&>())) {
            return std::nullopt;
        }
        return value->get<std::string>();
    }

    void note(const char* path, bool readAsItStands) {
        if (readAsItStands) readAsHeld_.insert(path);
    }

private:
    static const Json& emptyObject() {
        static const Json empty = Json::object();
        return empty;
    }

    template <typename T>
    std::optional<T> noted(const char* path, std::optional<T> value) {
        note(path, value.has_value());
        return value;
    }

    const Json& root_;
    std::set<std::string>& readAsHeld_;
};

// "quality" when it is a string; otherwise inferred from the keys of older files.
QualityPresetId readQuality(SettingsReader& read) {
    const Json* quality = read.at("filter.quality");
    if (quality != nullptr && quality->is_string()) {
        return read.name("filter.quality", QualityPresetId::none);
    }
    const auto sharpen = readFiniteFloat(read.at("filter.sharpen"));
    const bool sharpened = sharpen && *sharpen > 0;
    const bool denoise = readBool(read.at("filter.denoiseEnabled")).value_or(false);
    const bool enhance = readBool(read.at("filter.enhanceEnabled")).value_or(false);
    return sharpened || denoise || enhance ? QualityPresetId::balanced : QualityPresetId::none;
}

} // namespace

VcamControlSettings SettingsSanitizer::sanitizeJSONObject(const nlohmann::json& value,
                                                          const std::optional<std::string>& updatedAt) {
    return sanitizeNotingReadable(value, updatedAt).settings;
}

SanitizedSettings SettingsSanitizer::sanitizeNotingReadable(const nlohmann::json& value,
                                                            const std::optional<std::string>& updatedAt) {
    SanitizedSettings result;
    SettingsReader read(value, result.readAsHeld);
    VcamControlSettings& settings = result.settings;
    const FilterSettings defaults;

    // Whatever version wrote the value, the record is of this one: older keys are translated.
    const Json* schemaVersion = read.at("schemaVersion");
    read.note("schemaVersion", schemaVersion != nullptr && schemaVersion->is_number_integer());
    settings.filter.enabled = read.boolean("filter.enabled", true);
    settings.lookPreset = read.name("lookPreset", LookPresetId::polished);
    // A disabled filter never keeps a look, and the look "none" always means a disabled filter.
    if (!settings.filter.enabled || settings.lookPreset == LookPresetId::none) {
        settings.filter.enabled = false;
        settings.lookPreset = LookPresetId::none;
    }
    settings.source.cameraId = read.camera("source.cameraId");
    settings.filter.clearSkin = read.number("filter.clearSkin", 1.0f, defaults.clearSkin);
    settings.filter.eyeBags = read.number("filter.eyeBags", 1.0f, defaults.eyeBags);
    settings.filter.wrinkles = read.number("filter.wrinkles", 1.0f, defaults.wrinkles);
    settings.filter.teeth = read.number("filter.teeth", 1.0f, defaults.teeth);
    settings.filter.eyeWhite = read.number("filter.eyeWhite", 1.0f, defaults.eyeWhite);
    settings.filter.eyeSharp = read.number("filter.eyeSharp", 1.0f, defaults.eyeSharp);
    settings.filter.gain = read.number("filter.gain", 2.0f, defaults.gain);
    settings.filter.maskBypass = read.boolean("filter.maskBypass", false);
    settings.filter.debugMode = read.name("filter.debugMode", VcamRetouchDebugMode::off);
    settings.filter.quality = readQuality(read);
    settings.filter.tone = read.name("filter.tone", ToneId::natural);
    settings.filter.perspectiveStrength =
        read.number("filter.perspectiveStrength", 1.0f, defaults.perspectiveStrength);
    const Json* savedAt = read.at("updatedAt");
    settings.updatedAt = savedAt != nullptr && savedAt->is_string() ? savedAt->get<std::string>() : updatedAt;
    return result;
}

} // namespace glimsora
