/*
 * Drives HostFrameRoad end to end on the bundled portrait. The first test renders the photo under
 * a sequence of Motion transforms with movedPhoto and runs each frame through the road. It checks
 * that tracking takes over after the first frame with one mesh run per frame, counted from
 * captured timing lines. It also checks that landmarks and eyes land where the same motion carries
 * the unmoved feature positions, and that the retouch changes pixels only inside a margin around
 * the landmarks. The second test checks a faceless even frame.
 */
#include "PallavornCore/Tracking/tests/HostFrameRoad.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <numeric>
#include <regex>

using namespace pallavorn;
using namespace tracking_test;

namespace {

const RetouchPipelineConfiguration extensionLike(512, 600, 3, RetouchCompositePath::fused, false, true);

// Every face effect on; nothing that acts on the whole frame (no sharpening, no tone, no
// perspective).
RetouchSettings faceEffectsOnly() {
    // The second test starts from these values and turns on only sharpen and tone, so any change
    // it sees comes from those two.
    return {0.8f, 0.6f, 0.6f, 0.5f, 0.5f, 0.5f, 1, 0, RetouchTone::natural, 0, 0, false, false, RetouchDebugMode::off};
}

// A small move of the photo about the face: turned and scaled about (265, 240), then shifted.
struct Motion {
    glm::vec2 shift{0, 0};
    float scale = 1;
    float degrees = 0;

    // Scales about the centre, turns by the angle, then adds the shift. For example, shift (12, 5)
    // and scale 1.04 send (222, 193) to (265 - 44.72 + 12, 240 - 48.88 + 5) = (232.28, 196.12).
    glm::vec2 apply(glm::vec2 p) const {
        const glm::vec2 center(265, 240);
        const float a = degrees * std::numbers::pi_v<float> / 180;
        const glm::vec2 d = (p - center) * scale;
        return center + glm::vec2(d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a)) + shift;
    }
    // Undoes apply step by step in reverse: removes shift and centre, divides by the scale, then
    // turns by the negative angle. The scale must not be zero.
    glm::vec2 invert(glm::vec2 q) const {
        const glm::vec2 center(265, 240);
        const float a = -degrees * std::numbers::pi_v<float> / 180;
        const glm::vec2 d = (q - center - shift) / scale;
        return center + glm::vec2(d.x * std::cos(a) - d.y * std::sin(a), d.x * std::sin(a) + d.y * std::cos(a));
    }
};

// The function-local static decodes the JPEG once, on first use, and every later movedPhoto call
// reuses it.
const graphics::Image& photo() {
    static const graphics::Image image = graphics::readJPEG(graphics::graceHopperPhotoPath);
    return image;
}

// The photo moved, sampled bilinearly with its edge pixels repeated.
graphics::Image movedPhoto(const Motion& motion) {
    const graphics::Image& source = photo();
    // The buffer is the source's size; the loops below write every byte of it.
    graphics::Image moved{source.width, source.height, std::vector<std::uint8_t>(source.rgba.size())};
    for (int y = 0; y < moved.height; ++y) {
        for (int x = 0; x < moved.width; ++x) {
            // Each output pixel pulls from where the motion came from. Clamping into the source
            // repeats its edge pixels wherever that point falls outside the photo.
            const glm::vec2 p = glm::clamp(motion.invert({x, y}), glm::vec2(0), glm::vec2(source.width - 1, source.height - 1));
            const int x0 = static_cast<int>(p.x), y0 = static_cast<int>(p.y);
            // On the last column or row the neighbour is the pixel itself, so no read goes past
            // the edge.
            const int x1 = std::min(x0 + 1, source.width - 1), y1 = std::min(y0 + 1, source.height - 1);
            const float tx = p.x - static_cast<float>(x0), ty = p.y - static_cast<float>(y0);
            for (int c = 0; c < 4; ++c) {
                const float top = source.pixel(x0, y0)[c] * (1 - tx) + source.pixel(x1, y0)[c] * tx;
                const float bottom = source.pixel(x0, y1)[c] * (1 - tx) + source.pixel(x1, y1)[c] * tx;
                // Alpha is interpolated too (c runs to 4), and lround rounds to the nearest byte
                // instead of truncating.
                moved.pixel(x, y)[c] = static_cast<std::uint8_t>(std::lround(top * (1 - ty) + bottom * ty));
            }
        }
    }
    return moved;
}

// Averages the inclusive range from first to last. For example, 36 to 41 averages six points, and
// 30 to 30 returns that one point.
glm::vec2 mean(const std::vector<glm::vec2>& points, std::size_t first, std::size_t last) {
    const glm::vec2 sum = std::accumulate(points.begin() + first, points.begin() + last + 1, glm::vec2(0));
    return sum / static_cast<float>(last - first + 1);
}

// Counts occurrences of this prefix in the captured output; the test reads each one as one mesh
// run.
int predictionRuns(const std::string& timingLines) {
    const std::regex prediction("\\[mesh-timing\\] prediction ");
    return static_cast<int>(std::distance(std::sregex_iterator(timingLines.begin(), timingLines.end(), prediction),
                                          std::sregex_iterator()));
}

} // namespace

