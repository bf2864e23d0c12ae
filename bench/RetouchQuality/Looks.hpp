#pragma once

#include "Glimsora/AppCore/Model/Presets.hpp"
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"

#include <utility>

// The settings the quality checks retouch with.
namespace quality {

// Only the retouch: no sharpening, tone or perspective, so that every change is the retouch's.
inline pallavorn::RetouchSettings noEffects() {
    using namespace pallavorn;
    return {0, 0, 0, 0, 0, 0, 1, 0, RetouchTone::natural, 0, 0, false, false, RetouchDebugMode::off};
}

// One effect at full strength and nothing else.
inline pallavorn::RetouchSettings only(float pallavorn::RetouchSettings::*strength) {
    auto settings = noEffects();
    settings.*strength = 1.0f;
    return settings;
}

// The app's default look ("Polished"), as the app's look table gives its strengths, and nothing
// else.
inline pallavorn::RetouchSettings defaultLook() {
    using glimsora::FilterControlKey;
    using pallavorn::RetouchSettings;
    // The library's strength that each of the look table's controls sets.
    const std::pair<FilterControlKey, float RetouchSettings::*> strengths[] = {
        {FilterControlKey::clearSkin, &RetouchSettings::clearSkin},
        {FilterControlKey::eyeBags, &RetouchSettings::eyeBags},
        {FilterControlKey::wrinkles, &RetouchSettings::wrinkles},
        {FilterControlKey::teeth, &RetouchSettings::teeth},
        {FilterControlKey::eyeWhite, &RetouchSettings::eyeWhite},
        {FilterControlKey::eyeSharp, &RetouchSettings::eyeSharp},
    };
    auto settings = noEffects();
    const auto* look = glimsora::findLookPreset(glimsora::VcamControlSettings::defaults().lookPreset);
    if (look == nullptr) {
        return settings;
    }
    for (const auto& [key, strength] : strengths) {
        if (const auto value = look->values.find(key); value != look->values.end()) {
            settings.*strength = value->second;
        }
    }
    return settings;
}

} // namespace quality
