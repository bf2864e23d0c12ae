/*
 * Tests the face models against the bundled detector package, a test photo and small fake
 * packages. It covers detection of a real face and a blank frame, the RetouchError messages for
 * models missing outputs and for frames that are not non-empty BGRA, and how the landmarker maps
 * crop points into the frame on a first call and a tracked call. It also checks that low presence
 * or NaN meshes count as no face. Tests that use bundledDetector throw when the bundle lacks the
 * detector package.
 */
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/tests/BundledModels.hpp"
#include "PallavornCore/Tracking/tests/FakeTrackingModels.hpp"
#include "PallavornCore/Tracking/tests/TrackingTestFrames.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <glm/geometric.hpp>
#include <glm/vector_relational.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace pallavorn;
using namespace tracking_test;

namespace {

constexpr auto computeUnits = ml::MLComputeUnits::cpuAndNeuralEngine;

// Static, so the package loads once and the same detector is shared by every test and landmarker.
std::shared_ptr<BlazeFaceDetector> bundledDetector() {
    static const auto detector =
        std::make_shared<BlazeFaceDetector>(requiredModelPackage("BlazeFaceDetector_ane_fp16"), computeUnits, 0.5f);
    return detector;
}

// A fresh frame on each call; the tests take it as 512x600 pixels.
video::PixelBufferRef photoFrame() { return graphics::makeBGRAPixelBuffer(graphics::readJPEG(graphics::graceHopperPhotoPath)); }

// Vertex k of the fake mesh: spread over the crop on a 16-column grid, with a small depth.
std::vector<float> gridLandmarks(std::size_t values = 1434) {
    std::vector<float> landmarks;
    for (std::size_t k = 0; landmarks.size() < values; ++k) {
        landmarks.insert(landmarks.end(), {static_cast<float>(k % 16) * 16, static_cast<float>(k / 16) * 8,
                                           static_cast<float>(k % 5) - 2});
    }
    landmarks.resize(values);
    return landmarks;
}

// Only RetouchError becomes its description; any other exception leaves the test and fails it.
std::string refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const RetouchError& error) {
        return error.description();
    }
    return "accepted";
}

} // namespace

TEST(BlazeFaceDetector, FindsTheFaceInThePhotoWithTheEyeKeypointsOnTheEyes) {
    const auto detection = bundledDetector()->detect(*photoFrame());
    ASSERT_TRUE(detection);
    EXPECT_GT(detection->score, 0.8f);
    const glm::vec2 frameSize(512, 600);
    // The box is normalised with a top-left origin, so scaling it by the frame size gives pixel
    // corners.
    const glm::vec2 topLeft = glm::vec2(detection->box.x, detection->box.y) * frameSize;
    const glm::vec2 bottomRight = topLeft + glm::vec2(detection->box.z, detection->box.w) * frameSize;
    // The box holds both eyes and the mouth, and stays within the head.
    for (const glm::vec2 inside : {glm::vec2(215, 190), glm::vec2(315, 188), glm::vec2(265, 285)}) {
        EXPECT_TRUE(glm::all(glm::greaterThan(inside, topLeft)) && glm::all(glm::lessThan(inside, bottomRight)));
    }
    EXPECT_TRUE(glm::all(glm::greaterThan(topLeft, glm::vec2(150, 100))));
    EXPECT_TRUE(glm::all(glm::lessThan(bottomRight, glm::vec2(380, 380))));
    ASSERT_EQ(detection->keypoints.size(), 6u);
    // Keypoints 0 and 1 must lie within 9 pixels of the photo's eye centres.
    EXPECT_LT(glm::distance(detection->keypoints[0] * frameSize, glm::vec2(222, 190)), 9.0f);
    EXPECT_LT(glm::distance(detection->keypoints[1] * frameSize, glm::vec2(306, 188)), 9.0f);
}

TEST(BlazeFaceDetector, FindsNothingWhereThereIsNoFace) {
    auto blank = paintedFrame(640, 480, [](int, int) { return BGR{120, 120, 120}; });
    EXPECT_FALSE(bundledDetector()->detect(*blank));
}

TEST(BlazeFaceDetector, AModelWithAMultiArrayInputLoadsButNeverDetects) {
    TemporaryFolder folder;
    // The model takes a multi-array rather than an image, so detect returns nothing instead of
    // throwing.
    BlazeFaceDetector detector(writeArrayInputDetectorModel(folder.path(), true), computeUnits, 0.5f);
    EXPECT_FALSE(detector.detect(*photoFrame()));
}

