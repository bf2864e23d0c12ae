#pragma once

#include "PallavornCore/Tracking/FaceMesh.hpp"
#include "Platform/CoreVideo/MediaTime.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <optional>

namespace pallavorn {

// A source of the face mesh in a BGRA camera frame.
class FaceMeshDetecting {
public:
    virtual ~FaceMeshDetecting() = default;
    // Nothing when no face is found; may throw.
    virtual std::optional<FaceMesh> detectMesh(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp) = 0;
};

} // namespace pallavorn
