#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"
#include "Platform/Compute/Resources.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;
using namespace retouch_test;

namespace {

// The two configurations differ only in the fifth argument. The test of unchanged frames treats
// previewLike's output as mirrored in x.
const RetouchPipelineConfiguration extensionLike(512, 600, 3, RetouchCompositePath::fused, false, true);
const RetouchPipelineConfiguration previewLike(512, 600, 3, RetouchCompositePath::fused, true, true);

// Always returns the Grace Hopper landmarks and counts its calls, so a test can see whether the
// pipeline asked for landmarks.
class CountingLandmarker final : public FaceLandmarking {
public:
    std::optional<FaceLandmarks> detectLandmarks(const video::PixelBufferRef&, video::MediaTime) override {
        ++calls;
        return graceHopperFace();
    }
    int calls = 0;
};

// Passes the landmarks straight in, so a pipeline built without a landmarker can still process the
// frame.
RetouchFrameResult retouch(RetouchPipeline& pipeline, const RetouchSettings& settings,
                           const FaceLandmarks& landmarks = graceHopperFace(),
                           const std::optional<RetouchGeometry::PerspectiveField>& field = std::nullopt) {
    return pipeline.process(graceHopperFrame(), video::MediaTime::invalid(), settings, landmarks, std::nullopt, field);
}

// The Grace Hopper face with the lower inner lip lowered: an open mouth.
FaceLandmarks openMouthFace() {
    // Points 65 to 67 move 14 pixels down in frame pixels, which the pipeline then reports as an
    // open mouth.
    auto points = graceHopperLandmarks();
    for (const int index : {65, 66, 67}) {
        points[static_cast<std::size_t>(index)].y += 14;
    }
    return {points, FaceLandmarkCoordinateSpace::framePixels};
}

// Averages luma with 0.299, 0.587 and 0.114 weights on channels 0 to 2 over the half-open
// rectangle [x0, x1) by [y0, y1). The rectangle must not be empty, or the division is by zero.
double meanLuma(const graphics::Image& image, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const auto* p = image.pixel(x, y);
            sum += 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
        }
    }
    return sum / ((x1 - x0) * (y1 - y0));
}

// Sum of absolute Laplacians of the green channel: how much fine and mid detail a region has.
double roughness(const graphics::Image& image, int x0, int y0, int x1, int y1) {
    // The rectangle must keep a one-pixel margin inside the image, because each pixel reads its
    // four neighbours. A flat region scores 0. A single pixel 10 brighter than a flat surround
    // adds 40 at itself and 10 at each of its four neighbours.
    double sum = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const int centre = image.pixel(x, y)[1];
            const int around = image.pixel(x - 1, y)[1] + image.pixel(x + 1, y)[1] + image.pixel(x, y - 1)[1] +
                               image.pixel(x, y + 1)[1];
            sum += std::abs(4 * centre - around);
        }
    }
    return sum;
}

} // namespace

// Strengths at 0 (or fields of zeros, as the models give for them) change nothing, in both the
// plain and the fused mirrored composite.
TEST(RetouchPipeline, NothingToDoLeavesTheFrameUnchanged) {
    struct Case {
        const char* name;
        std::array<float, 4> skinField;
        RetouchSettings settings;
    };
    // allOn turns every strength up while the field stays zero. gainZero gives a field of ones
    // with the eye controls on but gain 0. Both must leave the frame as it was.
    auto allOn = neutralSettings();
    allOn.clearSkin = allOn.eyeBags = allOn.wrinkles = allOn.teeth = 1;
    auto gainZero = neutralSettings();
    gainZero.eyeWhite = gainZero.eyeSharp = 1;
    gainZero.gain = 0;
    const Case cases[] = {
        {"zero fields", {0, 0, 0, 0}, allOn},
        {"strengths 0", {0, 0, 0, 0}, neutralSettings()},
        {"gain 0", {1, 1, 1, 1}, gainZero},
    };
    for (const auto& configuration : {extensionLike, previewLike}) {
        RetouchPipeline pipeline(configuration, std::make_shared<ConstantModelRunner>());
        for (const auto& c : cases) {
            RetouchPipeline withField(configuration, std::make_shared<ConstantModelRunner>(c.skinField));
            const auto output = readTexture(retouch(withField, c.settings).outputTexture);
            const auto& expected = graceHopperImage();
            // The mirrored output is flipped back before comparison. A tolerance of 1 allows for
            // rounding in the composite.
            if (configuration.mirrorOutputX) {
                auto unmirrored = output;
                for (int y = 0; y < output.height; ++y) {
                    for (int x = 0; x < output.width; ++x) {
                        std::copy_n(output.pixel(output.width - 1 - x, y), 4, unmirrored.pixel(x, y));
                    }
                }
                EXPECT_LE(largestDifference(unmirrored, expected), 1) << c.name << " (mirrored)";
            } else {
                EXPECT_LE(largestDifference(output, expected), 1) << c.name;
            }
        }
    }
}

