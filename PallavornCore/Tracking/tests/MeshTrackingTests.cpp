#include "PallavornCore/Tracking/MeshTracker.hpp"
#include "PallavornCore/Tracking/Roi.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

using namespace pallavorn;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// A 478-point mesh filling the box of `size` centred at `center`: its corners are points, the
// eye corners 33 and 263 sit level at the box's middle height, the rest at the centre.
FaceMesh boxMesh(glm::vec2 center, glm::vec2 size, float presence = 0.9f) {
    FaceMesh mesh{std::vector<glm::vec3>(FaceMesh::pointCount, glm::vec3(center, 0)), presence};
    const glm::vec2 half = size * 0.5f;
    mesh.points[0] = glm::vec3(center - half, 0);
    mesh.points[1] = glm::vec3(center + half, 0);
    mesh.points[33] = glm::vec3(center.x - half.x / 2, center.y, 0);
    mesh.points[263] = glm::vec3(center.x + half.x / 2, center.y, 0);
    return mesh;
}

void expectRegion(const Roi& actual, glm::vec2 center, float side, float angle = 0) {
    EXPECT_NEAR(actual.center.x, center.x, 1e-3);
    EXPECT_NEAR(actual.center.y, center.y, 1e-3);
    EXPECT_NEAR(actual.side, side, 1e-3);
    EXPECT_NEAR(actual.angle, angle, 1e-5);
}

// Plays the model and the detector: the model finds the queued meshes in order (nothing once
// they run out) and the detector the queued detections; every region asked for is kept.
struct FakeModels {
    std::vector<std::optional<FaceMesh>> meshes;
    std::vector<std::optional<BlazeFaceDetection>> detections;
    std::vector<Roi> regions;
    int detectorRuns = 0;

    std::optional<FaceMesh> frame(MeshTracker& tracker) {
        return tracker.track(1280, 720,
            [this](const Roi& region) -> std::optional<FaceMesh> {
                regions.push_back(region);
                if (meshes.empty()) return std::nullopt;
                auto mesh = meshes.front();
                meshes.erase(meshes.begin());
                return mesh;
            },
            [this]() -> std::optional<BlazeFaceDetection> {
                ++detectorRuns;
                if (detections.empty()) return std::nullopt;
                auto detection = detections.front();
                detections.erase(detections.begin());
                return detection;
            });
    }
};

// A detection of a 256 x 288 pixel box at (512, 216) in a 1280 x 720 frame, eyes level.
BlazeFaceDetection detectedFace() {
    return {{0.4f, 0.3f, 0.2f, 0.4f}, {{0.45f, 0.4f}, {0.55f, 0.4f}}, 0.9f};
}

} // namespace

TEST(Roi, FromAMeshItsBoxExpandedAndTurnedAlongTheEyeCorners) {
    FaceMesh mesh = boxMesh({300, 200}, {200, 300});
    expectRegion(roiFromMesh(mesh.points, 1.6f, std::nullopt), {300, 200}, 480);
    expectRegion(roiFromMesh(mesh.points, 2.6f, glm::vec2(350, 210)), {350, 210}, 780);

    mesh.points[263] = mesh.points[33] + glm::vec3(40, 40, 0);
    expectRegion(roiFromMesh(mesh.points, 1, std::nullopt), {300, 200}, 300, std::numbers::pi_v<float> / 4);

    // Without the eye corners the region stays upright; a NaN drops out of its own axis only.
    std::vector<glm::vec3> few(mesh.points.begin(), mesh.points.begin() + 262);
    few.push_back({notANumber, 600, 0});
    expectRegion(roiFromMesh(few, 1, std::nullopt), {300, 325}, 550, 0);
}

TEST(Roi, FromADetectionInFramePixels) {
    // The box is square in normalised units but 320 x 180 pixels in a 1280 x 720 frame: the
    // stretch to the detector's square input widened it, so its smaller side sizes the region.
    BlazeFaceDetection detection{{0.25f, 0.25f, 0.25f, 0.25f}, {{0.4f, 0.3f}, {0.6f, 0.3f + 0.2f * 16 / 9}}, 0.8f};
    expectRegion(roiFromDetection(detection, 1280, 720), {480, 270}, 270, std::numbers::pi_v<float> / 4);
    expectRegion(roiFromDetection(detection, 720, 1280), {270, 480}, 270, std::atan2(0.2f * 16 / 9 * 1280, 0.2f * 720));
    detection.keypoints.resize(1);
    expectRegion(roiFromDetection(detection, 1280, 720), {480, 270}, 270, 0);
}

TEST(CropPlacement, MapsModelPointsBackToTheFrame) {
    const auto placement = CropPlacement::of(Roi{{640, 360}, 512, 0}, 256);
    EXPECT_FLOAT_EQ(placement.scale, 2);
    EXPECT_EQ(placement.framePoint(0, 0, 1, 256, 1280), glm::vec3(384, 104, 10));
    EXPECT_EQ(placement.framePoint(128, 64, -2, 256, 1280), glm::vec3(640, 232, -20));

    const auto turned = CropPlacement::of(Roi{{100, 100}, 256, std::numbers::pi_v<float>}, 256);
    const glm::vec3 corner = turned.framePoint(0, 0, 0, 256, 640);
    EXPECT_NEAR(corner.x, 228, 1e-3);
    EXPECT_NEAR(corner.y, 228, 1e-3);
}

