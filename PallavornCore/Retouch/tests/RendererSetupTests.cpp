/*
 * Checks that the retouch renderer and pipeline fail while being built with a specific
 * RetouchError when a bundle file is missing or damaged, that resources placed directly at the
 * bundle root are still found, and that a kernel whose signature no longer fits its dispatch fails
 * the frame rather than construction. Each test works on a fresh BundleCopy, altering files under
 * its root before anything is built. The last two tests read a single bundled image: one checks
 * which channel a skin mask asset keeps, the other that lookup texture rows come out in reverse
 * order.
 */
#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"
#include "PallavornCore/Retouch/RendererImageTextures.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchPipeline.hpp"
#include "PallavornCore/Retouch/SkinMaskAsset.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Graphics/PNGCodec.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace pallavorn;
using namespace retouch_test;

namespace {

// A small legacy, unmirrored configuration shared by every test here that builds a renderer or
// pipeline.
const RetouchPipelineConfiguration smallConfiguration(64, 48, 2, RetouchCompositePath::legacy, false, false);

// Kernel sources live in the Shaders folder of the bundle copy; the default name is the main
// kernel file.
std::filesystem::path kernelFile(const BundleCopy& bundle, const std::string& name = "RetouchKernels.cl") {
    return bundle.root() / "Shaders" / name;
}

// ASSERT_NE inside this void helper only returns from the helper: the failure is recorded, the
// file is left as it was and the calling test goes on.
void replaceInFile(const std::filesystem::path& file, const std::string& from, const std::string& to) {
    std::string text = foundation::readFile(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    foundation::writeFileAtomically(file, text);
}

} // namespace

TEST(RendererSetup, FailsWithTheErrorOfWhatIsMissingOrBroken) {
    struct Case {
        const char* name;
        std::function<void(const BundleCopy&)> damage;
        RetouchError::Case errorCase;
        std::string detail; // the error's text, or a part of it for compiler messages
        bool exactDetail;
    };
    // Compiler messages are not fixed text, so the case that fails to compile only requires
    // "error" to appear in the detail; every other case matches its detail exactly.
    const Case cases[] = {
        {"no kernel source", [](const BundleCopy& b) { std::filesystem::remove(kernelFile(b)); },
         RetouchError::Case::shaderLibraryUnavailable, "RetouchKernels.cl resource not found.", true},
        {"no source of the whole-frame passes",
         [](const BundleCopy& b) { std::filesystem::remove(kernelFile(b, "RetouchFrameKernels.cl")); },
         RetouchError::Case::shaderLibraryUnavailable, "RetouchFrameKernels.cl resource not found.", true},
        {"kernel source that does not compile",
         [](const BundleCopy& b) { foundation::writeFileAtomically(kernelFile(b), "kernel void cropKernel( {"); },
         RetouchError::Case::shaderLibraryUnavailable, "error", false},
        {"a kernel missing",
         [](const BundleCopy& b) { replaceInFile(kernelFile(b), "kernel void debugMontageKernel(", "kernel void renamed("); },
         RetouchError::Case::pipelineCreationFailed, "Missing function debugMontageKernel.", true},
        {"no tone_soft image",
         [](const BundleCopy& b) { std::filesystem::remove(b.root() / "Resources" / "tone_soft.png"); },
         RetouchError::Case::shaderLibraryUnavailable, "tone_soft.png resource not found.", true},
        {"an image that is no PNG",
         [](const BundleCopy& b) { foundation::writeFileAtomically(b.root() / "Resources" / "skin_mask.png", "junk"); },
         RetouchError::Case::shaderLibraryUnavailable, "Could not decode skin_mask.png.", true},
    };
    for (const auto& c : cases) {
        BundleCopy bundle;
        c.damage(bundle);
        // ADD_FAILURE, not FAIL, is used inside the loop so that a renderer built by mistake does
        // not stop the remaining cases from running.
        try {
            GpuRetouchRenderer renderer(smallConfiguration);
            ADD_FAILURE() << c.name << ": the renderer was made";
        } catch (const RetouchError& error) {
            EXPECT_EQ(error.errorCase(), c.errorCase) << c.name << ": " << error.what();
            if (c.exactDetail) {
                EXPECT_EQ(error.detail(), c.detail) << c.name;
            } else {
                EXPECT_NE(error.detail().find(c.detail), std::string::npos) << c.name << ": " << error.detail();
            }
        }
    }
}

// The pipeline must pass the renderer's setup error on unchanged, so the whole error is compared,
// not just its case.
TEST(RendererSetup, PipelinePassesSetUpErrorsThroughUnchanged) {
    BundleCopy bundle;
    std::filesystem::remove(bundle.root() / "Resources" / "lookup.png");
    try {
        RetouchPipeline pipeline(smallConfiguration, std::make_shared<ZeroModelRunner>());
        FAIL() << "the pipeline was made";
    } catch (const RetouchError& error) {
        EXPECT_EQ(error, RetouchError::shaderLibraryUnavailable("lookup.png resource not found."));
    }
}

// Moves both kernel sources and the skin mask out of their folders to the bundle root; building
// the renderer must still succeed.
TEST(RendererSetup, FindsResourcesAtTheBundleRoot) {
    BundleCopy bundle;
    std::filesystem::rename(kernelFile(bundle), bundle.root() / "RetouchKernels.cl");
    std::filesystem::rename(kernelFile(bundle, "RetouchFrameKernels.cl"), bundle.root() / "RetouchFrameKernels.cl");
    std::filesystem::rename(bundle.root() / "Resources" / "skin_mask.png", bundle.root() / "skin_mask.png");
    EXPECT_NO_THROW(GpuRetouchRenderer renderer(smallConfiguration));
}

// A kernel whose arguments do not match its dispatch cannot be enqueued: the frame fails with a
// clear error instead of coming out wrong.
TEST(RendererSetup, APassThatCannotRunFailsTheFrame) {
    BundleCopy bundle;
    // Adds an extra parameter to copyFrameKernel. The renderer is still built outside the try, and
    // the failure is expected only when the frame runs that pass.
    replaceInFile(kernelFile(bundle, "RetouchFrameKernels.cl"),
                  "kernel void copyFrameKernel(global const uchar4* src, TextureInfo srcInfo,",
                  "kernel void copyFrameKernel(global const uchar4* src, TextureInfo srcInfo, float unexpected,");
    GpuRetouchRenderer renderer(smallConfiguration);
    auto frame = video::PixelBuffer::create(64, 48, video::kPixelFormat32BGRA).buffer;
    try {
        renderer.renderPassthrough(frame, neutralSettings());
        FAIL() << "the frame was rendered";
    } catch (const RetouchError& error) {
        EXPECT_EQ(error.errorCase(), RetouchError::Case::pipelineCreationFailed);
        EXPECT_NE(error.detail().find("copyFrameKernel"), std::string::npos) << error.detail();
    }
}

// The 2 x 1 image holds the bytes 10 to 40 and 50 to 80. Channel 0 gives {10, 50} and channel 2
// gives {30, 70}; 7 is clamped to 3, giving {40, 80}; -1 is clamped to 0. The chosen channel is
// returned in the field named red.
TEST(SkinMaskAsset, ReadsTheNamedChannelClampedToZeroToThree) {
    BundleCopy bundle;
    graphics::Image image{2, 1, {10, 20, 30, 40, 50, 60, 70, 80}};
    graphics::writePNG(image, bundle.root() / "Resources" / "probe.png");
    struct Case {
        int channel;
        std::vector<std::uint8_t> expected;
    };
    for (const auto& c : {Case{0, {10, 50}}, Case{2, {30, 70}}, Case{7, {40, 80}}, Case{-1, {10, 50}}}) {
        const auto asset = SkinMaskAsset::loadBundled("probe", c.channel);
        EXPECT_EQ(asset.width, 2);
        EXPECT_EQ(asset.height, 1);
        EXPECT_EQ(asset.red, c.expected) << "channel " << c.channel;
    }
}

// Writes a 1 x 3 image whose rows, top to bottom, start with 1, 4 and 7, then reads the texture
// back expecting the row starting with 7 first.
TEST(RendererImageTextures, LookupRowsAreStoredBottomUp) {
    BundleCopy bundle;
    graphics::Image image{1, 3, {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}};
    graphics::writePNG(image, bundle.root() / "Resources" / "lookup.png");
    auto device = gpu::Device::systemDefault();
    auto queue = device->makeCommandQueue();
    auto texture = RendererImageTextures::loadLookupTexture(*device, *queue);

    // Twelve bytes hold the texture's three pixels of four bytes each.
    auto readback = device->makeBuffer(12);
    auto commandBuffer = queue->makeCommandBuffer();
    commandBuffer->makeBlitCommandEncoder().copy(texture, readback, 4, {1, 3});
    commandBuffer->commit();
    // The copy must have finished before the buffer's contents are read.
    commandBuffer->waitUntilCompleted();
    const auto* bytes = static_cast<const std::uint8_t*>(readback->contents());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 12),
              (std::vector<std::uint8_t>{7, 8, 9, 255, 4, 5, 6, 255, 1, 2, 3, 255}));
}
