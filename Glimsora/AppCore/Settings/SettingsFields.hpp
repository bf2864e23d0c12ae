#pragma once

#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace glimsora {

// Single settings by their path in the settings file's form ("filter.tone", "source.cameraId"),
// each with its value there; an absent camera is null. The record's save time is no setting.
using SettingsFields = std::map<std::string, nlohmann::json>;

// Every setting of `settings`.
SettingsFields settingsFields(const VcamControlSettings& settings);
// The settings whose values differ between `before` and `after`, with their values in `after`.
SettingsFields changedFields(const VcamControlSettings& before, const VcamControlSettings& after);
// `settings` with `fields` written over it, sanitised as a settings file is read; paths that name
// no setting are ignored.
VcamControlSettings withFields(const VcamControlSettings& settings, const SettingsFields& fields);
// The paths of `fields`, in order.
std::vector<std::string> fieldPaths(const SettingsFields& fields);

} // namespace glimsora
