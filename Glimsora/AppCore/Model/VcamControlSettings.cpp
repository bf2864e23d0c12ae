/*
 * Turns the settings record into the library's per-frame RetouchSettings and codes it to and from
 * JSON. Writing builds nested objects member by member and sends each float through jsonNumber, so
 * a non-finite value throws EncodingError naming its key. Reading checks that each level is an
 * object, then pulls every member with the strict require readers, which throw DecodingError.
 */
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include "Glimsora/AppCore/Model/JSONCoding.hpp"

namespace glimsora {

namespace {

// Maps case by case, so the result does not depend on ToneId and RetouchTone sharing underlying
// values. The final return only catches a value outside the declared cases.
pallavorn::RetouchTone retouchTone(ToneId tone) {
    switch (tone) {
    case ToneId::natural: return pallavorn::RetouchTone::natural;
    case ToneId::warm: return pallavorn::RetouchTone::warm;
    case ToneId::soft: return pallavorn::RetouchTone::soft;
    case ToneId::studio: return pallavorn::RetouchTone::studio;
    case ToneId::window: return pallavorn::RetouchTone::window;
    case ToneId::presenting: return pallavorn::RetouchTone::presenting;
    }
    return pallavorn::RetouchTone::natural;
}

} // namespace

float sharpenAmount(QualityPresetId quality) {
    switch (quality) {
    case QualityPresetId::none: return 0.0f;
    case QualityPresetId::subtle: return 0.3f;
    case QualityPresetId::balanced: return 0.6f;
    case QualityPresetId::crisp: return 1.0f;
    }
    return 0.0f;
}

// Copies strengths, gain and perspective without clamping, so a clearSkin of 1.7 passes through.
// It turns enabled into its inverse, bypass, so a disabled filter still carries its strengths.
pallavorn::RetouchSettings FilterSettings::nativeSettings() const {
    return pallavorn::RetouchSettings{
        .clearSkin = clearSkin,
        .eyeBags = eyeBags,
        .wrinkles = wrinkles,
        .teeth = teeth,
        .eyeWhite = eyeWhite,
        .eyeSharp = eyeSharp,
        .gain = gain,
        .sharpen = sharpenAmount(quality),
        .tone = retouchTone(tone),
        .perspectiveStrength = perspectiveStrength,
        // Zero selects the library's built-in field of view.
        .perspectiveFOVDegrees = 0.0f,
        .maskBypass = maskBypass,
        .bypass = !enabled,
        .debugMode = debugMode == VcamRetouchDebugMode::montage ? pallavorn::RetouchDebugMode::montage
                                                                : pallavorn::RetouchDebugMode::off,
    };
}

const VcamControlSettings& VcamControlSettings::defaults() {
    // Built once from the member initialisers: schema version 2, the Polished look, and filter
    // values matching the Polished row.
    static const VcamControlSettings value{};
    return value;
}

// Leaves the look, camera, strengths, quality, tone, perspective and updatedAt untouched.
void VcamControlSettings::forceFixedValues() {
    schemaVersion = currentSchemaVersion;
    filter.gain = 1.0f;
    filter.maskBypass = false;
    filter.debugMode = VcamRetouchDebugMode::off;
}

nlohmann::json toJSON(const SourceSettings& source) {
    nlohmann::json json = nlohmann::json::object();
    // With no camera the result is an empty object, so "source" is always written and the strict
    // reader, which requires it as an object, accepts it.
    if (source.cameraId) {
        json["cameraId"] = *source.cameraId;
    }
    return json;
}

nlohmann::json toJSON(const FilterSettings& filter) {
    // Writes all thirteen members, the same set filterSettingsFromJSON requires; enumerations go
    // out as their raw values.
    return {
        {"enabled", filter.enabled},
        {"clearSkin", jsonNumber(filter.clearSkin, "clearSkin")},
        {"eyeBags", jsonNumber(filter.eyeBags, "eyeBags")},
        {"wrinkles", jsonNumber(filter.wrinkles, "wrinkles")},
        {"teeth", jsonNumber(filter.teeth, "teeth")},
        {"eyeWhite", jsonNumber(filter.eyeWhite, "eyeWhite")},
        {"eyeSharp", jsonNumber(filter.eyeSharp, "eyeSharp")},
        {"gain", jsonNumber(filter.gain, "gain")},
        {"maskBypass", filter.maskBypass},
        {"debugMode", rawValue(filter.debugMode)},
        {"quality", rawValue(filter.quality)},
        {"tone", rawValue(filter.tone)},
        {"perspectiveStrength", jsonNumber(filter.perspectiveStrength, "perspectiveStrength")},
    };
}

nlohmann::json toJSON(const VcamControlSettings& settings) {
    nlohmann::json json = {
        {"schemaVersion", settings.schemaVersion},
        {"source", toJSON(settings.source)},
        {"lookPreset", rawValue(settings.lookPreset)},
        {"filter", toJSON(settings.filter)},
    };
    // An absent time writes no key rather than null, since optionalString refuses a member that is
    // present but not a string.
    if (settings.updatedAt) {
        json["updatedAt"] = *settings.updatedAt;
    }
    return json;
}

SourceSettings sourceSettingsFromJSON(const nlohmann::json& json) {
    // Checked here as well as by requireObject in the caller, so a direct call on a non-object
    // also throws DecodingError.
    requireObjectValue(json, "The source settings");
    return SourceSettings{.cameraId = optionalString(json, "cameraId")};
}

FilterSettings filterSettingsFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "The filter settings");
    // Designated initialisers are evaluated in order, so members are read top to bottom and the
    // first missing or mistyped one decides the error message.
    return FilterSettings{
        .enabled = requireBool(json, "enabled"),
        .clearSkin = requireFloat(json, "clearSkin"),
        .eyeBags = requireFloat(json, "eyeBags"),
        .wrinkles = requireFloat(json, "wrinkles"),
        .teeth = requireFloat(json, "teeth"),
        .eyeWhite = requireFloat(json, "eyeWhite"),
        .eyeSharp = requireFloat(json, "eyeSharp"),
        .gain = requireFloat(json, "gain"),
        .maskBypass = requireBool(json, "maskBypass"),
        .debugMode = requireRawValue<VcamRetouchDebugMode>(json, "debugMode"),
        .quality = requireRawValue<QualityPresetId>(json, "quality"),
        .tone = requireRawValue<ToneId>(json, "tone"),
        .perspectiveStrength = requireFloat(json, "perspectiveStrength"),
    };
}

VcamControlSettings vcamControlSettingsFromJSON(const nlohmann::json& json) {
    requireObjectValue(json, "The settings");
    // Any in-range schemaVersion is taken as it is; only forceFixedValues sets it to
    // currentSchemaVersion.
    return VcamControlSettings{
        .schemaVersion = requireInt64(json, "schemaVersion"),
        .source = sourceSettingsFromJSON(requireObject(json, "source")),
        .lookPreset = requireRawValue<LookPresetId>(json, "lookPreset"),
        .filter = filterSettingsFromJSON(requireObject(json, "filter")),
        .updatedAt = optionalString(json, "updatedAt"),
    };
}

} // namespace glimsora