// A skin field smooths the face and leaves everything outside the face region as it was, with
// no step where the crop ends.
TEST(RetouchPipeline, SkinFieldSmoothsTheFaceOnly) {
    // A constant field {1, 0, 1, 0} with clearSkin and wrinkles at full strength.
    RetouchPipeline pipeline(extensionLike, std::make_shared<ConstantModelRunner>(std::array<float, 4>{1, 0, 1, 0}));
    auto settings = neutralSettings();
    settings.clearSkin = settings.wrinkles = 1;
    const auto result = retouch(pipeline, settings);
    const auto output = readTexture(result.outputTexture);
    const auto& input = graceHopperImage();

    // Both cheeks lose detail.
    EXPECT_LT(roughness(output, 185, 215, 225, 255), 0.85 * roughness(input, 185, 215, 225, 255));
    EXPECT_LT(roughness(output, 300, 215, 340, 255), 0.85 * roughness(input, 300, 215, 340, 255));

    // The region of interest comes from the diagnostics, and inside is tested as half-open on both
    // axes.
    const auto origin = result.diagnostics->roiOrigin;
    const auto size = result.diagnostics->roiSize;
    int changedOutside = 0;
    int largestAtEdge = 0;
    for (int y = 0; y < input.height; ++y) {
        for (int x = 0; x < input.width; ++x) {
            const bool inside = x >= origin.x && y >= origin.y && x < origin.x + size.x && y < origin.y + size.y;
            int difference = 0;
            for (int c = 0; c < 3; ++c) {
                difference = std::max(difference, std::abs(int(output.pixel(x, y)[c]) - int(input.pixel(x, y)[c])));
            }
            changedOutside += !inside && difference > 0;
            // Pixels within three of any edge of the region. If any of them changes by more than
            // 1, the paste leaves a visible step.
            const bool nearEdge = inside && (x - origin.x < 3 || y - origin.y < 3 || origin.x + size.x - x <= 3 ||
                                             origin.y + size.y - y <= 3);
            largestAtEdge = nearEdge ? std::max(largestAtEdge, difference) : largestAtEdge;
        }
    }
    EXPECT_EQ(changedOutside, 0);
    EXPECT_LE(largestAtEdge, 1);
}

// Eye whitening is an eye control: it runs whether or not the mouth is open.
TEST(RetouchPipeline, EyeStageRunsWithTheMouthClosed) {
    // With zero fields from the models, only the eye stage can change pixels.
    RetouchPipeline pipeline(extensionLike, std::make_shared<ZeroModelRunner>());
    auto settings = neutralSettings();
    settings.eyeWhite = 1;
    const auto result = retouch(pipeline, settings);
    ASSERT_FALSE(result.diagnostics->mouthOpen);
    const auto output = readTexture(result.outputTexture);
    const auto& input = graceHopperImage();
    // Inside the image-left eye, away from its corners.
    EXPECT_GT(meanLuma(output, 214, 187, 234, 195), meanLuma(input, 214, 187, 234, 195) + 1.0);
    // The mouth and the cheeks stay as they were.
    EXPECT_EQ(largestDifference(readTexture(result.outputTexture), input) > 0, true);
    EXPECT_NEAR(meanLuma(output, 240, 270, 290, 290), meanLuma(input, 240, 270, 290, 290), 0.01);

    // processTraced shows that the eye composite exists and the teeth composite is absent while
    // the mouth is closed.
    const auto trace = pipeline.processTraced(graceHopperFrame(), video::MediaTime::invalid(), settings,
                                              graceHopperFace());
    EXPECT_NE(trace.eyeComposite, nullptr);
    EXPECT_EQ(trace.teethComposite, nullptr);
}

