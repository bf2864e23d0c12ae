#include "Platform/ML/MediaPipeOperators.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Maps a cell of the operator's 16 x 16 grid through the row-major 4 x 4 matrix.
std::pair<float, float> mapCell(const std::vector<float>& m, float x, float y) {
    return {m[0] * x + m[1] * y + m[3], m[4] * x + m[5] * y + m[7]};
}

TEST(LandmarksToTransformMatrixTest, TheGridCoversTheRegionTurnedAlongTheRotationLandmarks) {
    // A 40 x 20 region whose long side runs along the line from landmark 0 to landmark 1, at
    // several angles (y down): the grid's x axis must follow that line.
    for (const float angle : {0.0f, 0.4f, -1.2f, 2.5f}) {
        SCOPED_TRACE(angle);
        const float c = std::cos(angle), s = std::sin(angle);
        const float centreX = 100, centreY = 50;
        auto place = [&](float u, float v) { return std::pair{centreX + c * u - s * v, centreY + s * u + c * v}; };
        std::vector<float> landmarks;
        for (const auto& [u, v] : {std::pair{-20.0f, -10.0f}, std::pair{20.0f, -10.0f}, std::pair{20.0f, 10.0f},
                                   std::pair{-20.0f, 10.0f}, std::pair{-20.0f, 0.0f}, std::pair{20.0f, 0.0f}}) {
            const auto [x, y] = place(u, v);
            landmarks.insert(landmarks.end(), {x, y, 7.0f});
        }
        ml::LandmarksToTransformMatrixOptions options;
        options.leftRotationIndex = 4;
        options.rightRotationIndex = 5;
        options.subsetIndices = {0, 1, 2, 3};
        options.outputWidth = 16;
        options.outputHeight = 16;
        options.scaleX = 1.5f;
        options.scaleY = 1.5f;
        const auto m = ml::landmarksToTransformMatrix(options, landmarks);
        const auto [mx, my] = mapCell(m, 8, 8);
        EXPECT_NEAR(mx, centreX, 1e-3f);
        EXPECT_NEAR(my, centreY, 1e-3f);
        // One cell along x: 1.5 x 40 / 16 pixels along the line; along y: 1.5 x 20 / 16 across it.
        const auto [ax, ay] = mapCell(m, 9, 8);
        EXPECT_NEAR(ax - mx, c * 3.75f, 1e-3f);
        EXPECT_NEAR(ay - my, s * 3.75f, 1e-3f);
        const auto [bx, by] = mapCell(m, 8, 9);
        EXPECT_NEAR(bx - mx, -s * 1.875f, 1e-3f);
        EXPECT_NEAR(by - my, c * 1.875f, 1e-3f);
        EXPECT_EQ(m[10], 1.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
}

} // namespace
