#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>

namespace glimsora {

// A value's settings, and which of them it held in a form this version reads as it stands.
struct SanitizedSettings {
    VcamControlSettings settings;
    // By path, as SettingsFields names them ("filter.tone", "source.cameraId"): present, of their
    // type, a known name, within range (the camera also as null, for none). The others were
    // missing, mistyped, unknown or clamped.
    std::set<std::string> readAsHeld;
};

// Turns loose JSON (a settings file, a cloud document) into a valid settings record. Never
// fails: every key is optional, mistyped or unknown values take their defaults, numbers are
// clamped into their ranges and the keys of older files are translated.
struct SettingsSanitizer {
    // A value that is not an object (an array, a scalar, null for "no value") reads as an empty
    // object, which gives VcamControlSettings::defaults() with `updatedAt` as given.
    static VcamControlSettings sanitizeJSONObject(const nlohmann::json& value,
                                                  const std::optional<std::string>& updatedAt);
    // The same record, with the settings that `value` held readable.
    static SanitizedSettings sanitizeNotingReadable(const nlohmann::json& value,
                                                    const std::optional<std::string>& updatedAt);
};

} // namespace glimsora
