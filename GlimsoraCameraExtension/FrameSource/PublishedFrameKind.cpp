/*
 * Classifies a rendered frame by its retouch settings and names each frame kind for telemetry. The
 * two functions share no state.
 */
#include "GlimsoraCameraExtension/FrameSource/PublishedFrameKind.hpp"

#include <array>

namespace pallavorn {

PublishedFrameKind renderedFrameKind(const RetouchSettings& settings) {
    if (settings.bypass) {
        return PublishedFrameKind::passthroughBypass;
    }
    // Only these six face-effect strengths decide the kind, so sharpen, tone and perspective never
    // make a frame retouched. The test is strictly above 0.01: with all six at 0.01 the frame is
    // passthroughZeroStrength.
    const std::array strengths{settings.clearSkin, settings.eyeBags,  settings.wrinkles,
                               settings.teeth,     settings.eyeWhite, settings.eyeSharp};
    for (const float strength : strengths) {
        if (strength > 0.01f) {
            return PublishedFrameKind::retouched;
        }
    }
    return PublishedFrameKind::passthroughZeroStrength;
}

const char* caseName(PublishedFrameKind kind) {
    switch (kind) {
    case PublishedFrameKind::retouched:
        return "retouched";
    case PublishedFrameKind::passthroughNoFace:
        return "passthroughNoFace";
    case PublishedFrameKind::passthroughBypass:
        return "passthroughBypass";
    case PublishedFrameKind::passthroughZeroStrength:
        return "passthroughZeroStrength";
    case PublishedFrameKind::statusCard:
        return "statusCard";
    case PublishedFrameKind::passthroughProcessError:
        // This kind breaks out to the return below. A value outside the enum also ends there, so
        // every value gets a name.
        break;
    }
    return "passthroughProcessError";
}

} // namespace pallavorn
