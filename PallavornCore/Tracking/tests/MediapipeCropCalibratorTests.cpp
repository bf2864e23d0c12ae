/*
 * Tests MediapipeCropCalibrator, which loads a JSON calibration and turns mesh vertices into a
 * pair of eye positions. Each test writes its JSON into a fresh temporary directory through
 * CalibratorTest::load. A small calibration with anchors on vertices 2, 3 and 4, 5 makes the
 * predictions easy to work out by hand. Malformed content must raise a CalibratorError of the
 * malformed case, checked through malformedText, while undecodable JSON and a missing file surface
 * the decoder's and the file system's own exceptions. The last test uses the default-constructed
 * calibrator on a 478-vertex mesh.
 */
#include "PallavornCore/Tracking/CalibratorError.hpp"
#include "PallavornCore/Tracking/MediapipeCropCalibrator.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

using namespace pallavorn;
using Json = nlohmann::json;

namespace {

// A mesh whose left anchor (vertices 2, 3) and right anchor (vertices 4, 5) average to `left`
// and `right`, with the nose tip (vertex 1) at `nose`.
std::vector<glm::vec3> meshWith(glm::vec2 left, glm::vec2 right, glm::vec2 nose) {
    // Adding the spread to one vertex of a pair and subtracting it from the other leaves each
    // pair's average exactly at left or right. Vertex 0 is never an anchor.
    const glm::vec3 spread(0, 6, 0);
    return {{0, 0, 0},
            {nose, 9},
            glm::vec3(left, 1) - spread,
            glm::vec3(left, 1) + spread,
            glm::vec3(right, 1) + spread,
            glm::vec3(right, 1) - spread};
}

// Three features each get a row of four coefficients. Only the constant feature, flagged in
// constant_mask, has nonzero ones, -0.5 and 0.5, which the first test shows put the eyes on the
// anchors. The template eyes lie 127.04 pixels apart at one height.
Json calibration() {
    return Json{{"anchor_left_indices", {2, 3}},
                {"anchor_right_indices", {4, 5}},
                {"features", {"constant", "nose_x", "nose_y"}},
                {"feature_mean", {0.0, 0.0, 0.0}},
                {"feature_scale", {1.0, 1.0, 1.0}},
                {"constant_mask", {true, false, false}},
                {"template_left_px", {96.48, 240.9984}},
                {"template_right_px", {223.52, 240.9984}},
                {"coef", {{-0.5, 0.0, 0.5, 0.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}}}};
}

// Each coordinate is compared separately to within 1e-3.
void expectNear(glm::vec2 actual, glm::vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-3);
    EXPECT_NEAR(actual.y, expected.y, 1e-3);
}

class CalibratorTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place; the result is copied into directory_, so the local
        // array can go.
        char pattern[] = "/tmp/glimsora-calibration-XXXXXX";
        directory_ = mkdtemp(pattern);
    }
    // Removes the directory and everything written into it after each test.
    void TearDown() override { std::filesystem::remove_all(directory_); }

    MediapipeCropCalibrator load(const std::string& text) {
        const auto path = directory_ / "calibration.json";
        // The temporary stream is flushed and closed at the end of this statement, before the
        // calibrator reads the file.
        std::ofstream(path) << text;
        return MediapipeCropCalibrator(path);
    }
    MediapipeCropCalibrator load(const Json& json) { return load(json.dump()); }

    std::filesystem::path directory_;
};

// Returns the thrown CalibratorError's description after checking its case is malformed, or "no
// error" if nothing is thrown. Any other exception escapes to the test.
std::string malformedText(const std::function<void()>& action) {
    try {
        action();
    } catch (const CalibratorError& error) {
        EXPECT_EQ(error.errorCase(), CalibratorErrorCase::malformed);
        return error.description();
    }
    return "no error";
}

} // namespace