TEST(MeshTracker, FindsTheFaceWithTheDetectorThenFollowsItWithoutIt) {
    MeshTracker tracker(0.5f);
    FakeModels models;
    models.detections = {detectedFace()};
    models.meshes = {boxMesh({640, 360}, {200, 300}), boxMesh({690, 360}, {200, 300}), boxMesh({740, 360}, {200, 300})};

    ASSERT_TRUE(models.frame(tracker));
    // First frame: the detected box's smaller pixel side (256) times 1.5.
    expectRegion(models.regions[0], {640, 360}, 384);
    EXPECT_TRUE(tracker.tracking());
    EXPECT_EQ(tracker.trackedVelocity(), glm::vec2(0, 0));

    ASSERT_TRUE(models.frame(tracker));
    expectRegion(models.regions[1], {640, 360}, 480);
    ASSERT_TRUE(models.frame(tracker));
    // Moving right 50 pixels a frame: the region leads by the same step.
    expectRegion(models.regions[2], {740, 360}, 480);
    EXPECT_EQ(models.detectorRuns, 1);
}

TEST(MeshTracker, AJumpIsLimitedToSixTenthsOfTheFaceSize) {
    MeshTracker tracker(0.5f);
    FakeModels models;
    models.detections = {detectedFace()};
    models.meshes = {boxMesh({400, 360}, {200, 300}), boxMesh({800, 360}, {200, 300})};
    models.frame(tracker);
    models.frame(tracker);
    EXPECT_NEAR(tracker.trackedVelocity().x, 180, 1e-3);
    EXPECT_NEAR(tracker.trackedVelocity().y, 0, 1e-3);
    models.frame(tracker);
    expectRegion(models.regions[2], {980, 360}, 480);
}

TEST(MeshTracker, TheWiderSecondAttemptKeepsTheVelocityGoing) {
    MeshTracker tracker(0.5f);
    FakeModels models;
    models.detections = {detectedFace()};
    models.meshes = {boxMesh({600, 360}, {200, 300}), boxMesh({600, 360}, {200, 300}, 0.2f), boxMesh({660, 380}, {200, 300})};
    models.frame(tracker);
    ASSERT_TRUE(models.frame(tracker));
    // Attempt B: the last mesh's own centre, 2.6 times its size.
    expectRegion(models.regions[2], {600, 360}, 780);
    EXPECT_EQ(tracker.trackedVelocity(), glm::vec2(60, 20));
    EXPECT_EQ(models.detectorRuns, 1);
}

TEST(MeshTracker, LosingTheFaceFallsBackToTheDetectorInTheSameFrame) {
    MeshTracker tracker(0.5f);
    FakeModels models;
    models.detections = {detectedFace(), std::nullopt, detectedFace()};
    models.meshes = {boxMesh({600, 360}, {200, 300}), std::nullopt, std::nullopt, boxMesh({650, 300}, {200, 300})};
    models.frame(tracker);
    // Both tracked attempts fail and the detector finds nothing.
    EXPECT_FALSE(models.frame(tracker));
    EXPECT_FALSE(tracker.tracking());
    EXPECT_FALSE(tracker.trackedCenter());
    EXPECT_EQ(models.detectorRuns, 2);
    // The next frame starts from the detector; its first mesh moves nothing.
    ASSERT_TRUE(models.frame(tracker));
    EXPECT_EQ(models.detectorRuns, 3);
    EXPECT_EQ(tracker.trackedVelocity(), glm::vec2(0, 0));
    EXPECT_EQ(models.regions.size(), 4u);
}

TEST(MeshTracker, AcceptsOnlyConfidentFiniteMeshes) {
    struct Case {
        const char* name;
        float presence;
        bool finite;
        bool accepted;
    };
    const Case cases[] = {
        {"presence at the minimum", 0.5f, true, true},
        {"presence just below", 0.4999f, true, false},
        {"presence not a number", notANumber, true, false},
        {"a point not a number", 0.9f, false, false},
    };
    for (const auto& c : cases) {
        MeshTracker tracker(0.5f);
        FakeModels models;
        models.detections = {detectedFace()};
        FaceMesh mesh = boxMesh({640, 360}, {200, 300}, c.presence);
        if (!c.finite) mesh.points[100].z = std::numeric_limits<float>::infinity();
        models.meshes = {mesh};
        EXPECT_EQ(models.frame(tracker).has_value(), c.accepted) << c.name;
        EXPECT_EQ(tracker.tracking(), c.accepted) << c.name;
    }
}

TEST(MeshTracker, AnErrorLeavesTheTrackingAsItWas) {
    MeshTracker tracker(0.5f);
    FakeModels models;
    models.detections = {detectedFace()};
    models.meshes = {boxMesh({600, 360}, {200, 300}), boxMesh({650, 360}, {200, 300})};
    models.frame(tracker);
    models.frame(tracker);
    const auto failing = [](const Roi&) -> std::optional<FaceMesh> { throw std::runtime_error("model failed"); };
    EXPECT_THROW(tracker.track(1280, 720, failing, [] { return std::optional<BlazeFaceDetection>(); }), std::runtime_error);
    EXPECT_TRUE(tracker.tracking());
    EXPECT_EQ(tracker.trackedCenter(), glm::vec2(650, 360));
    EXPECT_EQ(tracker.trackedVelocity(), glm::vec2(50, 0));
}
