/*
 * Gives each portrait-lens level its strength and display name, and snaps any strength to the
 * nearest level by scanning every case.
 */
#include "Glimsora/AppCore/Model/SettingsEnums.hpp"

#include <cmath>

namespace glimsora {

float strength(PortraitLensLevel level) {
    switch (level) {
    case PortraitLensLevel::off: return 0.0f;
    case PortraitLensLevel::light: return 0.3f;
    case PortraitLensLevel::medium: return 0.55f;
    case PortraitLensLevel::strong: return 1.0f;
    }
    // Reached only by a value outside the declared cases, such as one cast from an integer.
    return 0.0f;
}

std::string_view label(PortraitLensLevel level) {
    switch (level) {
    case PortraitLensLevel::off: return "Off";
    case PortraitLensLevel::light: return "Light";
    case PortraitLensLevel::medium: return "Medium";
    case PortraitLensLevel::strong: return "Strong";
    }
    return "Off";
}

PortraitLensLevel nearestPortraitLensLevel(float value) {
    PortraitLensLevel best = PortraitLensLevel::off;
    // Seeding with off is what makes a NaN input return off, since no NaN distance compares lower.
    float bestDistance = std::fabs(strength(best) - value);
    for (const PortraitLensLevel level : allCases<PortraitLensLevel>()) {
        const float distance = std::fabs(strength(level) - value);
        // Strictly nearer only: ties keep the lower level, and NaN never compares.
        if (distance < bestDistance) {
            best = level;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace glimsora
