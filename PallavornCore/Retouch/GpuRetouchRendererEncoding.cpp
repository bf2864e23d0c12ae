/*
 * Encodes the renderer's GPU passes into a caller's command buffer. Each kernel pass goes through
 * the region form of `dispatch`, which binds the given textures and buffers to slots in list
 * order, records the pass when a log is attached, and sizes the grid in runs of pixels. The copy,
 * upload, mask and finishing helpers are built on that dispatch. The upload and mask helpers write
 * into the frame set's buffers while encoding, and the GPU reads those buffers only when the
 * command buffer runs, so a buffer must not be refilled before then. `commitAndWait` and
 * `readbackR32Float` block until the GPU has finished.
 */
#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"

#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "Platform/Compute/CommandEncoders.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Library.hpp"
#include "Platform/Compute/Resources.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pallavorn {

namespace {

// Matches the 160 records that the frame set's triangle buffers hold. When a list is longer, only
// its first 160 triangles are kept, and this cut happens before they are ordered.
constexpr std::size_t maximumMaskTriangles = 160;

gpu::Size sizeOf(const gpu::Texture& texture) {
    return {static_cast<std::size_t>(texture.width()), static_cast<std::size_t>(texture.height())};
}

// Copies at most `count` floats into the start of the buffer; the rest keeps its content.
void fillBuffer(gpu::Buffer& buffer, const std::vector<float>& values, std::size_t count) {
    // Takes the smallest of the requested count, the vector's length and the buffer's capacity. If
    // the vector is short, the rest of the buffer keeps the previous frame's floats.
    const std::size_t n = std::min({count, values.size(), buffer.length() / sizeof(float)});
    std::memcpy(buffer.contents(), values.data(), n * sizeof(float));
}

} // namespace

void GpuRetouchRenderer::commitAndWait(gpu::CommandBuffer& commandBuffer) {
    commandBuffer.commit();
    commandBuffer.waitUntilCompleted();
    // A pass error is known only after completion. It is reported as pipelineCreationFailed with
    // the pass error's text appended.
    if (const auto& error = commandBuffer.error()) {
        throw RetouchError::pipelineCreationFailed(std::string("Frame render failed: ") + error->what());
    }
}

void GpuRetouchRenderer::dispatch(gpu::CommandBuffer& commandBuffer, RetouchKernel kernel,
                                  std::initializer_list<std::shared_ptr<gpu::Texture>> textures,
                                  std::initializer_list<KernelBuffer> buffers, const gpu::Texture& grid) {
    // The whole texture, from its origin.
    dispatch(commandBuffer, kernel, textures, buffers, {0, 0, grid.width(), grid.height()});
}

// One work item per pixel, or per run of pixels of a row for the kernels that handle runs. The
// threadgroup is as wide as the device runs together (at most 16) and as tall as the kernel
// allows (at most 16). On a device of the host's processors, whose threads run a group's items
// one after another, a group of a whole-frame pass is one row of 64 runs (4 KB of a BGRA row),
// which the processor's prefetchers follow page by page, where a taller group reads short pieces
// of many rows.
void GpuRetouchRenderer::dispatch(gpu::CommandBuffer& commandBuffer, RetouchKernel kernel,
                                  std::initializer_list<std::shared_ptr<gpu::Texture>> textures,
                                  std::initializer_list<KernelBuffer> buffers, const PixelRect& region) {
    // Pipelines are indexed by the kernel's enum value.
    const auto& pipeline = pipelines_[static_cast<std::size_t>(kernel)];
    if (passLog_) {
        // The entry is pushed before encoding, so `encodeTriangleMask` can fill in `back()` once
        // its dispatch returns.
        passLog_->push_back({kernelName(kernel), {}, std::nullopt});
    }
    auto encoder = commandBuffer.makeComputeCommandEncoder();
    encoder.setComputePipelineState(pipeline);
    std::size_t index = 0;
    for (const auto& texture : textures) {
        encoder.setTexture(texture, index++);
    }
    // Textures and buffers are numbered separately, each from slot 0.
    index = 0;
    for (const auto& buffer : buffers) {
        if (const auto* shared = std::get_if<std::shared_ptr<gpu::Buffer>>(&buffer)) {
            encoder.setBuffer(*shared, index++);
        } else {
            // Inline bytes are copied into the command at encode time, so a temporary from
            // `inlineBytes` may die afterwards.
            const auto& bytes = std::get<std::vector<std::uint8_t>>(buffer);
            encoder.setBytes(bytes.data(), bytes.size(), index++);
        }
    }
    // The runs that hold the region's columns.
    const auto run = static_cast<std::int64_t>(pixelsPerWorkItem(kernel));
    // Example: with 4 pixels per run, x = 6 and width 10 give firstRun 1 and endRun (6 + 10 + 3) /
    // 4 = 4. That is three runs, covering columns 4 to 15, which is wider than the region.
    const std::int64_t firstRun = region.x / run;
    const std::int64_t endRun = (region.x + region.width + run - 1) / run;
    const auto runs = static_cast<std::size_t>(endRun - firstRun);
    // Example: an execution width of 32 with 1024 threads per group gives 16 x 16.
    std::size_t width = std::clamp<std::size_t>(pipeline->threadExecutionWidth(), 1, 16);
    std::size_t height = std::clamp<std::size_t>(pipeline->maxTotalThreadsPerThreadgroup() / width, 1, 16);
    // Rows read in order on host processors get one flat row of up to 64 runs.
    if (readsFrameRowsInOrder(kernel) && device_->runsOnHostProcessors()) {
        width = std::clamp<std::size_t>(pipeline->maxTotalThreadsPerThreadgroup(), 1, 64);
        height = 1;
    }
    // The grid and its origin count runs along x but rows along y.
    encoder.dispatchThreads({runs, static_cast<std::size_t>(region.height)}, {width, height},
                            {static_cast<std::size_t>(firstRun), static_cast<std::size_t>(region.y)});
}