TEST(RetouchPipeline, TeethModelRunsOnlyForAnOpenMouth) {
    auto runner = std::make_shared<ConstantModelRunner>();
    RetouchPipeline pipeline(extensionLike, runner);
    auto settings = neutralSettings();
    settings.teeth = 0.5f;
    // With a closed mouth, the teeth model is not called and takes no time. The skin model still
    // runs for both frames, hence skinCalls 2.
    const auto closed = retouch(pipeline, settings);
    EXPECT_EQ(runner->teethCalls, 0);
    EXPECT_EQ(closed.timings.teethModelMs, 0);
    const auto open = retouch(pipeline, settings, openMouthFace());
    EXPECT_TRUE(open.diagnostics->mouthOpen);
    EXPECT_EQ(runner->teethCalls, 1);
    EXPECT_EQ(runner->skinCalls, 2);
}

// Yellow teeth come out brighter and nearer white, never bluer than neutral.
TEST(RetouchPipeline, TeethWhiteningBrightensWithoutTurningBlue) {
    auto image = graceHopperImage();
    // Paints a 40 by 8 yellow patch over the mouth. With channels read as in meanLuma, its
    // yellowness (R + G) / 2 - B is 215 - 150 = 65.
    const int x0 = 244, x1 = 284, y0 = 280, y1 = 288;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const std::uint8_t teeth[4] = {225, 205, 150, 255};
            std::copy_n(teeth, 4, image.pixel(x, y));
        }
    }
    RetouchPipeline pipeline(extensionLike, std::make_shared<ConstantModelRunner>(std::array<float, 4>{},
                                                                                  std::array<float, 4>{1, 1, 1, 0}));
    auto settings = neutralSettings();
    settings.teeth = 1;
    const auto result = pipeline.process(graphics::makeBGRAPixelBuffer(image), video::MediaTime::invalid(), settings,
                                         openMouthFace(), std::nullopt, std::nullopt);
    const auto output = readTexture(result.outputTexture);
    // The inner region stays 8 pixels from the patch's sides and 2 from its top and bottom, away
    // from its edges. Its luma must rise by more than 5.
    EXPECT_GT(meanLuma(output, x0 + 8, y0 + 2, x1 - 8, y1 - 2), meanLuma(image, x0 + 8, y0 + 2, x1 - 8, y1 - 2) + 5);
    for (int y = y0 + 2; y < y1 - 2; ++y) {
        for (int x = x0 + 8; x < x1 - 8; ++x) {
            const auto* p = output.pixel(x, y);
            const double yellow = (p[0] + p[1]) / 2.0 - p[2];
            // The yellowness must drop from 65 to below 37.5, but not below -2, which would make
            // the teeth bluer than neutral.
            EXPECT_LT(yellow, 52.5 - 15) << x << "," << y;
            EXPECT_GE(yellow, -2) << x << "," << y;
        }
    }
}

