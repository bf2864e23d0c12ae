/*
 * Flattens a settings record into a map from dotted paths to JSON values and writes such a map
 * back. settingsFields walks the record's JSON form, changedFields compares two flattened records,
 * and withFields patches the JSON form and passes it through SettingsSanitizer, so a written value
 * is clamped or defaulted as a file's would be.
 */
#include "Glimsora/AppCore/Settings/SettingsFields.hpp"

#include "Glimsora/AppCore/Settings/SettingsSanitizer.hpp"

namespace glimsora {

namespace {

// The leaves of `object` under `prefix`; an empty map (the source without a camera) is none.
void collectLeaves(const nlohmann::json& object, const std::string& prefix, SettingsFields& fields) {
    // Arrays and other non-objects count as leaves; an empty object adds no entry at all.
    for (const auto& [key, value] : object.items()) {
        if (value.is_object()) {
            collectLeaves(value, prefix + key + ".", fields);
        } else {
            fields[prefix + key] = value;
        }
    }
}

} // namespace

SettingsFields settingsFields(const VcamControlSettings& settings) {
    nlohmann::json json = toJSON(settings);
    json.erase("updatedAt");
    SettingsFields fields;
    collectLeaves(json, "", fields);
    // Left out of the file's form when there is none; as a field it must say so.
    fields.try_emplace("source.cameraId", nullptr);
    return fields;
}

SettingsFields changedFields(const VcamControlSettings& before, const VcamControlSettings& after) {
    const SettingsFields old = settingsFields(before);
    SettingsFields changed;
    for (auto& [path, value] : settingsFields(after)) {
        const auto previous = old.find(path);
        if (previous == old.end() || previous->second != value) {
            changed.emplace(path, std::move(value));
        }
    }
    return changed;
}

VcamControlSettings withFields(const VcamControlSettings& settings, const SettingsFields& fields) {
    const SettingsFields known = settingsFields(settings);
    nlohmann::json json = toJSON(settings);
    for (const auto& [path, value] : fields) {
        if (!known.contains(path)) {
            continue;
        }
        const std::size_t dot = path.find('.');
        if (dot == std::string::npos) {
            json[path] = value;
        } else {
            json[path.substr(0, dot)][path.substr(dot + 1)] = value;
        }
    }
    // The JSON form still holds updatedAt, so the time passed here applies only when that member
    // is not a string.
    return SettingsSanitizer::sanitizeJSONObject(json, settings.updatedAt);
}

std::vector<std::string> fieldPaths(const SettingsFields& fields) {
    std::vector<std::string> paths;
    for (const auto& [path, value] : fields) {
        paths.push_back(path);
    }
    return paths;
}

} // namespace glimsora