TEST(FaceModels, ModelsWithoutTheOutputsTheyNeedAreRefused) {
    TemporaryFolder folder;
    const auto detector = bundledDetector();
    struct Case {
        const char* name;
        std::function<void()> build;
        const char* message;
    };
    const Case cases[] = {
        {"detector without classificators",
         [&] { BlazeFaceDetector(writeArrayInputDetectorModel(folder.path(), false), computeUnits, 0.5f); },
         "Unexpected model output shape: BlazeFace model missing regressors/classificators outputs."},
        {"mesh with 1433 landmark values",
         [&] {
             // One value short of the 1434 the landmarker needs.
             MeshFaceLandmarker(writeFakeMeshModel(folder.path(), "Short", {gridLandmarks(1433)}), detector,
                                computeUnits, 0.5f);
         },
         "Unexpected model output shape: Mesh model has no 1434-element landmark output."},
        {"mesh without presence",
         [&] {
             MeshFaceLandmarker(writeFakeMeshModel(folder.path(), "NoPresence", {gridLandmarks(), std::nullopt}),
                                detector, computeUnits, 0.5f);
         },
         "Unexpected model output shape: Mesh model has no presence output."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusal(c.build), c.message) << c.name;
    }
}

TEST(FaceModels, FramesThatAreNotNonEmptyBGRAAreRefused) {
    TemporaryFolder folder;
    // The fake detector can reject the frame with the same message as the real one, because the
    // frames here are refused before any model runs.
    BlazeFaceDetector detector(writeArrayInputDetectorModel(folder.path(), true), computeUnits, 0.5f);
    MeshFaceLandmarker landmarker(writeFakeMeshModel(folder.path(), "Mesh", {gridLandmarks()}), bundledDetector(),
                                  computeUnits, 0.5f);
    struct Case {
        int width, height;
        video::OSType format;
        const char* message;
    };
    const Case cases[] = {
        {64, 64, video::kPixelFormat32RGBA, "Unsupported PixelBuffer pixel format: 1380401729."},
        {0, 10, video::kPixelFormat32BGRA, "Unexpected model output shape: Invalid camera source dimensions 0x10."},
        {10, 0, video::kPixelFormat32BGRA, "Unexpected model output shape: Invalid camera source dimensions 10x0."},
    };
    for (const auto& c : cases) {
        auto frame = video::PixelBuffer::create(c.width, c.height, c.format).buffer;
        ASSERT_TRUE(frame);
        EXPECT_EQ(refusal([&] { detector.detect(*frame); }), c.message);
        // Detector and landmarker must refuse each frame with the same message.
        EXPECT_EQ(refusal([&] { landmarker.detectMesh(frame, video::MediaTime::invalid()); }), c.message);
    }
}

TEST(MeshFaceLandmarker, MapsTheModelsCropPointsIntoTheFrameAndFollowsThem) {
    TemporaryFolder folder;
    const auto frame = photoFrame();
    const auto detection = bundledDetector()->detect(*frame);
    ASSERT_TRUE(detection);
    const std::vector<float> landmarks = gridLandmarks();
    for (const bool imageInput : {false, true}) {
        // The fake returns the same landmarks on every call, with presence logit 4, for both the
        // array-input and the image-input form.
        const auto model = writeFakeMeshModel(folder.path(), imageInput ? "ImageMesh" : "ArrayMesh",
                                              {landmarks, 4.0f, imageInput});
        MeshFaceLandmarker landmarker(model, bundledDetector(), computeUnits, 0.5f);
        // First the detector's region, then the tracked one: 1.6 times the first mesh's box.
        const auto first = landmarker.detectMesh(frame, video::MediaTime::invalid());
        ASSERT_TRUE(first);
        const auto second = landmarker.detectMesh(frame, video::MediaTime::invalid());
        ASSERT_TRUE(second);
        // The first call crops the detector's region; the second crops the region around the first
        // mesh, scaled by 1.6.
        const Roi regions[] = {roiFromDetection(*detection, 512, 600),
                               roiFromMesh(first->points, 1.6f, std::nullopt)};
        for (int call = 0; call < 2; ++call) {
            const FaceMesh& mesh = call == 0 ? *first : *second;
            // Sigmoid of logit 4, about 0.982.
            EXPECT_NEAR(mesh.presenceScore, 1 / (1 + std::exp(-4.0f)), 1e-3);
            ASSERT_EQ(mesh.points.size(), FaceMesh::pointCount);
            const auto placement = CropPlacement::of(regions[call], MeshFaceLandmarker::cropSize);
            for (const std::size_t k : {0, 17, 255, 477}) {
                const glm::vec3 expected =
                    placement.framePoint(landmarks[3 * k], landmarks[3 * k + 1], landmarks[3 * k + 2], 256, 512);
                EXPECT_NEAR(glm::distance(mesh.points[k], expected), 0, 1e-2) << "vertex " << k << " call " << call;
            }
        }
    }
}

TEST(MeshFaceLandmarker, UnsureOrBrokenMeshesAreNoFace) {
    TemporaryFolder folder;
    auto notANumber = gridLandmarks();
    // Index 301 is the y of vertex 100.
    notANumber[301] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        FakeMeshModel model;
    };
    const Case cases[] = {
        {"presence below the minimum", {gridLandmarks(), -2.0f}},
        {"a point that is not a number", {notANumber, 4.0f}},
    };
    for (const auto& c : cases) {
        MeshFaceLandmarker landmarker(writeFakeMeshModel(folder.path(), "Mesh", c.model), bundledDetector(),
                                      computeUnits, 0.5f);
        EXPECT_FALSE(landmarker.detectMesh(photoFrame(), video::MediaTime::invalid())) << c.name;
    }
}
