#include "GlimsoraCameraExtension/FrameSource/FrameSettings.hpp"

namespace pallavorn {

RetouchSettings retouchSettings(const PallavornFilterConfiguration& filter) {
    return RetouchSettings{
        .clearSkin = filter.clearSkin,
        .eyeBags = filter.eyeBags,
        .wrinkles = filter.wrinkles,
        .teeth = filter.teeth,
        .eyeWhite = filter.eyeWhite,
        .eyeSharp = filter.eyeSharp,
        .gain = filter.gain,
        .sharpen = filter.sharpen,
        .tone = filter.tone,
        .perspectiveStrength = filter.perspectiveStrength,
        .perspectiveFOVDegrees = 0,
        .maskBypass = filter.maskBypass,
        .bypass = !filter.enabled,
        .debugMode = filter.debugMode,
    };
}

RetouchSettings errorPassthroughSettings() {
    return RetouchSettings{
        .clearSkin = 1.0f,
        .eyeBags = 0.0f,
        .wrinkles = 1.0f,
        .teeth = 0.8f,
        .eyeWhite = 0.3f,
        .eyeSharp = 0.35f,
        .gain = 1.0f,
        .sharpen = 0.0f,
        .tone = RetouchTone::natural,
        .perspectiveStrength = 0.0f,
        .perspectiveFOVDegrees = 0.0f,
        .maskBypass = false,
        .bypass = true,
        .debugMode = RetouchDebugMode::off,
    };
}

} // namespace pallavorn
