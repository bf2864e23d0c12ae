/*
 * Unit tests for the retouch value types. They cover the landmark count check and coordinate
 * scaling, tone raw values and grading, the flags derived from settings and their equality when a
 * value is NaN, and frame-count clamping in the pipeline configuration. They also check the fixed
 * error texts, the diagnostics console line and the no-op landmarker and zero model runner. Each
 * test builds its values directly; only the provider test creates a pixel buffer.
 */
#include "PallavornCore/Retouch/FaceLandmarking.hpp"
#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchFrameResult.hpp"
#include "PallavornCore/Retouch/RetouchModelRunning.hpp"
#include "PallavornCore/Retouch/RetouchPipelineConfiguration.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace pallavorn;

namespace {

RetouchSettings neutralSettings() {
    // Positional order follows RetouchSettings' declaration, the same as the shared neutral
    // settings in the test support header.
    return RetouchSettings{0, 0, 0, 0, 0, 0, 1, 0, RetouchTone::natural, 0, 0, false, false, RetouchDebugMode::off};
}

} // namespace

TEST(FaceLandmarks, RequiresExactly93Points) {
    // One below the required count, one above it and an empty list.
    for (const std::size_t count : {92u, 94u, 0u}) {
        try {
            FaceLandmarks landmarks(std::vector<glm::vec2>(count), FaceLandmarkCoordinateSpace::framePixels);
            FAIL() << count << " points were accepted";
        } catch (const RetouchError& error) {
            EXPECT_EQ(error.errorCase(), RetouchError::Case::invalidLandmarkCount);
            // The error's code carries the number of points that was given.
            EXPECT_EQ(error.code(), static_cast<std::int64_t>(count));
            EXPECT_EQ(std::string(error.what()),
                      "Expected exactly 93 head landmarks, got " + std::to_string(count) + ".");
        }
    }
    EXPECT_NO_THROW(FaceLandmarks(std::vector<glm::vec2>(93), FaceLandmarkCoordinateSpace::framePixels));
}

TEST(FaceLandmarks, FramePointsScaleOnlyNormalizedPoints) {
    std::vector<glm::vec2> points(93, glm::vec2(0.5f, 0.25f));
    const FaceLandmarks normalized(points, FaceLandmarkCoordinateSpace::normalized);
    // Normalized points are scaled by the frame size: (0.5*1920, 0.25*1080) = (960, 270).
    EXPECT_EQ(normalized.framePoints(1920, 1080)[0], glm::vec2(960, 270));
    const FaceLandmarks pixels(points, FaceLandmarkCoordinateSpace::framePixels);
    // Frame-pixel points come back unchanged whatever frame size is passed.
    EXPECT_EQ(pixels.framePoints(1920, 1080)[92], glm::vec2(0.5f, 0.25f));
}

TEST(RetouchTone, RawValuesAndGrading) {
    // Raw values are valid only from 0 through 5; values outside that range give no tone.
    EXPECT_FALSE(retouchToneFromRawValue(6).has_value());
    EXPECT_FALSE(retouchToneFromRawValue(-1).has_value());
    for (int raw = 0; raw < 6; ++raw) {
        // allRetouchTones is ordered by raw value, so each index round-trips through rawValue and
        // retouchToneFromRawValue.
        EXPECT_EQ(rawValue(allRetouchTones[static_cast<std::size_t>(raw)]), raw);
        EXPECT_EQ(retouchToneFromRawValue(raw), allRetouchTones[static_cast<std::size_t>(raw)]);
    }
    EXPECT_STREQ(caseName(RetouchTone::presenting), "presenting");
    // The natural tone applies no grade, while the other looks (window here) do.
    EXPECT_FALSE(appliesGrade(RetouchTone::natural));
    EXPECT_TRUE(appliesGrade(RetouchTone::window));
}

TEST(RetouchSettings, DerivedFlags) {
    auto settings = neutralSettings();
    settings.tone = RetouchTone::warm;
    settings.debugMode = RetouchDebugMode::montage;
    // The montage debug mode turns off the grade even though a grading tone is selected.
    EXPECT_FALSE(settings.gradeActive());
    settings.debugMode = RetouchDebugMode::off;
    EXPECT_TRUE(settings.gradeActive());
    EXPECT_FALSE(settings.qualityActive());
    settings.sharpen = 0.01f;
    // Any sharpen above zero, even 0.01, makes the quality pass active.
    EXPECT_TRUE(settings.qualityActive());

    auto withNaN = neutralSettings();
    withNaN.gain = std::nanf("");
    // A NaN field makes the settings unequal to themselves, so equality compares floating-point
    // fields by their IEEE value.
    EXPECT_NE(withNaN, withNaN);
}

