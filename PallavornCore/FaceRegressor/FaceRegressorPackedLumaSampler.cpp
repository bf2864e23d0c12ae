/*
 * Builds the model's grey patch from the packed luma descriptor instead of from the frame itself.
 * The descriptor length is checked first. Then each patch pixel is mapped through patchToFrame,
 * scaled by one half into descriptor coordinates, truncated to an integer index and averaged over
 * a 3 x 3 box of bytes. The result is normalized to 0..1.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorPackedLumaSampler.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorGeometry.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorLumaProducer.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorPatchSamplerError.hpp"
#include "PallavornCore/FaceRegressor/FaceRegressorSampleIndex.hpp"

#include <algorithm>

namespace pallavorn {

std::vector<float> samplePackedLumaPatch(const std::vector<std::uint8_t>& lumaDescriptor,
                                         const FaceRegressorAffine2D& patchToFrame) {
    using namespace FaceRegressorLumaProducer;
    constexpr std::int64_t columns = descriptorColumns;
    constexpr std::int64_t rows = descriptorRows;
    // The length is compared with rows * descriptorRowBytes, not rows * columns, so row padding
    // counts. The error reports columns and rows, not the byte count.
    if (lumaDescriptor.size() != static_cast<std::size_t>(rows * descriptorRowBytes)) {
        throw FaceRegressorPatchSamplerError::invalidPixelBufferSize(descriptorColumns, descriptorRows);
    }
    // The row stride is descriptorRowBytes and the column is a byte offset within the row, one
    // byte per luma sample.
    const auto byteAt = [&](std::int64_t column, std::int64_t row) {
        return lumaDescriptor[static_cast<std::size_t>(row * descriptorRowBytes + column)];
    };

    constexpr auto n = static_cast<std::size_t>(FaceRegressorGeometry::patchSize);
    const glm::vec3& r0 = patchToFrame.row0;
    const glm::vec3& r1 = patchToFrame.row1;
    std::vector<float> patch(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            const auto fj = static_cast<float>(j);
            const auto fi = static_cast<float>(i);
            // Half of the affine map turns frame pixels into descriptor pixels, and the extra -0.5
            // moves to the box's top-left. Example: with r0 = (1, 0, 0), patch column 10 gives cx
            // = 5 - 0.5 = 4.5.
            const float cx = ((0.5f * r0.x) * fj + (0.5f * r0.z - 0.5f)) + (0.5f * r0.y) * fi;
            const float cy = ((0.5f * r1.x) * fj + (0.5f * r1.z - 0.5f)) + (0.5f * r1.y) * fi;
            // truncatedSampleIndex yields nothing when the coordinate cannot become an index. That
            // case throws with descriptor coordinates, not frame ones.
            const auto px = truncatedSampleIndex(cx);
            const auto py = truncatedSampleIndex(cy);
            if (!px || !py) {
                throw FaceRegressorPatchSamplerError::invalidSampleCoordinate(cx, cy);
            }
            int value = 0;
            // The box reads px..px+2 and py..py+2, hence the columns - 3 and rows - 3 limits.
            // Negative indices also fall through to the single clamped byte.
            if (*px >= 0 && *px <= columns - 3 && *py >= 0 && *py <= rows - 3) {
                for (std::int64_t y = *py; y < *py + 3; ++y) {
                    for (std::int64_t x = *px; x < *px + 3; ++x) {
                        value += byteAt(x, y);
                    }
                }
                // Integer division truncates: nine bytes summing to 2000 give 222, not 222.2.
                value /= 9;
            } else {
                value = byteAt(std::clamp<std::int64_t>(*px, 0, columns - 1), std::clamp<std::int64_t>(*py, 0, rows - 1));
            }
            // Dividing by 255 maps the 0..255 average onto 0..1.
            patch[i * n + j] = static_cast<float>(value) / 255;
        }
    }
    return patch;
}

} // namespace pallavorn