TEST(FrameRoad, FindsTheFaceThenTracksItAsItMovesAndRetouchesOnlyTheFace) {
    HostFrameRoad road(extensionLike);
    // Set before the first run so the landmarker prints its timing lines; it is unset at the end.
    setenv("GLIMSORA_MESH_TIMING", "1", 1);
    // Frame 0 is the unmoved photo, and each later frame differs from the one before by a few
    // pixels, a few percent of scale and a few degrees.
    const Motion motions[] = {
        {},
        {{6, 3}},
        {{12, 5}, 1.04f},
        {{14, 8}, 1.04f, 4},
        {{10, 10}, 0.98f, 7},
    };
    // Where the unmoved photo has them: the eye centres, the nose tip, the mouth and the chin.
    struct Feature {
        const char* name;
        std::size_t first, last; // landmarks averaged
        glm::vec2 position;
        float tolerance;
    };
    // The index ranges are into the 68 mapped landmarks; the tolerances are in frame pixels and
    // are widest for the chin.
    const Feature features[] = {
        {"image-left eye", 36, 41, {222, 193}, 6},
        {"image-right eye", 42, 47, {305, 189}, 6},
        {"nose tip", 30, 30, {267, 238}, 8},
        {"mouth", 48, 59, {265, 281}, 8},
        {"chin", 8, 8, {268, 336}, 10},
    };
    for (std::size_t i = 0; i < std::size(motions); ++i) {
        const Motion& motion = motions[i];
        const graphics::Image input = movedPhoto(motion);
        // This is checked before the run: frame 0 starts searching, and after a frame with a face
        // the landmarker is expected to be tracking.
        EXPECT_EQ(road.landmarker().isTracking(), i > 0) << "frame " << i;
        ::testing::internal::CaptureStdout();
        const auto frame = road.run(graphics::makeBGRAPixelBuffer(input), faceEffectsOnly());
        const std::string timingLines = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(frame.mesh) << "frame " << i;
        // One mesh run a frame: on the first after the detector; on the others, tracking, the
        // run on the predicted region, accepted at once, so the detector was not asked.
        EXPECT_EQ(predictionRuns(timingLines), 1) << "frame " << i << "\n" << timingLines;

        const auto& points = frame.landmarks->points;
        for (const auto& feature : features) {
            // The target is the unmoved position carried by this frame's motion. In frame 2 the
            // image-left eye goes to about (232.3, 196.1).
            const glm::vec2 expected = motion.apply(feature.position);
            EXPECT_LT(glm::distance(mean(points, feature.first, feature.last), expected), feature.tolerance)
                << feature.name << " in frame " << i;
        }
        EXPECT_LT(glm::distance(frame.eyes->left, motion.apply(features[0].position)), 6) << "frame " << i;
        EXPECT_LT(glm::distance(frame.eyes->right, motion.apply(features[1].position)), 6) << "frame " << i;

        // The retouch changes the face and nothing beyond a margin of a quarter of its size.
        glm::vec2 low(1e9f), high(-1e9f);
        for (const auto& point : points) {
            low = glm::min(low, point);
            high = glm::max(high, point);
        }
        // A quarter of the box on each side. For example, a box 160 wide grows by 40 left and
        // right.
        const glm::vec2 margin = (high - low) * 0.25f;
        low -= margin;
        high += margin;
        const graphics::Image output = graphics::imageFromPixelBuffer(*frame.output);
        int changedInside = 0;
        int changedOutside = 0;
        for (int y = 0; y < input.height; ++y) {
            for (int x = 0; x < input.width; ++x) {
                // Only the first three bytes are compared, so alpha is ignored.
                const bool changed = !std::equal(input.pixel(x, y), input.pixel(x, y) + 3, output.pixel(x, y));
                const bool inside = x >= low.x && x <= high.x && y >= low.y && y <= high.y;
                (inside ? changedInside : changedOutside) += changed;
            }
        }
        EXPECT_EQ(changedOutside, 0) << "frame " << i;
        // The lower bound keeps a retouch that changed almost nothing from passing.
        EXPECT_GT(changedInside, 2000) << "frame " << i;
    }
    unsetenv("GLIMSORA_MESH_TIMING");
}

TEST(FrameRoad, AFrameWithoutAFaceGetsOnlySharpeningAndTone) {
    HostFrameRoad road(extensionLike);
    // Every byte, alpha included, is 128, so no face can be found.
    graphics::Image blank{512, 600, std::vector<std::uint8_t>(512 * 600 * 4, 128)};
    const auto input = graphics::makeBGRAPixelBuffer(blank);

    RetouchSettings plain = faceEffectsOnly();
    // With no face, run takes the bypass path; with face effects only, the output must equal the
    // input byte for byte.
    const auto untouched = road.run(input, plain);
    EXPECT_FALSE(untouched.mesh);
    EXPECT_EQ(graphics::imageFromPixelBuffer(*untouched.output).rgba, blank.rgba);

    // A tone and sharpening on an even frame: one new colour everywhere, nothing local.
    RetouchSettings graded = faceEffectsOnly();
    graded.sharpen = 0.6f;
    graded.tone = RetouchTone::warm;
    const auto output = graphics::imageFromPixelBuffer(*road.run(input, graded).output);
    EXPECT_NE(output.rgba, blank.rgba);
    // Sampling every seventh pixel, all four bytes must match pixel (0, 0).
    for (int y = 0; y < output.height; y += 7) {
        for (int x = 0; x < output.width; x += 7) {
            ASSERT_TRUE(std::equal(output.pixel(x, y), output.pixel(x, y) + 4, output.pixel(0, 0))) << x << "," << y;
        }
    }
}