TEST(RetouchPipelineConfiguration, KeepsAtLeastTwoFramesInFlight) {
    // Counts below two, including negative ones, are stored as two; larger counts are kept.
    for (const auto& [given, stored] : {std::pair{0, 2}, {1, 2}, {2, 2}, {5, 5}, {-3, 2}}) {
        EXPECT_EQ(RetouchPipelineConfiguration(1920, 1080, given, RetouchCompositePath::fused, false, true)
                      .inflightBufferCount,
                  stored);
    }
}

TEST(RetouchError, FixedTexts) {
    // Numeric codes are printed in decimal, as the unsupported pixel format case shows.
    const std::pair<RetouchError, const char*> cases[] = {
        {RetouchError::shaderLibraryUnavailable("no source"), "Could not load OpenCL shader library: no source"},
        {RetouchError::pipelineCreationFailed("k"), "Could not create OpenCL pipeline: k"},
        {RetouchError::textureCacheFailed(-6660), "OpenCL texture cache failed with code -6660."},
        {RetouchError::pixelBufferPoolFailed(-6681), "PixelBufferPool failed with code -6681."},
        {RetouchError::pixelBufferAllocationFailed(-6689),
         "PixelBufferPool::createPixelBuffer failed with code -6689."},
        {RetouchError::modelNotConfigured("skin"), "TFLite model is not configured: skin"},
        {RetouchError::modelOutputShape("10 values"), "Unexpected model output shape: 10 values"},
        {RetouchError::unsupportedPixelFormat(0x34323076), "Unsupported PixelBuffer pixel format: 875704438."},
        {RetouchError::metalUnavailable(), "OpenCL is unavailable on this computer."},
        {RetouchError::commandQueueUnavailable(), "Could not create an OpenCL command queue."},
        {RetouchError::missingLandmarks(), "No face landmarks were available for this frame."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.description(), text);
    }
    // Errors compare equal only when both the case and the message match; the same text under
    // different cases is unequal.
    EXPECT_EQ(RetouchError::modelOutputShape("a"), RetouchError::modelOutputShape("a"));
    EXPECT_FALSE(RetouchError::modelOutputShape("a") == RetouchError::modelNotConfigured("a"));
}

TEST(RetouchFrameDiagnostics, ConsoleLine) {
    // The expected line shows the formatting: crop corners and settings are rounded (12.34 prints
    // as 12.3, 300.06 as 300.1, 0.125 as 0.12), the field stats print three decimals and true
    // prints as mouth=open.
    const RetouchFrameDiagnostics diagnostics{
        {1280, 720},  FaceLandmarkCoordinateSpace::framePixels, {12.34f, 5.0f}, {300.06f, 500.0f},
        {400, 100},   {480, 560}, true, 36, 12, 0.5f, 0.25f, 0.125f, 1.0f, RetouchFieldStats{-0.5f, 0.75f, 0.1234f},
    };
    EXPECT_EQ(diagnostics.consoleLine(),
              "[diag] frame=1280x720 lmk=framePixels roi=(400,100 480x560) cropMin=(12.3,5.0) cropMax=(300.1,500.0) "
              "mouth=open tris=12 settings=(c0.50 b0.25 w0.12 g1.00) skinField(min=-0.500 max=0.750 meanAbs=0.123)");
}

TEST(Providers, NoopLandmarkerFindsNothingAndZeroRunnerReturnsZeros) {
    NoopFaceLandmarker landmarker;
    auto frame = video::PixelBuffer::create(8, 8, video::kPixelFormat32BGRA).buffer;
    // The no-op landmarker reports no face for any frame.
    EXPECT_FALSE(landmarker.detectLandmarks(frame, video::MediaTime::make(0, 600)).has_value());

    ZeroModelRunner runner;
    const auto skin = runner.runSkin(frame, neutralSettings());
    const auto teeth = runner.runTeeth(frame);
    // The zero runner returns fields of fixed sizes, whatever frame and settings it is given.
    EXPECT_EQ(skin.size(), 10240u);
    EXPECT_EQ(teeth.size(), 65536u);
    EXPECT_TRUE(std::all_of(skin.begin(), skin.end(), [](float v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(teeth.begin(), teeth.end(), [](float v) { return v == 0; }));
}