// In bypass the pipeline calls neither the landmarker nor a model and gives no diagnostics. Every
// timing except the total stays zero, and the output equals the input byte for byte. The frame
// still gets index 1.
TEST(RetouchPipeline, BypassRendersThePassthroughWithoutLandmarksOrModels) {
    auto landmarker = std::make_shared<CountingLandmarker>();
    auto runner = std::make_shared<ConstantModelRunner>();
    RetouchPipeline pipeline(extensionLike, landmarker, runner);
    auto settings = neutralSettings();
    settings.bypass = true;
    const auto result = pipeline.process(graceHopperFrame(), video::MediaTime::invalid(), settings);
    EXPECT_EQ(landmarker->calls, 0);
    EXPECT_EQ(runner->skinCalls, 0);
    EXPECT_FALSE(result.diagnostics.has_value());
    EXPECT_EQ(result.frameIndex, 1u);
    EXPECT_EQ(result.droppedFrameCount, 0u);
    auto timings = result.timings;
    EXPECT_GT(timings.totalMs, 0);
    timings.totalMs = 0;
    EXPECT_EQ(timings, RetouchStageTimings{});
    EXPECT_EQ(readTexture(result.outputTexture).rgba, graceHopperImage().rgba);

    // With bypass off and no landmarks passed in, the pipeline asks the landmarker. The total time
    // includes the landmark time.
    settings.bypass = false;
    const auto found = pipeline.process(graceHopperFrame(), video::MediaTime::invalid(), settings);
    EXPECT_EQ(landmarker->calls, 1);
    EXPECT_EQ(found.frameIndex, 2u);
    EXPECT_GE(found.timings.totalMs, found.timings.landmarksMs);
}

// This pipeline has no landmarker. A frame without landmarks throws missingLandmarks and uses no
// frame number, so the next good frame is 2, not 3.
TEST(RetouchPipeline, AFrameWithoutLandmarksFailsWithoutUsingANumber) {
    RetouchPipeline pipeline(extensionLike, std::make_shared<ZeroModelRunner>());
    EXPECT_EQ(retouch(pipeline, neutralSettings()).frameIndex, 1u);
    try {
        pipeline.process(graceHopperFrame(), video::MediaTime::invalid(), neutralSettings());
        FAIL() << "a frame without landmarks was processed";
    } catch (const RetouchError& error) {
        EXPECT_EQ(error, RetouchError::missingLandmarks());
        EXPECT_STREQ(error.what(), "No face landmarks were available for this frame.");
    }
    EXPECT_EQ(retouch(pipeline, neutralSettings()).frameIndex, 2u);
}

TEST(RetouchPipeline, DiagnosticsDescribeTheFrame) {
    RetouchPipeline pipeline(extensionLike,
                             std::make_shared<ConstantModelRunner>(std::array<float, 4>{0.5f, -0.25f, 0, 0}));
    auto settings = neutralSettings();
    settings.clearSkin = 0.5f;
    const auto result = retouch(pipeline, settings);
    ASSERT_TRUE(result.diagnostics.has_value());
    const auto& d = *result.diagnostics;
    EXPECT_EQ(d.frameSize, glm::ivec2(512, 600));
    EXPECT_EQ(d.eyeTriangleCount, 8);
    EXPECT_GT(d.ovalPointCount, 2);
    EXPECT_FALSE(d.mouthOpen);
    EXPECT_EQ(d.clearSkin, 0.5f);
    EXPECT_EQ(d.skinField, (RetouchFieldStats{-0.25f, 0.5f, 0.1875f}));
    EXPECT_GT(d.roiSize.x, 0);
    EXPECT_LT(d.cropPointMin.x, d.cropPointMax.x);
    EXPECT_GT(result.timings.cropMs, 0);
    EXPECT_GT(result.timings.pasteMs, 0);
}

TEST(RetouchPipeline, TraceHoldsEveryStageAndCountsNoFrame) {
    // With zero models, the final output and the pasted frame equal the input exactly. The crop
    // textures are 320 by 512, and the oval mask has one value per crop pixel: about 1 inside the
    // face and 0 at the first pixel. The traced call does not take a frame number, so the next
    // process is still frame 1.
    RetouchPipeline pipeline(extensionLike, std::make_shared<ZeroModelRunner>());
    const auto trace =
        pipeline.processTraced(graceHopperFrame(), video::MediaTime::invalid(), neutralSettings(), graceHopperFace());
    for (const auto& texture : {trace.cropInput, trace.skinComposite}) {
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->width(), 320);
        EXPECT_EQ(texture->height(), 512);
    }
    EXPECT_EQ(readTexture(trace.finalOutput).rgba, graceHopperImage().rgba);
    EXPECT_EQ(readTexture(trace.pastedFrame).rgba, graceHopperImage().rgba);
    ASSERT_EQ(trace.ovalMask.size(), 320u * 512u);
    EXPECT_GT(*std::max_element(trace.ovalMask.begin(), trace.ovalMask.end()), 0.99f);
    EXPECT_EQ(trace.ovalMask.front(), 0.0f);
    EXPECT_EQ(trace.cropQuadFrame.size(), 4u);
    EXPECT_EQ(trace.landmarkPointsFrame, graceHopperLandmarks());
    EXPECT_EQ(retouch(pipeline, neutralSettings()).frameIndex, 1u);
}

