#pragma once

#include <array>
#include <cstddef>

namespace pallavorn {

// The renderer's sixteen compute kernels, in the order the renderer builds them.
enum class RetouchKernel : std::size_t {
    crop,               // face crop for the skin model
    copyMirror,         // mirrored frame copy
    copyFrame,          // plain frame copy
    uploadSkin,         // skin field buffer to texture
    uploadTeeth,        // teeth field buffer to texture
    skinMask,           // face and eye opacity masks from template triangles
    skinWarp,           // skin composite in the crop
    mouthCrop,          // mouth crop from the face crop
    teeth,              // teeth composite
    eyeEffects,         // eye whitening and sharpening
    paste,              // crop change pasted into the frame
    pasteMirrorFused,   // paste, mirror and output write in one pass
    debugMontage,       // diagnostic montage
    qualityCas,         // contrast-adaptive sharpening of the frame
    toneGrade,          // tone look of the frame
    perspectiveWarp,    // perspective warp of the frame
};

inline constexpr std::size_t retouchKernelCount = 16;

// The kernel function each is built from, in enumeration order.
inline constexpr std::array<const char*, retouchKernelCount> retouchKernelNames{
    "cropKernel",           "copyMirrorKernel",        "copyFrameKernel",     "uploadSkinFieldKernel",
    "uploadTeethFieldKernel", "skinMaskKernel",        "skinWarpKernel",      "mouthCropKernel",
    "teethCompositeKernel", "eyeEffectsKernel",        "pasteDeltaKernel",    "pasteMirrorFusedKernel",
    "debugMontageKernel",   "qualityCasSharpenKernel", "toneGradeKernel",     "perspectiveWarpKernel",
};

constexpr const char* kernelName(RetouchKernel kernel) {
    return retouchKernelNames[static_cast<std::size_t>(kernel)];
}

// Pixels of a row that one work item handles: the whole-frame kernels, the paste, the face crop,
// the triangle masks and the skin composite work on runs of sixteen.
constexpr std::size_t pixelsPerWorkItem(RetouchKernel kernel) {
    switch (kernel) {
    case RetouchKernel::crop:
    case RetouchKernel::copyMirror:
    case RetouchKernel::copyFrame:
    case RetouchKernel::qualityCas:
    case RetouchKernel::toneGrade:
    case RetouchKernel::perspectiveWarp:
    case RetouchKernel::paste:
    case RetouchKernel::skinWarp:
    case RetouchKernel::skinMask:
        return 16;
    default:
        return 1;
    }
}

// The whole-frame passes, whose runs read the frame row by row in order (the others sample the
// crop, or the crop through the frame's transform, where neighbouring rows share what they read).
constexpr bool readsFrameRowsInOrder(RetouchKernel kernel) {
    switch (kernel) {
    case RetouchKernel::copyMirror:
    case RetouchKernel::copyFrame:
    case RetouchKernel::qualityCas:
    case RetouchKernel::toneGrade:
    case RetouchKernel::perspectiveWarp:
        return true;
    default:
        return false;
    }
}

} // namespace pallavorn
