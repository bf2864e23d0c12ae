/*
 * Runs PreviewProcessor on the bundled models and checks how it classifies each frame, the sizes
 * and mirroring of its two images, and that its stages are timed. Further tests build processors
 * on folders that hold only some of the models. One processor and its settings store are shared by
 * the whole suite, so each test sets the store's base settings before it processes a frame. A
 * photo frame stands for a frame with a face, and a uniform grey frame for one without.
 */
#include "Glimsora/AppCore/Model/VcamControlSettings.hpp"
#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "Glimsora/Preview/PreviewProcessor.hpp"
#include "Glimsora/Preview/tests/PreviewTestSupport.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace glimsora;
using namespace preview_test;
namespace fs = std::filesystem;

namespace {

FilterSettings switchedOff() {
    // Switched off, a frame with a face reports a bypass, yet a frame without a face still reports
    // no face.
    FilterSettings filter;
    filter.enabled = false;
    return filter;
}

FilterSettings barelyAnyEffect() {
    FilterSettings filter;
    // All six strengths at 0.01 are counted as zero strength rather than as a retouch.
    filter.clearSkin = filter.eyeBags = filter.wrinkles = filter.teeth = filter.eyeWhite = filter.eyeSharp = 0.01f;
    return filter;
}

video::PixelBufferRef greyFrame() {
    auto frame = video::PixelBuffer::create(1280, 720, video::kPixelFormat32BGRA).buffer;
    video::PixelBufferLock lock(*frame);
    // A uniform grey frame holds no face, and its mirror image equals itself.
    std::fill(lock.data<std::uint8_t>(), lock.data<std::uint8_t>() + frame->dataSize(), std::uint8_t(128));
    return frame;
}

struct KindCase {
    const char* name;
    FilterSettings filter;
    bool face;
    PreviewTelemetryOutput kind;
};

class PreviewProcessorTest : public ::testing::TestWithParam<KindCase> {
protected:
    // Built once, and every case and test in the suite reuses it.
    static void SetUpTestSuite() {
        store_ = std::make_shared<PreviewSettingsStore>(FilterSettings().nativeSettings(), 0.55f);
        processor_ = new PreviewProcessor(store_, previewModelFolders());
    }
    static void TearDownTestSuite() {
        delete processor_;
        store_.reset();
    }

