// The kernels that handle runs of sixteen pixels write what their one-pixel-per-work-item
// versions (PixelKernels.hpp, built with the renderer's source) wrote, within one level, on the
// photo: full rows, a width that leaves a partial run at the end of each row, and outputs wider
// than their source (clamped reads).
#include "PallavornCore/Retouch/RendererImageTextures.hpp"
#include "PallavornCore/Retouch/RetouchFieldContract.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/RetouchKernelTable.hpp"
#include "PallavornCore/Retouch/RetouchShaderSource.hpp"
#include "PallavornCore/Retouch/RetouchUniforms.hpp"
#include "PallavornCore/Retouch/tests/PixelKernels.hpp"
#include "PallavornCore/Retouch/tests/RetouchTestSupport.hpp"
#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Library.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Compute/TextureCache.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

using namespace pallavorn;
using namespace retouch_test;

namespace {

using Bytes = std::vector<std::uint8_t>;

class RunKernelsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        device = gpu::Device::systemDefault();
        ASSERT_NE(device, nullptr);
        queue = device->makeCommandQueue();
        kernels = device->makeLibrary(RetouchShaderSource::load() + pixelKernelSource);
        photo = graceHopperFrame();
    }

    // The photo's first `width` columns, sharing the photo's rows (so the row pitch exceeds the width).
    static std::shared_ptr<gpu::Texture> photoTexture(int width) {
        return gpu::TextureCache::create(device).cache->makeTexture(photo, gpu::PixelFormat::bgra8Unorm, width,
                                                                    photo->height()).texture;
    }

    static std::shared_ptr<gpu::Texture> texture(gpu::PixelFormat format, int width, int height) {
        return device->makeTexture({format, width, height, gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite});
    }

    static std::shared_ptr<gpu::Buffer> buffer(const void* bytes, std::size_t length) {
        auto made = device->makeBuffer(length);
        std::memcpy(made->contents(), bytes, length);
        return made;
    }

    // The output's pixels, row after row without padding.
    static Bytes read(const std::shared_ptr<gpu::Texture>& output) {
        const std::size_t rowBytes = std::size_t(output->width()) * gpu::bytesPerPixel(output->pixelFormat());
        auto readback = device->makeBuffer(rowBytes * std::size_t(output->height()));
        auto commands = queue->makeCommandBuffer();
        commands->makeBlitCommandEncoder().copy(output, readback, rowBytes,
                                                {std::size_t(output->width()), std::size_t(output->height())});
        commands->commit();
        commands->waitUntilCompleted();
        const auto* first = static_cast<const std::uint8_t*>(readback->contents());
        return {first, first + readback->length()};
    }

    // The mask of triangles (ordered top first, as the renderer uploads them) over the opacity
    // image's channel, as the renderer's mask pass writes it.
    static std::shared_ptr<gpu::Texture> triangleMask(const std::vector<TriangleUniform>& triangles, int channel) {
        const auto ordered = RetouchGeometry::orderedByTop(triangles);
        const auto records = buffer(ordered.data(), ordered.size() * sizeof(TriangleUniform));
        const auto count = std::uint32_t(triangles.size());
        const auto opacity = RendererImageTextures::loadMaskTexture(*device, *queue, "skin_mask", channel);
        const auto mask = texture(gpu::PixelFormat::r32Float, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
        run(kernelName(RetouchKernel::skinMask), pixelsPerWorkItem(RetouchKernel::skinMask), [&](auto& encoder) {
            encoder.setTexture(opacity, 0);
            encoder.setTexture(mask, 1);
            encoder.setBuffer(records, 0);
            encoder.setBytes(&count, sizeof(count), 1);
        }, mask, nullptr);
        return mask;
    }

    static std::string perPixel(RetouchKernel kernel) { return std::string(kernelName(kernel)) + "PerPixel"; }

    // Binds a kernel's arguments after its pipeline is set.
    using Bind = std::function<void(gpu::ComputeCommandEncoder&)>;

    // Runs the kernel of that name into `output`, one work item per `run` pixels of a row; an
    // output that the kernel changes in place first receives a copy of `initial`.
    static Bytes run(const std::string& name, std::size_t run, const Bind& bind,
                     const std::shared_ptr<gpu::Texture>& output, const std::shared_ptr<gpu::Texture>& initial) {
        const auto pipeline = device->makeComputePipelineState(*kernels->makeFunction(name));
        auto commands = queue->makeCommandBuffer();
        if (initial) {
            commands->makeBlitCommandEncoder().copy(initial, output,
                                                    {std::size_t(output->width()), std::size_t(output->height())});
        }
        auto encoder = commands->makeComputeCommandEncoder();
        encoder.setComputePipelineState(pipeline);
        bind(encoder);
        encoder.dispatchThreads({(std::size_t(output->width()) + run - 1) / run, std::size_t(output->height())}, {8, 8});
        commands->commit();
        commands->waitUntilCompleted();
        EXPECT_EQ(commands->status(), gpu::CommandBuffer::Status::completed) << commands->error()->what();
        return read(output);
    }

    // Runs both versions of the kernel and expects their outputs within one level: one unit of a
    // byte for BGRA outputs, 1/255 for float masks.
    static void expectSameOutput(RetouchKernel kernel, const Bind& bind, const std::shared_ptr<gpu::Texture>& output,
                                 const std::shared_ptr<gpu::Texture>& initial = nullptr) {
        const Bytes expected = run(perPixel(kernel), 1, bind, output, initial);
        const Bytes actual = run(kernelName(kernel), pixelsPerWorkItem(kernel), bind, output, initial);
        ASSERT_EQ(actual.size(), expected.size());
        const bool floats = output->pixelFormat() == gpu::PixelFormat::r32Float;
        const std::size_t step = floats ? sizeof(float) : 1;
        double largest = 0;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < actual.size(); i += step) {
            double difference = std::abs(int(actual[i]) - int(expected[i]));
            if (floats) {
                float a = 0, b = 0;
                std::memcpy(&a, &actual[i], sizeof(float));
                std::memcpy(&b, &expected[i], sizeof(float));
                difference = std::abs(double(a) - double(b)) * 255;
            }
            largest = std::max(largest, difference);
            differing += difference != 0;
        }
        EXPECT_LE(largest, 1.0) << kernelName(kernel) << ": " << differing << " values differ";
    }

    static inline std::shared_ptr<gpu::Device> device;
    static inline std::shared_ptr<gpu::CommandQueue> queue;
    static inline std::shared_ptr<gpu::Library> kernels;
    static inline video::PixelBufferRef photo;
};

