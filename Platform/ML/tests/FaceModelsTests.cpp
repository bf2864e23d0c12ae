/*
 * Checks the face detector and face mesh packages end to end on the Grace Hopper photo, using
 * tolerances in photo pixels. The photo is decoded once per suite. The detector test runs the
 * model with CPU-only and with all compute units, and the two runs must give bit-identical
 * regressors. It decodes the best anchor by hand with decodeAnchor and compares its box and eye
 * keypoints with positions read off the photo. The mesh test feeds a 256 x 256 crop from
 * squareCrop and maps the landmarks back into photo pixels before comparing them.
 */
#include "ModelTestSupport.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The published face models through their packages, on the Grace Hopper photo (512 x 600). The
// expected positions were read off the photo by eye.
namespace {

using ml::MLFeatureValue;

// In photo pixels; the detector's first two keypoints and the mesh's iris centres are both
// compared with these.
const glm::vec2 photoEyeCentres[2] = {{222, 189}, {305, 187}}; // image left, image right

// The detector's outputs decoded just far enough for the test: the anchors are the centres of a
// 16 x 16 grid (2 per cell) then an 8 x 8 grid (6 per cell), and the regressors are offsets and
// sizes in 128-pixel input units.
struct Detection {
    // The sigmoid of the anchor's logit, from 0 to 1.
    float score;
    // In normalised input units, where 1 is the full 128-pixel input width or height.
    glm::vec2 centre, size;
    glm::vec2 keypoints[6];
};

// Rebuilds all anchors on every call: 16 x 16 x 2 = 512, then 8 x 8 x 6 = 384, for 896 in all,
// which matches the classificators count. Each anchor has 16 regressor floats, giving 896 x 16 =
// 14336. Anchor 0 sits at (0.03125, 0.03125), and anchor 512, the first of the coarse grid, at
// (0.0625, 0.0625).
Detection decodeAnchor(const ml::MLMultiArray& regressors, const ml::MLMultiArray& classificators, std::size_t index) {
    std::vector<glm::vec2> anchors;
    for (const auto& [grid, perCell] : {std::pair{16, 2}, std::pair{8, 6}}) {
        for (int y = 0; y < grid; ++y) {
            for (int x = 0; x < grid; ++x) {
                anchors.insert(anchors.end(), static_cast<std::size_t>(perCell), {(x + 0.5f) / grid, (y + 0.5f) / grid});
            }
        }
    }
    const float logit = static_cast<const float*>(classificators.dataPointer())[index];
    const auto* r = static_cast<const float*>(regressors.dataPointer()) + index * 16;
    Detection detection{1.0f / (1.0f + std::exp(-logit)), anchors[index] + glm::vec2(r[0], r[1]) / 128.0f,
                        glm::vec2(r[2], r[3]) / 128.0f, {}};
    for (int k = 0; k < 6; ++k) {
        // Keypoints take regressors 4 to 15 as six x, y pairs, offset from the anchor like the
        // centre.
        detection.keypoints[k] = anchors[index] + glm::vec2(r[4 + 2 * k], r[5 + 2 * k]) / 128.0f;
    }
    return detection;
}

// A size x size BGRA crop of the axis-aligned square of `side` photo pixels around `centre`,
// sampled bilinearly.
video::PixelBufferRef squareCrop(const graphics::Image& photo, glm::vec2 centre, float side, int size) {
    auto buffer = video::PixelBuffer::create(size, size, video::kPixelFormat32BGRA).buffer;
    video::PixelBufferLock lock(*buffer);
    const float scale = side / static_cast<float>(size);
    for (int j = 0; j < size; ++j) {
        auto* row = lock.data<std::uint8_t>() + static_cast<std::size_t>(j) * buffer->bytesPerRow();
        for (int i = 0; i < size; ++i) {
            // Maps each output pixel centre to a photo coordinate, then clamps it so squares
            // reaching past the edge repeat the border pixels. For centre 266, side 324 and size
            // 256, the scale is 1.265625, and i = 0 lands at x = 266 - 162 + 0.633 - 0.5 ≈ 104.13.
            const float x = std::clamp(centre.x - side / 2 + (i + 0.5f) * scale - 0.5f, 0.0f, photo.width - 1.0f);
            const float y = std::clamp(centre.y - side / 2 + (j + 0.5f) * scale - 0.5f, 0.0f, photo.height - 1.0f);
            const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
            const int x1 = std::min(x0 + 1, photo.width - 1), y1 = std::min(y0 + 1, photo.height - 1);
            for (int c = 0; c < 3; ++c) {
                const float top = photo.pixel(x0, y0)[c] + (photo.pixel(x1, y0)[c] - photo.pixel(x0, y0)[c]) * (x - x0);
                const float bottom = photo.pixel(x0, y1)[c] + (photo.pixel(x1, y1)[c] - photo.pixel(x0, y1)[c]) * (x - x0);
                // Writes the source channels in reverse order into bytes 2, 1, 0 of the BGRA
                // pixel; adding 0.5 before the cast rounds to the nearest value.
                row[4 * i + 2 - c] = static_cast<std::uint8_t>(top + (bottom - top) * (y - y0) + 0.5f);
            }
            row[4 * i + 3] = 255;
        }
    }
    return buffer;
}

class FaceModelsTest : public testing::Test {
protected:
    // Decoded once and shared by every test in the suite; freed in TearDownTestSuite.
    static void SetUpTestSuite() { photo_ = new graphics::Image(graphics::readJPEG(graphics::graceHopperPhotoPath)); }
    static void TearDownTestSuite() {
        delete photo_;
        photo_ = nullptr;
    }
    static graphics::Image* photo_;
};

graphics::Image* FaceModelsTest::photo_ = nullptr;

TEST_F(FaceModelsTest, TheDetectorFindsOneFaceWithItsEyesOnTheEyes) {
    std::vector<float> firstRegressors;
    // The first pass stores its regressors, and the second must match them bit for bit.
    for (const auto units : {ml::MLComputeUnits::cpuOnly, ml::MLComputeUnits::all}) {
        const auto model = ml::MLModel::load(mltest::bundledPackage("BlazeFaceDetector_ane_fp16"), {units});
        ASSERT_EQ(model->modelDescription().inputDescriptions[0].type, ml::MLFeatureType::image);
        // The whole photo, which the package stretches to the 128 x 128 input.
        const auto result = model->prediction(
            ml::MLDictionaryFeatureProvider({{"image", MLFeatureValue::image(graphics::makeBGRAPixelBuffer(*photo_))}}));
        const auto regressors = result->featureValue("regressors")->multiArrayValue();
        const auto classificators = result->featureValue("classificators")->multiArrayValue();
        ASSERT_EQ(regressors->count(), 14336);
        ASSERT_EQ(classificators->count(), 896);
        // The thread pool splits the work, not the arithmetic: both runs agree exactly.
        const auto* values = static_cast<const float*>(regressors->dataPointer());
        if (firstRegressors.empty()) {
            firstRegressors.assign(values, values + 14336);
        } else {
            EXPECT_TRUE(std::equal(firstRegressors.begin(), firstRegressors.end(), values));
        }

        const auto* logits = static_cast<const float*>(classificators->dataPointer());
        // The sigmoid is monotonic, so the largest logit is also the highest score.
        const auto best = static_cast<std::size_t>(std::max_element(logits, logits + 896) - logits);
        const auto detection = decodeAnchor(*regressors, *classificators, best);
        EXPECT_GT(detection.score, 0.85f);
        // Several overlapping anchors score on the one face; nothing elsewhere in the photo does.
        for (std::size_t i = 0; i < 896; ++i) {
            const auto other = decodeAnchor(*regressors, *classificators, i);
            if (other.score > 0.5f) {
                EXPECT_LT(glm::distance(other.centre, detection.centre), 0.05f) << "anchor " << i;
            }
        }
        // The whole photo was stretched to the square input, so x scales by 512 and y by 600, e.g.
        // a centre x of 0.52 maps to about 266.
        auto toPhoto = [](glm::vec2 normalised) { return normalised * glm::vec2(512, 600); };
        const glm::vec2 centre = toPhoto(detection.centre);
        const glm::vec2 size = toPhoto(detection.size);
        EXPECT_NEAR(centre.x, 265, 15);
        EXPECT_NEAR(centre.y, 245, 20);
        EXPECT_GT(size.x, 150);
        EXPECT_LT(size.x, 230);
        for (int eye = 0; eye < 2; ++eye) {
            EXPECT_LT(glm::distance(toPhoto(detection.keypoints[eye]), photoEyeCentres[eye]), 8.0f) << eye;
        }
    }
}

TEST_F(FaceModelsTest, TheMeshPutsItsPointsOnTheFace) {
    const auto model = ml::MLModel::load(mltest::bundledPackage("FaceMeshLandmarker_fp16"), {});
    const auto& description = model->modelDescription();
    // The mesh takes only a 256 x 256 BGRA image, which squareCrop produces.
    ASSERT_EQ(description.inputDescriptions[0].imageConstraint, (ml::MLImageConstraint{256, 256, video::kPixelFormat32BGRA}));
    // The face box's square, 1.5 times its size, as the host crops it.
    const glm::vec2 centre{266, 245};
    // 1.5 x 216, a face width within the range the detector test accepts.
    const float side = 324;
    const auto result =
        model->prediction(ml::MLDictionaryFeatureProvider({{"image", MLFeatureValue::image(squareCrop(*photo_, centre, side, 256))}}));
    const auto landmarks = result->featureValue("landmarks")->multiArrayValue();
    // Three values per vertex, so 478 vertices; 468 and 473 are the iris centres, each followed by
    // four ring points.
    ASSERT_EQ(landmarks->count(), 1434);
    const float presence = static_cast<float>(result->featureValue("presence")->multiArrayValue()->value(0));
    EXPECT_GT(1.0f / (1.0f + std::exp(-presence)), 0.99f);

    // Points come in pixels of the 256 x 256 input.
    auto point = [&](int vertex) {
        const glm::vec2 crop(static_cast<float>(landmarks->value(3 * vertex)), static_cast<float>(landmarks->value(3 * vertex + 1)));
        // Crop pixels go back to the photo by the crop's offset and scale, e.g. crop (128, 128)
        // maps to 266 - 162 + 128 x 1.265625 = 266 on x, which is the crop centre.
        return centre - side / 2 + crop * (side / 256);
    };
    const struct {
        const char* name;
        int vertex;
        glm::vec2 expected;
    } features[] = {
        {"outer corner of the image-left eye", 33, {208, 191}},
        {"inner corner of the image-left eye", 133, {240, 190}},
        {"inner corner of the image-right eye", 362, {288, 188}},
        {"outer corner of the image-right eye", 263, {322, 185}},
        {"nose tip", 1, {266, 244}},
        {"image-left mouth corner", 61, {233, 279}},
        {"image-right mouth corner", 291, {301, 277}},
        {"centre of the image-left iris", 468, photoEyeCentres[0]},
        {"centre of the image-right iris", 473, photoEyeCentres[1]},
    };
    for (const auto& feature : features) {
        EXPECT_LT(glm::distance(point(feature.vertex), feature.expected), 8.0f)
            << feature.name << " at " << point(feature.vertex).x << ", " << point(feature.vertex).y;
    }
    // Each iris ring surrounds its centre, a few pixels wide.
    for (const int iris : {468, 473}) {
        for (int k = 1; k <= 4; ++k) {
            // The distance from each ring point to its iris centre, in photo pixels.
            const float radius = glm::distance(point(iris + k), point(iris));
            EXPECT_GT(radius, 2.0f);
            EXPECT_LT(radius, 10.0f);
        }
    }
}

} // namespace
