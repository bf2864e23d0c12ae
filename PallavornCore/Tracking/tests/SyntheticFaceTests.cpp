/*
 * Checks SyntheticFace at sample landmark indices of a 1280 x 720 frame, and that the nine-point
 * groups at 75 and 84 are centred on the six-point eye loops at 36 and 42. It also checks the byte
 * pattern of its BGRA test frame and the RetouchError thrown when the frame size is impossible.
 */
#include "PallavornCore/Tracking/SyntheticFace.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

#include <cstdint>

using namespace pallavorn;

namespace {

// Averages points[first] through points[first + count - 1]; count must be nonzero and the range
// must lie within points.
glm::vec2 mean(const std::vector<glm::vec2>& points, std::size_t first, std::size_t count) {
    glm::vec2 sum(0, 0);
    for (std::size_t i = first; i < first + count; ++i) {
        sum += points[i];
    }
    return sum / static_cast<float>(count);
}

} // namespace

TEST(SyntheticFace, LandmarksOfA1280x720Frame) {
    const FaceLandmarks face = SyntheticFace::landmarks(1280, 720);
    EXPECT_EQ(face.coordinateSpace, FaceLandmarkCoordinateSpace::framePixels);
    const struct {
        std::size_t index;
        glm::vec2 expected;
    } cases[] = {
        {8, {640, 612}},         {0, {422.4f, 396}},     {16, {857.6f, 396}},     {71, {640, 227.52f}},
        {68, {448.512f, 240.48f}}, {74, {831.488f, 240.48f}}, {36, {522.496f, 378.72f}}, {62, {640, 484.56f}},
        {66, {640, 498.6f}},
        // Brows and nose keep their placeholders.
        {17, {714.483f, 411.777f}}, {27, {591.964f, 337.334f}}, {35, {692.928f, 450.360f}},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(face.points[c.index].x, c.expected.x, 0.01f) << c.index;
        EXPECT_NEAR(face.points[c.index].y, c.expected.y, 0.01f) << c.index;
    }
}

TEST(SyntheticFace, EyeGroupsSitOnTheEyes) {
    const auto& points = SyntheticFace::landmarks(1280, 720).points;
    // Each pair is (first index of an eye loop, first index of the group that should sit on it).
    for (const auto& [eye, group] : {std::pair<std::size_t, std::size_t>{36, 75}, {42, 84}}) {
        const glm::vec2 eyeCenter = mean(points, eye, 6);
        const glm::vec2 groupCenter = mean(points, group, 9);
        EXPECT_NEAR(groupCenter.x, eyeCenter.x, 1e-3f);
        EXPECT_NEAR(groupCenter.y, eyeCenter.y, 1e-3f);
    }
    EXPECT_LT(mean(points, 75, 9).x, mean(points, 84, 9).x); // 75-83 is the image-left eye
}

TEST(SyntheticFace, TestFramePattern) {
    const auto buffer = SyntheticFace::makeBGRA32PixelBuffer(300, 150);
    ASSERT_EQ(buffer->pixelFormat(), video::kPixelFormat32BGRA);
    const video::PixelBufferLock lock(*buffer, video::LockFlags::readOnly);
    const auto pixel = [&](int x, int y) {
        // Rows are bytesPerRow apart, which may be more than 4 * width, so the row offset uses the
        // buffer's stride.
        const auto* p = lock.data<std::uint8_t>() + static_cast<std::size_t>(y) * buffer->bytesPerRow() + 4 * x;
        return std::array<int, 4>{p[0], p[1], p[2], p[3]};
    };
    // The colour bytes follow (x + y) % 256, 2x % 256 and 2y % 256, with opaque alpha: at (200,
    // 100) that gives 300 % 256 = 44, 400 % 256 = 144 and 200.
    EXPECT_EQ(pixel(200, 100), (std::array<int, 4>{44, 144, 200, 255}));
    EXPECT_EQ(pixel(299, 149), (std::array<int, 4>{(299 + 149) % 256, 598 % 256, 298 % 256, 255}));
}

TEST(SyntheticFace, TestFrameOfImpossibleSizeThrows) {
    try {
        SyntheticFace::makeBGRA32PixelBuffer(-1, 10);
        FAIL() << "a negative width was accepted";
    } catch (const RetouchError& error) {
        // The error must be the allocation-failure case carrying the platform's invalid-size
        // return code.
        EXPECT_EQ(error, RetouchError::pixelBufferAllocationFailed(video::kCVReturnInvalidSize));
    }
}