// Source widths: whole runs (512), a partial run at each row's end (509); outputs as wide as the
// source, and wider (the reads clamp to the source's last column).
struct FrameCase {
    int sourceWidth;
    int outputWidth;
};
const FrameCase frameCases[] = {{512, 512}, {509, 509}, {509, 530}};

TEST_F(RunKernelsTest, FrameCopiesMatch) {
    for (const auto kernel : {RetouchKernel::copyFrame, RetouchKernel::copyMirror}) {
        for (const auto [sourceWidth, outputWidth] : frameCases) {
            SCOPED_TRACE(std::to_string(sourceWidth) + " -> " + std::to_string(outputWidth));
            const auto source = photoTexture(sourceWidth);
            const auto output = texture(gpu::PixelFormat::bgra8Unorm, outputWidth, photo->height());
            expectSameOutput(kernel, [&](auto& encoder) {
                encoder.setTexture(source, 0);
                encoder.setTexture(output, 1);
            }, output);
        }
    }
}

TEST_F(RunKernelsTest, SharpeningMatchesAtEveryStrength) {
    for (const float sharpness : {0.0f, 0.4f, 1.0f}) {
        for (const int width : {512, 509}) {
            SCOPED_TRACE(std::to_string(sharpness) + " at " + std::to_string(width));
            const auto source = photoTexture(width);
            const auto output = texture(gpu::PixelFormat::bgra8Unorm, width, photo->height());
            expectSameOutput(RetouchKernel::qualityCas, [&](auto& encoder) {
                encoder.setTexture(source, 0);
                encoder.setTexture(output, 1);
                encoder.setBytes(&sharpness, sizeof(sharpness), 0);
            }, output);
        }
    }
}

