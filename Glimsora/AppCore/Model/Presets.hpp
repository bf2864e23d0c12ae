#pragma once

#include "Glimsora/AppCore/Model/SettingsEnums.hpp"

#include <map>
#include <string>
#include <vector>

namespace glimsora {

// One row of the look table: the strengths that choosing the look writes into the filter.
struct LookPreset {
    LookPresetId id;
    std::string label;
    std::string detail;
    std::map<FilterControlKey, float> values;

    friend bool operator==(const LookPreset&, const LookPreset&) = default;
};

struct SharpenPreset {
    QualityPresetId id;
    std::string label;
    std::string detail;

    friend bool operator==(const SharpenPreset&, const SharpenPreset&) = default;
};

struct TonePreset {
    ToneId id;
    std::string label;
    std::string detail;

    friend bool operator==(const TonePreset&, const TonePreset&) = default;
};

// The fixed tables the user interface offers, in display order. There is no look row for
// `custom`.
const std::vector<LookPreset>& glimsoraLookPresets();
const std::vector<SharpenPreset>& glimsoraSharpenPresets();
const std::vector<TonePreset>& glimsoraTonePresets();

// The first look row with `id`, or null (always for `custom`).
const LookPreset* findLookPreset(LookPresetId id);

} // namespace glimsora