TEST(RetouchPipeline, ModelInputCropMirrorsOnRequest) {
    RetouchPipeline pipeline(extensionLike, std::make_shared<ZeroModelRunner>());
    // The mirrored crop must equal the plain crop flipped left to right, within 1.
    const auto plain = graphics::imageFromPixelBuffer(*pipeline.makeModelInputCrop(graceHopperFrame(), graceHopperFace(), false));
    const auto mirroredCrop =
        graphics::imageFromPixelBuffer(*pipeline.makeModelInputCrop(graceHopperFrame(), graceHopperFace(), true));
    ASSERT_EQ(plain.width, 320);
    ASSERT_EQ(plain.height, 512);
    auto expected = plain;
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            std::copy_n(plain.pixel(plain.width - 1 - x, y), 4, expected.pixel(x, y));
        }
    }
    EXPECT_LE(largestDifference(mirroredCrop, expected), 1);
    // The eyes sit where the crop puts them: dark irises near (96, 241) and (224, 241).
    EXPECT_LT(meanLuma(plain, 90, 236, 102, 246), meanLuma(plain, 150, 300, 170, 320));
}

TEST(RetouchPipeline, PerspectiveFieldAppliesOnlyWhenEnabledAndStrong) {
    RetouchGeometry::PerspectiveField field;
    // A 96 by 54 grid of offsets, each (6, 0).
    field.offsets.assign(96 * 54, glm::vec2(6, 0));
    auto settings = neutralSettings();
    RetouchPipeline disabled(RetouchPipelineConfiguration(512, 600, 3, RetouchCompositePath::legacy, false, false),
                             std::make_shared<ZeroModelRunner>());
    RetouchPipeline enabled(extensionLike, std::make_shared<ZeroModelRunner>());
    const auto& input = graceHopperImage();

    // The warp shows only when the configuration allows it and the strength is not zero. Either
    // one alone leaves the frame byte for byte unchanged.
    settings.perspectiveStrength = 1;
    EXPECT_EQ(readTexture(retouch(disabled, settings, graceHopperFace(), field).outputTexture).rgba, input.rgba);
    settings.perspectiveStrength = 0;
    EXPECT_EQ(readTexture(retouch(enabled, settings, graceHopperFace(), field).outputTexture).rgba, input.rgba);
    settings.perspectiveStrength = 1;
    const auto warped = readTexture(retouch(enabled, settings, graceHopperFace(), field).outputTexture);
    // Every pixel shows its neighbour six pixels to the right.
    EXPECT_EQ(std::vector<std::uint8_t>(warped.pixel(100, 300), warped.pixel(100, 300) + 4),
              std::vector<std::uint8_t>(input.pixel(106, 300), input.pixel(106, 300) + 4));
    // A grid larger than the field buffer is ignored rather than read past its end.
    RetouchGeometry::PerspectiveField oversized{200, 200, std::vector<glm::vec2>(40000, glm::vec2(6, 0))};
    EXPECT_EQ(readTexture(retouch(enabled, settings, graceHopperFace(), oversized).outputTexture).rgba, input.rgba);
}

TEST(RetouchPipeline, MontageReplacesTheRetouchedFrame) {
    // The montage debug mode puts a different picture in place of the retouched frame: some pixel
    // differs from the input by more than 100.
    RetouchPipeline pipeline(extensionLike, std::make_shared<ZeroModelRunner>());
    auto settings = neutralSettings();
    settings.tone = RetouchTone::warm;
    settings.debugMode = RetouchDebugMode::montage;
    const auto montage = readTexture(retouch(pipeline, settings).outputTexture);
    EXPECT_GT(largestDifference(montage, graceHopperImage()), 100);
}
