#pragma once

#include "PallavornCore/Retouch/RetouchSettings.hpp"

namespace pallavorn {

// How a published frame was made; the usage telemetry counts frames by it. Black frames have
// no kind: they are never reported.
enum class PublishedFrameKind {
    retouched,
    passthroughNoFace,
    passthroughBypass,
    passthroughZeroStrength,
    statusCard,
    passthroughProcessError,
};

// The kind of a frame that went through the engine with `settings`: bypassed when the filter is
// off, a zero-strength passthrough when no effect strength is above 0.01, else retouched.
PublishedFrameKind renderedFrameKind(const RetouchSettings& settings);

const char* caseName(PublishedFrameKind kind);

} // namespace pallavorn
