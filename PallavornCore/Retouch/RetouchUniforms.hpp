#pragma once

#include "PallavornCore/Retouch/FrameGeometry.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"

#include <cstddef>
#include <cstdint>

namespace pallavorn {

// The 192-byte per-frame parameter block most kernels receive inline (little-endian, the layout
// of RetouchUniforms in the kernel source).
struct RetouchUniforms {
    std::uint32_t frameWidth;
    std::uint32_t frameHeight;
    std::uint32_t cropWidth;
    std::uint32_t cropHeight;
    std::uint32_t roiX; // negative values of the region as 0
    std::uint32_t roiY;
    std::uint32_t roiWidth;
    std::uint32_t roiHeight;
    float cropFromFrame[2][4]; // rows (a, b, tx) and (c, d, ty), one unused float each
    float frameFromCrop[2][4];
    float mouthCenter[2];  // crop pixels
    float mouthRegionSize; // 256 crop pixels
    float mouthOpen;       // 1 or 0
    float sharpenOffsets[4][2];
    float clearSkin;
    float eyeBags;
    float wrinkles;
    float teeth;
    float eyeWhite;
    float eyeSharp;
    float gain;
    float maskBypass;        // 1 or 0
    float mirrorCropSampleX; // 1 or 0
    float padding[3];

    static RetouchUniforms make(int frameWidth, int frameHeight, const FrameGeometry& geometry,
                                const RetouchSettings& settings, bool mirrorCropSampleX);
};

static_assert(sizeof(RetouchUniforms) == 192);
static_assert(offsetof(RetouchUniforms, cropFromFrame) == 32 && offsetof(RetouchUniforms, mouthCenter) == 96 &&
              offsetof(RetouchUniforms, sharpenOffsets) == 112 && offsetof(RetouchUniforms, clearSkin) == 144 &&
              offsetof(RetouchUniforms, mirrorCropSampleX) == 176);

} // namespace pallavorn
