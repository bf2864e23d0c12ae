#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"

#include <glm/vec2.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace gpu {
class Texture;
}

namespace pallavorn {

// Stage durations of one frame in milliseconds; a stage that did not run reports 0.
struct RetouchStageTimings {
    double landmarksMs = 0;
    double cropMs = 0;
    double skinModelMs = 0;
    double skinCompositeMs = 0;
    double teethModelMs = 0;
    double teethCompositeMs = 0;
    double eyeEffectsMs = 0;
    double pasteMs = 0;
    double totalMs = 0;

    friend bool operator==(const RetouchStageTimings&, const RetouchStageTimings&) = default;
};

// Statistics of the skin model's output field; all 0 for an empty field.
struct RetouchFieldStats {
    float min = 0;
    float max = 0;
    float meanAbs = 0;

    friend bool operator==(const RetouchFieldStats&, const RetouchFieldStats&) = default;
};

// Facts about one retouched frame.
struct RetouchFrameDiagnostics {
    glm::ivec2 frameSize;
    FaceLandmarkCoordinateSpace landmarkCoordinateSpace;
    glm::vec2 cropPointMin;
    glm::vec2 cropPointMax;
    glm::ivec2 roiOrigin;
    glm::ivec2 roiSize;
    bool mouthOpen;
    int ovalPointCount;
    int eyeTriangleCount;
    float clearSkin;
    float eyeBags;
    float wrinkles;
    float gain;
    RetouchFieldStats skinField;

    // One "[diag] ..." console line.
    std::string consoleLine() const;

    friend bool operator==(const RetouchFrameDiagnostics&, const RetouchFrameDiagnostics&) = default;
};

// What the pipeline returns for one frame.
struct RetouchFrameResult {
    // The finished BGRA frame. For a frame of the preferred size it belongs to the renderer's ring
    // and is overwritten `inflightBufferCount` frames later.
    std::shared_ptr<gpu::Texture> outputTexture;
    std::uint64_t frameIndex;
    RetouchStageTimings timings;
    std::uint64_t droppedFrameCount;
    // Present for a retouched frame, absent for a passthrough frame.
    std::optional<RetouchFrameDiagnostics> diagnostics;
};

} // namespace pallavorn
