#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace glimsora {

// Turns loose JSON (a settings file, a cloud document) into a valid settings record. Never
// fails: every key is optional, mistyped or unknown values take their defaults, numbers are
// clamped into their ranges and the keys of older files are translated.
struct SettingsSanitizer {
    // A value that is not an object (an array, a scalar, null for "no value") reads as an empty
    // object, which gives VcamControlSettings::defaults() with `updatedAt` as given.
    static VcamControlSettings sanitizeJSONObject(const nlohmann::json& value,
                                                  const std::optional<std::string>& updatedAt);
};

} // namespace glimsora