TEST_F(RunKernelsTest, ToneGradeMatchesForEveryLook) {
    for (const auto tone : allRetouchTones) {
        if (!appliesGrade(tone)) {
            continue;
        }
        SCOPED_TRACE(caseName(tone));
        const auto table = RendererImageTextures::loadToneLUTTexture(*device, *queue, std::string("tone_") + caseName(tone));
        const auto source = photoTexture(509);
        const auto output = texture(gpu::PixelFormat::bgra8Unorm, 509, photo->height());
        expectSameOutput(RetouchKernel::toneGrade, [&](auto& encoder) {
            encoder.setTexture(source, 0);
            encoder.setTexture(output, 1);
            encoder.setTexture(table, 2);
        }, output);
    }
}

// A field that pushes the middle of the frame outwards by up to 14 pixels, as the perspective
// correction does, and leaves the corners nearly still; or, like the face's own field, leaves
// everything still beyond `stillBeyond` of the frame's size from the middle.
std::vector<glm::vec2> bulgingOffsets(float stillBeyond = 1) {
    std::vector<glm::vec2> offsets;
    for (int row = 0; row < RetouchGeometry::perspectiveGridHeight; ++row) {
        for (int column = 0; column < RetouchGeometry::perspectiveGridWidth; ++column) {
            const glm::vec2 d(float(column) / (RetouchGeometry::perspectiveGridWidth - 1) - 0.5f,
                              float(row) / (RetouchGeometry::perspectiveGridHeight - 1) - 0.5f);
            const bool still = d.x * d.x + d.y * d.y > stillBeyond * stillBeyond;
            offsets.push_back(still ? glm::vec2(0) : d * 28.0f * std::exp(-8 * (d.x * d.x + d.y * d.y)));
        }
    }
    return offsets;
}

// The photo with its alpha varying from pixel to pixel.
video::PixelBufferRef translucentPhoto() {
    auto image = graceHopperImage();
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            image.pixel(x, y)[3] = std::uint8_t(x * 7 + y * 3);
        }
    }
    return graphics::makeBGRAPixelBuffer(image);
}

// Outputs of 1280 pixels give cells of 13.3 pixels, which the warp reads once per run; narrower
// ones give smaller cells, which it reads for each pixel. The fields move every run, or only those
// near the middle (the others are copied); opaque sources blend no alpha.
TEST_F(RunKernelsTest, PerspectiveWarpMatches) {
    const auto translucent = translucentPhoto();
    for (const float stillBeyond : {1.0f, 0.3f}) {
        const auto offsets = bulgingOffsets(stillBeyond);
        const auto field = buffer(offsets.data(), offsets.size() * sizeof(glm::vec2));
        for (const auto [sourceWidth, outputWidth] : {FrameCase{512, 512}, {509, 509}, {509, 530}, {512, 1280}}) {
            for (const auto& frame : {photo, translucent}) {
                SCOPED_TRACE(std::to_string(sourceWidth) + " -> " + std::to_string(outputWidth) + " still beyond " +
                             std::to_string(stillBeyond) + (frame == photo ? ", opaque" : ", translucent"));
                const auto source =
                    gpu::TextureCache::create(device).cache->makeTexture(frame, gpu::PixelFormat::bgra8Unorm, sourceWidth,
                                                                         frame->height()).texture;
                const auto output = texture(gpu::PixelFormat::bgra8Unorm, outputWidth, frame->height());
                const std::uint32_t parameters[4] = {RetouchGeometry::perspectiveGridWidth,
                                                     RetouchGeometry::perspectiveGridHeight,
                                                     std::uint32_t(outputWidth), std::uint32_t(frame->height())};
                expectSameOutput(RetouchKernel::perspectiveWarp, [&](auto& encoder) {
                    encoder.setTexture(source, 0);
                    encoder.setTexture(output, 1);
                    encoder.setBuffer(field, 0);
                    encoder.setBytes(parameters, sizeof(parameters), 1);
                }, output);
            }
        }
    }
}