    static inline std::shared_ptr<PreviewSettingsStore> store_;
    static inline PreviewProcessor* processor_ = nullptr;
};

// Each kind of frame, and in each the processed image is the mirror image of the raw one (the
// retouch changes only the face, gently), which itself is not mirrored.
TEST_P(PreviewProcessorTest, ClassifiesEachFrameAndMirrorsOnlyTheProcessedImage) {
    const KindCase c = GetParam();
    // The bundled folders hold every model, so face tracking must be available before any kind can
    // be told apart.
    ASSERT_TRUE(processor_->hasFaceTracking());
    store_->setBase(c.filter.nativeSettings());
    const auto input = c.face ? photoFrame(1280, 720) : greyFrame();
    const auto output = processor_->process(input, video::MediaTime::invalid());
    EXPECT_EQ(output.outputKind, c.kind);
    const PreviewFrame& frame = output.frame;
    EXPECT_EQ(frame.width, 1280);
    EXPECT_EQ(frame.height, 720);
    ASSERT_EQ(frame.processed.width(), 1280);
    ASSERT_EQ(frame.raw.height(), 720);
    // With true, the processed image is compared against the raw one flipped left to right.
    const double mirrored = meanDifference(frame.processed, frame.raw, true);
    const double unmirrored = meanDifference(frame.processed, frame.raw, false);
    if (c.face) {
        // The retouch keeps the mirrored difference above zero, so it only has to be under a third
        // of the unmirrored one.
        EXPECT_LT(mirrored, unmirrored / 3) << "the processed image is no mirror image of the raw one";
        // The raw image is the camera frame itself.
        EXPECT_EQ(meanDifference(frame.raw, PixelBufferImageRenderer().render(*input).value(), false), 0.0);
    } else {
        // A grey frame looks the same either way, so only a near-zero mirrored difference is
        // checked.
        EXPECT_LT(mirrored, 2.0);
    }
    EXPECT_GT(output.timings.pipeline, 0.0);
    EXPECT_GT(output.timings.cgimage, 0.0);
    if (c.face) {
        EXPECT_GT(output.timings.landmarks, 0.0); // the tracking is timed, though it runs before the pipeline
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PreviewProcessorTest,
    ::testing::Values(KindCase{"retouched", FilterSettings(), true, PreviewTelemetryOutput::retouched},
                      KindCase{"switchedOff", switchedOff(), true, PreviewTelemetryOutput::passthroughBypass},
                      KindCase{"zeroStrength", barelyAnyEffect(), true, PreviewTelemetryOutput::passthroughZeroStrength},
                      KindCase{"noFace", FilterSettings(), false, PreviewTelemetryOutput::passthroughNoFace},
                      KindCase{"noFaceSwitchedOff", switchedOff(), false, PreviewTelemetryOutput::passthroughNoFace}),
    [](const auto& info) { return std::string(info.param.name); });

// Declared on the parameterised fixture so it uses the shared processor; it never calls GetParam.
TEST_F(PreviewProcessorTest, AFullHDFrameIsBroughtToThePreviewSize) {
    store_->setBase(FilterSettings().nativeSettings());
    const auto output = processor_->process(photoFrame(1920, 1080), video::MediaTime::invalid());
    EXPECT_EQ(output.outputKind, PreviewTelemetryOutput::retouched);
    // 1920×1080 comes out at 1280×720 on both images, and the resize step is timed.
    EXPECT_EQ(output.frame.raw.width(), 1280);
    EXPECT_EQ(output.frame.processed.height(), 720);
    EXPECT_GT(output.timings.resize, 0.0);
}

// A folder with links to some of the bundle's packages.
class ModelFolder {
public:
    explicit ModelFolder(std::initializer_list<const char*> packages) {
        char pattern[] = "/tmp/glimsora-preview-folder-XXXXXX";
        path_ = mkdtemp(pattern);
        // The links point into the first bundled folder, so a test can offer any subset of the
        // real packages without copying them.
        const fs::path bundled = previewModelFolders().front();
        for (const char* package : packages) {
            const std::string name = std::string(package) + ".mlpackage";
            fs::create_directory_symlink(bundled / name, path_ / name);
        }
    }
    // remove_all removes the links themselves, not the bundled packages they point to.
    ~ModelFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(PreviewProcessorSetUp, WithoutTheDetectorEveryFramePassesThroughAsAModelError) {
    ModelFolder folder({"RetouchSkin_fp16", "RetouchTeeth_fp16", "FaceMeshLandmarker_fp16"});
    auto store = std::make_shared<PreviewSettingsStore>(FilterSettings().nativeSettings(), 0);
    PreviewProcessor processor(store, {folder.path()});
    // With the mesh model but no detector, the processor is still built, only without face
    // tracking.
    EXPECT_FALSE(processor.hasFaceTracking());
    const auto output = processor.process(photoFrame(1280, 720), video::MediaTime::invalid());
    EXPECT_EQ(output.outputKind, PreviewTelemetryOutput::passthroughProcessError);
    // The frame passes through unretouched, so the processed image stays close to the mirrored raw
    // one.
    EXPECT_LT(meanDifference(output.frame.processed, output.frame.raw, true), 4.0);
}

TEST(PreviewProcessorSetUp, WithoutTheRetouchModelsThereIsNoProcessor) {
    ModelFolder folder({"RetouchSkin_fp16", "FaceMeshLandmarker_fp16", "BlazeFaceDetector_ane_fp16"});
    auto store = std::make_shared<PreviewSettingsStore>(FilterSettings().nativeSettings(), 0);
    try {
        // The teeth model is not among the links, so the constructor throws.
        PreviewProcessor processor(store, {folder.path()});
        FAIL() << "the processor was built without the teeth model";
    } catch (const pallavorn::RetouchError& error) {
        EXPECT_EQ(error.errorCase(), pallavorn::RetouchError::Case::modelNotConfigured);
    }
}

} // namespace