void GpuRetouchRenderer::encodeCopyFrame(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                                         const std::shared_ptr<gpu::Texture>& destination) {
    // The grid is the destination's size.
    dispatch(commandBuffer, RetouchKernel::copyFrame, {source, destination}, {}, *destination);
}

void GpuRetouchRenderer::encodeCopyMirror(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                                          const std::shared_ptr<gpu::Texture>& destination) {
    dispatch(commandBuffer, RetouchKernel::copyMirror, {source, destination}, {}, *destination);
}

void GpuRetouchRenderer::encodeCopy(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                                    const std::shared_ptr<gpu::Texture>& destination) {
    // Only the overlapping top-left area is copied when the two sizes differ.
    const gpu::Size size{static_cast<std::size_t>(std::min(source->width(), destination->width())),
                         static_cast<std::size_t>(std::min(source->height(), destination->height()))};
    if (passLog_) {
        passLog_->push_back({"copy", {}, std::nullopt});
    }
    commandBuffer.makeBlitCommandEncoder().copy(source, destination, size);
}

void GpuRetouchRenderer::encodeUploadSkin(gpu::CommandBuffer& commandBuffer, const std::vector<float>& skinField,
                                          const std::shared_ptr<gpu::Texture>& destination,
                                          const std::shared_ptr<gpu::Buffer>& buffer) {
    // Four floats per texel: 40 x 64 x 4 = 10240 floats, which is the skin upload buffer's size.
    fillBuffer(*buffer, skinField, static_cast<std::size_t>(destination->width()) * destination->height() * 4);
    dispatch(commandBuffer, RetouchKernel::uploadSkin, {destination}, {buffer}, *destination);
}

void GpuRetouchRenderer::encodeUploadTeeth(gpu::CommandBuffer& commandBuffer, const std::vector<float>& teethField,
                                           const std::shared_ptr<gpu::Texture>& destination,
                                           const std::shared_ptr<gpu::Buffer>& buffer) {
    // 128 x 128 x 4 = 65536 floats fills the teeth upload buffer.
    fillBuffer(*buffer, teethField, static_cast<std::size_t>(destination->width()) * destination->height() * 4);
    dispatch(commandBuffer, RetouchKernel::uploadTeeth, {destination}, {buffer}, *destination);
}

// Up to 160 triangles as 48-byte records, ordered by their top edge; an empty list uploads one
// record of zeros and the count 0.
void GpuRetouchRenderer::encodeTriangleMask(gpu::CommandBuffer& commandBuffer, const std::vector<TriangleUniform>& triangles,
                                            const std::shared_ptr<gpu::Texture>& opacity,
                                            const std::shared_ptr<gpu::Texture>& destination,
                                            const std::shared_ptr<gpu::Buffer>& buffer) {
    const std::size_t count = std::min(triangles.size(), maximumMaskTriangles);
    if (count == 0) {
        // The buffer still holds one zeroed record, and the kernel is told the count is 0.
        std::memset(buffer->contents(), 0, sizeof(TriangleUniform));
    } else {
        // Top first: the kernel stops at the first triangle that starts below a row.
        const auto ordered = RetouchGeometry::orderedByTop({triangles.begin(), triangles.begin() + std::ptrdiff_t(count)});
        std::memcpy(buffer->contents(), ordered.data(), count * sizeof(TriangleUniform));
    }
    const auto triangleCount = static_cast<std::uint32_t>(count);
    dispatch(commandBuffer, RetouchKernel::skinMask, {opacity, destination}, {buffer, inlineBytes(triangleCount)},
             *destination);
    if (passLog_) {
        const auto* records = static_cast<const TriangleUniform*>(buffer->contents());
        // Logs the records as they sit in the buffer, already ordered. An empty list logs the
        // single zero record.
        passLog_->back().triangleRecords.assign(records, records + std::max<std::size_t>(count, 1));
        passLog_->back().triangleCount = triangleCount;
    }
}

