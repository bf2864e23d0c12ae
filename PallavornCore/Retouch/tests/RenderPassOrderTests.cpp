/*
 * Checks which GPU passes the retouch renderer encodes for one frame, and in what order, by
 * attaching a pass log, rendering the test portrait once and comparing the logged pass names with
 * expected lists. passesOf builds the portrait's frame geometry, can swap in caller-given eye
 * triangles, renders into fresh crop and mouth textures and detaches the log again. The expected
 * lists are put together with concat around the shared retouch sequence. The tests cover the
 * composite paths with and without mirroring and sharpening, which skin settings add the eye mask,
 * and how many eye triangle records reach the mask pass.
 */
#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pallavorn;
using namespace retouch_test;

namespace {

// Renders one retouched frame of the test portrait and returns the passes it encoded.
std::vector<std::string> passesOf(GpuRetouchRenderer& renderer, const RetouchSettings& settings,
                                  const std::vector<TriangleUniform>* eyeTriangles = nullptr,
                                  RenderPassLog* log = nullptr) {
    RenderPassLog local;
    // Falls back to a local log when the caller gives none; a caller's log lets a test inspect the
    // pass records themselves, not just their names.
    RenderPassLog& passes = log ? *log : local;
    FrameGeometry geometry = RetouchGeometry::buildFrameGeometry(graceHopperFace(), 512, 600, std::nullopt);
    if (eyeTriangles) {
        // Replaces the eye triangles built from the landmarks, so a test controls exactly what the
        // eye mask pass receives.
        geometry.eyeTriangles = *eyeTriangles;
    }
    const unsigned usage = gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite;
    const auto crop = renderer.makeTexture(gpu::TextureDescriptor{gpu::PixelFormat::bgra8Unorm, 320, 512, usage});
    const auto mouth = renderer.makeTexture(gpu::TextureDescriptor{gpu::PixelFormat::bgra8Unorm, 128, 128, usage});
    // The log is attached only around this one render and detached after it, so the renderer never
    // keeps a pointer to the local log once it is destroyed at return.
    renderer.setPassLog(&passes);
    // The skin field passed is all zeros, so which passes are encoded depends only on the settings
    // and configuration.
    renderer.render(graceHopperFrame(), nullptr, crop, nullptr, mouth, geometry, settings,
                    std::vector<float>(40 * 64 * 4, 0.0f), std::nullopt, std::nullopt, nullptr);
    renderer.setPassLog(nullptr);
    std::vector<std::string> names;
    for (const auto& pass : passes) {
        names.push_back(pass.name);
    }
    return names;
}

// Starts from neutral settings and turns on only clearSkin, which is enough to bring in the skin
// passes.
RetouchSettings skinOnly(float sharpen = 0) {
    RetouchSettings settings = neutralSettings();
    settings.clearSkin = 0.6f;
    settings.sharpen = sharpen;
    return settings;
}

using Passes = std::vector<std::string>;
// The crop copy, skin upload, the face mask and the eye mask of this face's landmarks, the skin
// pass and the composite copy.
const Passes retouch = {"copy", "uploadSkinFieldKernel", "skinMaskKernel", "skinMaskKernel", "skinWarpKernel", "copy"};

// Joins the parts in the given order, so the expected list reads as the passes run.
Passes concat(std::initializer_list<Passes> parts) {
    Passes all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

// Without mirroring the frame is copied, the delta pasted and the output copied; sharpening
// replaces that final copy. Mirroring on the fused path skips the frame copy and pastes straight
// through pasteMirrorFusedKernel. Adding sharpening to mirroring, or using the legacy path, brings
// back the frame copy and ends with copyMirrorKernel.
TEST(RenderPassOrder, FusedAndLegacyCompositePaths) {
    const struct {
        const char* name;
        RetouchCompositePath path;
        bool mirror;
        float sharpen;
        Passes expected;
    } cases[] = {
        {"extension: no mirroring", RetouchCompositePath::fused, false, 0,
         concat({{"copyFrameKernel"}, retouch, {"pasteDeltaKernel", "copy"}})},
        {"extension with sharpening: it writes the output", RetouchCompositePath::fused, false, 0.3f,
         concat({{"copyFrameKernel"}, retouch, {"pasteDeltaKernel", "qualityCasSharpenKernel"}})},
        {"preview: mirroring, fused", RetouchCompositePath::fused, true, 0, concat({retouch, {"pasteMirrorFusedKernel"}})},
        {"preview with sharpening", RetouchCompositePath::fused, true, 0.3f,
         concat({{"copyFrameKernel"}, retouch, {"pasteDeltaKernel", "qualityCasSharpenKernel", "copyMirrorKernel"}})},
        {"legacy path with mirroring", RetouchCompositePath::legacy, true, 0,
         concat({{"copyFrameKernel"}, retouch, {"pasteDeltaKernel", "copyMirrorKernel"}})},
    };
    for (const auto& c : cases) {
        // Each case needs its own renderer because the composite path and mirroring are fixed by
        // the configuration it is built with.
        GpuRetouchRenderer renderer(RetouchPipelineConfiguration(512, 600, 3, c.path, c.mirror, false));
        EXPECT_EQ(passesOf(renderer, skinOnly(c.sharpen)), c.expected) << c.name;
    }
}

// Each skin setting keeps out of the eyes by the eye mask, drawn for it even with the eye effects
// off; with every setting off the skin pass copies and the mask is not drawn.
TEST(RenderPassOrder, SkinSettingsDrawTheEyeMaskBeforeTheSkinPass) {
    GpuRetouchRenderer renderer(RetouchPipelineConfiguration(512, 600, 3, RetouchCompositePath::fused, false, false));
    const Passes withEyeMask = {"copyFrameKernel", "copy", "uploadSkinFieldKernel", "skinMaskKernel", "skinMaskKernel",
                                "skinWarpKernel", "copy", "pasteDeltaKernel", "copy"};
    // Pointers to members let one loop switch on each of the three settings alone at 0.5; each
    // must give the same passes, eye mask included.
    for (const auto setting : {&RetouchSettings::clearSkin, &RetouchSettings::eyeBags, &RetouchSettings::wrinkles}) {
        RetouchSettings settings = neutralSettings();
        settings.*setting = 0.5f;
        EXPECT_EQ(passesOf(renderer, settings), withEyeMask);
    }
    Passes withoutEyeMask = withEyeMask;
    // The two mask passes share a name, so erasing the first one found leaves the sequence with a
    // single mask pass, as expected when all settings are off.
    withoutEyeMask.erase(std::find(withoutEyeMask.begin(), withoutEyeMask.end(), "skinMaskKernel"));
    EXPECT_EQ(passesOf(renderer, neutralSettings()), withoutEyeMask);
}

TEST(RenderPassOrder, EyeTrianglesAreUploadedAsRecordsUpToOneHundredSixty) {
    GpuRetouchRenderer renderer(RetouchPipelineConfiguration(512, 600, 3, RetouchCompositePath::fused, false, false));
    RetouchSettings eyes = skinOnly();
    eyes.eyeWhite = 0.5f;
    // Triangle i is filled from v = i + 1, so every record differs and truncation is visible: the
    // first triangle holds 1s and 0s, the eighth holds 8s.
    const auto triangles = [](std::size_t count) {
        std::vector<TriangleUniform> list;
        for (std::size_t i = 0; i < count; ++i) {
            const auto v = static_cast<float>(i + 1);
            list.push_back({{v, 0}, {0, v}, {v, v}, {v, 1}, {1, v}, {v, 2}});
        }
        return list;
    };
    // 8 triangles are uploaded as given; none still uploads one default record with a count of 0;
    // 200 are cut to their first 160 with a count of 160.
    const struct {
        std::size_t given;
        std::vector<TriangleUniform> uploaded;
        std::uint32_t count;
    } cases[] = {
        {8, triangles(8), 8},
        {0, {TriangleUniform{}}, 0},
        {200, triangles(160), 160},
    };
    for (const auto& c : cases) {
        const auto given = triangles(c.given);
        RenderPassLog log;
        const Passes names = passesOf(renderer, eyes, &given, &log);
        // The eye mask follows the face mask, before the skin pass, which keeps the eye-bag lift out of the eyes.
        EXPECT_EQ(names, Passes({"copyFrameKernel", "copy", "uploadSkinFieldKernel", "skinMaskKernel", "skinMaskKernel",
                                 "skinWarpKernel", "copy", "eyeEffectsKernel", "copy", "pasteDeltaKernel", "copy"}))
            << c.given;
        // Searching from the end finds the last mask pass, which is the eye mask since it follows
        // the face mask.
        const auto mask = std::find_if(log.rbegin(), log.rend(), [](const auto& pass) { return pass.name == "skinMaskKernel"; });
        ASSERT_NE(mask, log.rend());
        EXPECT_EQ(mask->triangleCount, c.count) << c.given;
        EXPECT_EQ(mask->triangleRecords, c.uploaded) << c.given;
    }
}