// The photo's face as it is (the crop enlarges it: one sample per crop pixel), and scaled up
// three times about its middle (the crop shrinks it: four samples), each sampled plain and mirrored.
TEST_F(RunKernelsTest, FaceCropMatches) {
    const auto frame = photoTexture(photo->width());
    for (const float faceScale : {1.0f, 3.0f}) {
        auto points = graceHopperLandmarks();
        for (auto& point : points) {
            point = glm::vec2(264, 240) + (point - glm::vec2(264, 240)) * faceScale;
        }
        const auto geometry = RetouchGeometry::buildFrameGeometry(
            FaceLandmarks(points, FaceLandmarkCoordinateSpace::framePixels), photo->width(), photo->height(), std::nullopt);
        for (const bool mirrored : {false, true}) {
            SCOPED_TRACE(std::to_string(faceScale) + (mirrored ? " mirrored" : ""));
            const auto uniforms =
                RetouchUniforms::make(photo->width(), photo->height(), geometry, neutralSettings(), mirrored);
            const auto crop = texture(gpu::PixelFormat::bgra8Unorm, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
            expectSameOutput(RetouchKernel::crop, [&](auto& encoder) {
                encoder.setTexture(frame, 0);
                encoder.setTexture(crop, 1);
                encoder.setBytes(&uniforms, sizeof(uniforms), 0);
            }, crop);
        }
    }
}

// The change of a sharpened face crop pasted into the photo (and into its first 509 columns): only
// the region of interest changes, faded over the crop's edge.
TEST_F(RunKernelsTest, PasteMatches) {
    const auto geometry =
        RetouchGeometry::buildFrameGeometry(graceHopperFace(), photo->width(), photo->height(), std::nullopt);
    const auto uniforms = RetouchUniforms::make(photo->width(), photo->height(), geometry, neutralSettings(), false);
    const auto original = texture(gpu::PixelFormat::bgra8Unorm, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
    const auto final = texture(gpu::PixelFormat::bgra8Unorm, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
    const auto frame = photoTexture(photo->width());
    const float sharpness = 1;
    run(perPixel(RetouchKernel::crop), 1, [&](auto& encoder) {
        encoder.setTexture(frame, 0);
        encoder.setTexture(original, 1);
        encoder.setBytes(&uniforms, sizeof(uniforms), 0);
    }, original, nullptr);
    run(perPixel(RetouchKernel::qualityCas), 1, [&](auto& encoder) {
        encoder.setTexture(original, 0);
        encoder.setTexture(final, 1);
        encoder.setBytes(&sharpness, sizeof(sharpness), 0);
    }, final, nullptr);
    for (const int width : {512, 509}) {
        SCOPED_TRACE(width);
        const auto pasted = texture(gpu::PixelFormat::bgra8Unorm, width, photo->height());
        expectSameOutput(RetouchKernel::paste, [&](auto& encoder) {
            encoder.setTexture(pasted, 0);
            encoder.setTexture(original, 1);
            encoder.setTexture(final, 2);
            encoder.setBytes(&uniforms, sizeof(uniforms), 0);
        }, pasted, photoTexture(width));
    }
}

// The skin composite of the photo's face crop under the face mask (and with the mask bypassed),
// driven by a field whose four amounts vary across the face, from below 0 to above 1.
TEST_F(RunKernelsTest, SkinCompositeMatches) {
    const auto geometry =
        RetouchGeometry::buildFrameGeometry(graceHopperFace(), photo->width(), photo->height(), std::nullopt);
    const auto crop = texture(gpu::PixelFormat::bgra8Unorm, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
    const auto frame = photoTexture(photo->width());
    const auto cropUniforms = RetouchUniforms::make(photo->width(), photo->height(), geometry, neutralSettings(), false);
    run(perPixel(RetouchKernel::crop), 1, [&](auto& encoder) {
        encoder.setTexture(frame, 0);
        encoder.setTexture(crop, 1);
        encoder.setBytes(&cropUniforms, sizeof(cropUniforms), 0);
    }, crop, nullptr);
    const auto mask = triangleMask(geometry.faceMaskTriangles, 0);
    // Every skin amount keeps clear of the photo's eyes.
    const auto eyeMask = triangleMask(geometry.eyeTriangles, 2);
    std::vector<float> amounts;
    for (int row = 0; row < RetouchFieldContract::skinFieldHeight; ++row) {
        for (int column = 0; column < RetouchFieldContract::skinFieldWidth; ++column) {
            for (int channel = 0; channel < 4; ++channel) {
                amounts.push_back(0.5f + 0.7f * std::sin(0.3f * float(column) + 0.45f * float(row) + 1.7f * float(channel)));
            }
        }
    }
    const auto upload = buffer(amounts.data(), amounts.size() * sizeof(float));
    const auto field = texture(gpu::PixelFormat::rgba32Float, RetouchFieldContract::skinFieldWidth,
                               RetouchFieldContract::skinFieldHeight);
    run(kernelName(RetouchKernel::uploadSkin), 1, [&](auto& encoder) {
        encoder.setTexture(field, 0);
        encoder.setBuffer(upload, 0);
    }, field, nullptr);
    for (const bool maskBypass : {false, true}) {
        SCOPED_TRACE(maskBypass ? "mask bypassed" : "under the face mask");
        auto settings = neutralSettings();
        settings.maskBypass = maskBypass;
        const auto uniforms = RetouchUniforms::make(photo->width(), photo->height(), geometry, settings, true);
        const auto composite =
            texture(gpu::PixelFormat::bgra8Unorm, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
        expectSameOutput(RetouchKernel::skinWarp, [&](auto& encoder) {
            encoder.setTexture(crop, 0);
            encoder.setTexture(field, 1);
            encoder.setTexture(mask, 2);
            encoder.setTexture(eyeMask, 3);
            encoder.setTexture(composite, 4);
            encoder.setBytes(&uniforms, sizeof(uniforms), 0);
        }, composite);
    }
}

TEST_F(RunKernelsTest, TriangleMasksMatch) {
    const auto geometry =
        RetouchGeometry::buildFrameGeometry(graceHopperFace(), photo->width(), photo->height(), std::nullopt);
    const struct {
        const char* name;
        const std::vector<TriangleUniform>& triangles;
        int channel;
    } masks[] = {{"eye mask", geometry.eyeTriangles, 2}, {"face mask", geometry.faceMaskTriangles, 0}};
    for (const auto& m : masks) {
        SCOPED_TRACE(m.name);
        ASSERT_FALSE(m.triangles.empty());
        // As the renderer uploads them: top first.
        const auto ordered = RetouchGeometry::orderedByTop(m.triangles);
        const auto triangles = buffer(ordered.data(), ordered.size() * sizeof(TriangleUniform));
        const auto count = std::uint32_t(m.triangles.size());
        const auto opacity = RendererImageTextures::loadMaskTexture(*device, *queue, "skin_mask", m.channel);
        const auto mask = texture(gpu::PixelFormat::r32Float, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
        expectSameOutput(RetouchKernel::skinMask, [&](auto& encoder) {
            encoder.setTexture(opacity, 0);
            encoder.setTexture(mask, 1);
            encoder.setBuffer(triangles, 0);
            encoder.setBytes(&count, sizeof(count), 1);
        }, mask);
    }
}

} // namespace