void GpuRetouchRenderer::encodeFaceMask(gpu::CommandBuffer& commandBuffer, const std::vector<TriangleUniform>& triangles,
                                        const FrameResources& frame) {
    encodeTriangleMask(commandBuffer, triangles, skinMaskTexture_, frame.mask0, frame.triangleBuffer);
}

void GpuRetouchRenderer::encodeEyeOpacityMask(gpu::CommandBuffer& commandBuffer,
                                              const std::vector<TriangleUniform>& triangles,
                                              const FrameResources& frame) {
    encodeTriangleMask(commandBuffer, triangles, eyeOpacityTexture_, frame.eyeMask, frame.skinTriangleBuffer);
}

std::shared_ptr<gpu::Texture> GpuRetouchRenderer::encodeFinishing(
    gpu::CommandBuffer& commandBuffer, std::shared_ptr<gpu::Texture> current, const FrameResources& frame,
    const RetouchSettings& settings, const RetouchGeometry::PerspectiveField* perspectiveField,
    const std::shared_ptr<gpu::Texture>& destination) {
    // A NaN sharpness means no sharpening; other values are clamped to 0..1.
    const float sharpness = std::isnan(settings.sharpen) ? 0.0f : std::clamp(settings.sharpen, 0.0f, 1.0f);
    const auto table = toneLUTTextures_.find(settings.tone);
    // Grading runs only for a tone other than natural, with debug off and a loaded LUT for that
    // tone.
    const bool grades = settings.tone != RetouchTone::natural && settings.debugMode == RetouchDebugMode::off &&
                        table != toneLUTTextures_.end();
    // The last pass writes into `destination` when there is one, which saves a copy of the frame.
    const auto target = [&](const std::shared_ptr<gpu::Texture>& scratch, bool last) {
        return last && destination ? destination : scratch;
    };
    // Example: sharpness 0.5, grading on, no field, and a destination given. CAS writes into
    // casScratch, the grade writes into the destination, and the destination is returned.
    if (sharpness > 0) {
        const auto output = target(frame.casScratch, !grades && !perspectiveField);
        dispatch(commandBuffer, RetouchKernel::qualityCas, {current, output}, {inlineBytes(sharpness)}, *output);
        current = output;
    }
    if (grades) {
        const auto output = target(frame.gradeScratch, !perspectiveField);
        dispatch(commandBuffer, RetouchKernel::toneGrade, {current, output, table->second}, {}, *output);
        current = output;
    }
    if (perspectiveField) {
        // The warp is always the last pass when it runs.
        const auto output = target(frame.perspectiveScratch, true);
        encodePerspectiveWarp(commandBuffer, current, output, *perspectiveField, frame);
        current = output;
    }
    return current;
}

std::vector<float> GpuRetouchRenderer::readbackR32Float(const std::shared_ptr<gpu::Texture>& texture) {
    // Rows are packed tightly, one float per texel.
    const std::size_t rowBytes = static_cast<std::size_t>(texture->width()) * sizeof(float);
    auto buffer = device_->makeBuffer(rowBytes * static_cast<std::size_t>(texture->height()));
    // On failure this returns an empty vector instead of throwing.
    if (!buffer) {
        return {};
    }
    auto commandBuffer = queue_->makeCommandBuffer();
    commandBuffer->makeBlitCommandEncoder().copy(texture, buffer, rowBytes, sizeOf(*texture));
    commandBuffer->commit();
    commandBuffer->waitUntilCompleted();
    if (commandBuffer->error()) {
        return {};
    }
    const auto* values = static_cast<const float*>(buffer->contents());
    // Reads exactly width x height floats from the buffer, in row order.
    return {values, values + static_cast<std::size_t>(texture->width()) * texture->height()};
}

} // namespace pallavorn
