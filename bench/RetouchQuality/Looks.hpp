#pragma once

#include "PallavornCore/Retouch/RetouchSettings.hpp"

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

// The app's default look, "Polished".
inline pallavorn::RetouchSettings polished() {
    auto settings = noEffects();
    settings.clearSkin = 0.75f, settings.eyeBags = 0.25f, settings.wrinkles = 0.65f;
    settings.teeth = 0.45f, settings.eyeWhite = 0.22f, settings.eyeSharp = 0.25f;
    return settings;
}

} // namespace quality
