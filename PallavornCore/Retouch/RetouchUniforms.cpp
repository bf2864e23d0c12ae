#include "PallavornCore/Retouch/RetouchUniforms.hpp"

#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pallavorn {

namespace {

std::uint32_t unsignedOrZero(std::int64_t value) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<std::uint32_t>::max()));
}

void copyRows(const Matrix2x3& matrix, float (&rows)[2][4]) {
    rows[0][0] = matrix.row0.x;
    rows[0][1] = matrix.row0.y;
    rows[0][2] = matrix.row0.z;
    rows[0][3] = 0;
    rows[1][0] = matrix.row1.x;
    rows[1][1] = matrix.row1.y;
    rows[1][2] = matrix.row1.z;
    rows[1][3] = 0;
}

} // namespace

RetouchUniforms RetouchUniforms::make(int frameWidth, int frameHeight, const FrameGeometry& geometry,
                                      const RetouchSettings& settings, bool mirrorCropSampleX) {
    RetouchUniforms u;
    std::memset(&u, 0, sizeof(u));
    u.frameWidth = unsignedOrZero(frameWidth);
    u.frameHeight = unsignedOrZero(frameHeight);
    u.cropWidth = RetouchGeometry::cropWidth;
    u.cropHeight = RetouchGeometry::cropHeight;
    u.roiX = unsignedOrZero(geometry.roi.x);
    u.roiY = unsignedOrZero(geometry.roi.y);
    u.roiWidth = unsignedOrZero(geometry.roi.width);
    u.roiHeight = unsignedOrZero(geometry.roi.height);
    copyRows(geometry.cropFromFrame, u.cropFromFrame);
    copyRows(geometry.frameFromCrop, u.frameFromCrop);
    u.mouthCenter[0] = geometry.mouthCenter.x;
    u.mouthCenter[1] = geometry.mouthCenter.y;
    u.mouthRegionSize = static_cast<float>(RetouchGeometry::mouthCropSize);
    u.mouthOpen = geometry.mouthOpen ? 1.0f : 0.0f;
    for (std::size_t i = 0; i < 4; ++i) {
        u.sharpenOffsets[i][0] = geometry.sharpenOffsets[i].x;
        u.sharpenOffsets[i][1] = geometry.sharpenOffsets[i].y;
    }
    u.clearSkin = settings.clearSkin;
    u.eyeBags = settings.eyeBags;
    u.wrinkles = settings.wrinkles;
    u.teeth = settings.teeth;
    u.eyeWhite = settings.eyeWhite;
    u.eyeSharp = settings.eyeSharp;
    u.gain = settings.gain;
    u.maskBypass = settings.maskBypass ? 1.0f : 0.0f;
    u.mirrorCropSampleX = mirrorCropSampleX ? 1.0f : 0.0f;
    return u;
}

} // namespace pallavorn