TEST_F(CalibratorTest, HalfTheAnchorDistanceEachWayPutsTheEyesOnTheAnchors) {
    const auto calibrator = load(calibration());
    for (const auto& [left, right] : {std::pair{glm::vec2(100, 120), glm::vec2(220, 120)},
                                      std::pair{glm::vec2(300, 80), glm::vec2(260, 190)}}) {
        // The nose coefficients are all zero here, so the nose position cannot move the eyes.
        const CropEyePair eyes = calibrator.calibratedEyes(meshWith(left, right, (left + right) * 0.5f + 20.0f));
        expectNear(eyes.left, left);
        expectNear(eyes.right, right);
    }
}

TEST_F(CalibratorTest, NoseFeaturesAreStandardisedAndTurnWithTheFace) {
    Json json = calibration();
    json["features"] = {"nose_x", "nose_y"};
    json["feature_mean"] = {0.1, 0.2};
    json["feature_scale"] = {2.0, 4.0};
    json["constant_mask"] = {false, false};
    // Each standardised feature is (raw - mean) / scale: nose_x (0.3 - 0.1) / 2 = 0.1 and nose_y
    // (0.6 - 0.2) / 4 = 0.1.
    json["coef"] = {{1.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};
    const auto calibrator = load(json);

    struct Case {
        glm::vec2 left, right, nose, expectedLeft, expectedRight;
    };
    // The nose sits 0.3 anchor distances along the eye line and 0.6 across it, so both
    // standardised features are 0.1: the left eye moves 0.1 along the line, the right one 0.1
    // across it (down the face).
    const Case cases[] = {
        {{100, 100}, {200, 100}, {180, 160}, {160, 100}, {150, 110}}, // upright
        {{100, 100}, {100, 200}, {40, 180}, {100, 160}, {90, 150}},   // turned a quarter clockwise
    };
    for (const auto& c : cases) {
        const CropEyePair eyes = calibrator.calibratedEyes(meshWith(c.left, c.right, c.nose));
        expectNear(eyes.left, c.expectedLeft);
        expectNear(eyes.right, c.expectedRight);
    }
}

TEST_F(CalibratorTest, CoincidingAnchorsGiveBothEyesAtTheCentre) {
    const auto calibrator = load(calibration());
    // Both anchors at (150, 90), so the anchor distance is zero.
    const CropEyePair eyes = calibrator.calibratedEyes(meshWith({150, 90}, {150, 90}, {150, 130}));
    expectNear(eyes.left, {150, 90});
    expectNear(eyes.right, {150, 90});
}

TEST_F(CalibratorTest, MalformedCalibrationsAreRefusedAtLoad) {
    struct Case {
        const char* key;
        Json value;
        const char* message;
    };
    // Each case replaces one key of the valid calibration. The anchor case reuses the left indices
    // reordered and repeated, and the last case puts both template eyes on one point.
    const Case cases[] = {
        {"coef", Json::array(), "Invalid crop calibration: coef must be N×4"},
        {"coef", {{1.0, 2.0, 3.0}, {0.0, 0.0, 0.0, 0.0}, {0.0, 0.0, 0.0, 0.0}}, "Invalid crop calibration: coef must be N×4"},
        {"feature_scale", {1.0, 1.0}, "Invalid crop calibration: feature/coefficient sizes disagree"},
        {"constant_mask", {true, false, false, false}, "Invalid crop calibration: feature/coefficient sizes disagree"},
        {"template_right_px", {1.0, 2.0, 3.0}, "Invalid crop calibration: template points must be 2D"},
        {"anchor_left_indices", Json::array(), "Invalid crop calibration: anchor index lists must not be empty"},
        {"anchor_right_indices", {3, 2, 2}, "Invalid crop calibration: left and right anchors must not be the same vertices"},
        {"template_right_px", {96.48, 240.9984}, "Invalid crop calibration: template eyes must be apart"},
    };
    for (const auto& c : cases) {
        Json json = calibration();
        json[c.key] = c.value;
        EXPECT_EQ(malformedText([&] { load(json); }), c.message) << c.key << " = " << c.value;
    }
}

TEST_F(CalibratorTest, UndecodableCalibrationsThrowTheDecodersError) {
    struct Case {
        const char* key;
        Json value; // null: the key is left out
    };
    // Each case removes a key or gives it a value of the wrong type or range; all must surface as
    // nlohmann::json's own exceptions, not CalibratorError.
    const Case cases[] = {
        {"coef", nullptr},
        {"anchor_left_indices", {2.5, 3}},
        {"feature_mean", {true, 0.0, 0.0}},
        {"features", {1, 2, 3}},
        {"constant_mask", {1, 0, 0}},
        {"template_left_px", {1e300, 0.0}},
        {"coef", "wide"},
    };
    for (const auto& c : cases) {
        Json json = calibration();
        // A null value stands for removing the key rather than storing null.
        if (c.value.is_null()) {
            json.erase(c.key);
        } else {
            json[c.key] = c.value;
        }
        EXPECT_THROW(load(json), Json::exception) << c.key << " = " << c.value;
    }
    // Text cut off mid-array fails in parsing, before any key is read.
    EXPECT_THROW(load(std::string("{\"coef\": [")), Json::parse_error);
    EXPECT_THROW(MediapipeCropCalibrator(directory_ / "absent.json"), std::system_error);
}

TEST_F(CalibratorTest, ExtraKeysAreIgnored) {
    Json json = calibration();
    json["comment"] = "where the numbers come from";
    const auto eyes = load(json).calibratedEyes(meshWith({10, 10}, {30, 10}, {20, 20}));
    expectNear(eyes.left, {10, 10});
}

// These calibrations load, but fail only when eyes are predicted. The unknown feature fails on
// each of two calls, and a zero feature scale gives non-finite eyes.
TEST_F(CalibratorTest, BadMeshesAndFeaturesFailEveryCall) {
    Json unknownFeature = calibration();
    unknownFeature["features"] = {"constant", "nose_x", "chin_y"};
    const auto withUnknownFeature = load(unknownFeature);
    Json zeroScale = calibration();
    zeroScale["feature_scale"] = {1.0, 0.0, 1.0};
    const auto withZeroScale = load(zeroScale);
    const auto calibrator = load(calibration());

    const auto mesh = meshWith({100, 100}, {200, 100}, {150, 140});
    for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(malformedText([&] { withUnknownFeature.calibratedEyes(mesh); }),
                  "Invalid crop calibration: unsupported feature chin_y");
    }
    EXPECT_EQ(malformedText([&] { withZeroScale.calibratedEyes(mesh); }),
              "Invalid crop calibration: predicted eyes are not finite");
    // Keeping five vertices drops index 5, which the right anchor needs.
    EXPECT_EQ(malformedText([&] { calibrator.calibratedEyes({mesh.begin(), mesh.begin() + 5}); }),
              "Invalid crop calibration: missing calibration anchor index 5");
    auto notANumber = mesh;
    notANumber[4].x = std::nanf("");
    EXPECT_EQ(malformedText([&] { calibrator.calibratedEyes(notANumber); }),
              "Invalid crop calibration: predicted eyes are not finite");
}

// The default constructor uses the bundled calibration. With every other vertex at (250, 260),
// corners 33 and 133 average to (220, 212), and 362 and 263 average to (312, 208).
TEST(BundledCalibration, PutsEachEyeMidwayBetweenItsCorners) {
    const MediapipeCropCalibrator calibrator;
    std::vector<glm::vec3> mesh(478, glm::vec3(250, 260, 0));
    mesh[33] = {200, 210, 3};
    mesh[133] = {240, 214, 1};
    mesh[362] = {290, 212, 1};
    mesh[263] = {334, 204, 3};
    const CropEyePair eyes = calibrator.calibratedEyes(mesh);
    expectNear(eyes.left, {220, 212});
    expectNear(eyes.right, {312, 208});
}
