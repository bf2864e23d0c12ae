/*
 * Renders one retouched camera frame on the GPU, with one command buffer per call.
 * prepareModelInputs crops the frame (and the mouth) for the models and waits. render takes the
 * model fields and warps the skin in the crop, optionally retouches teeth and eyes, pastes the
 * crop back, then finishes and mirrors the frame before waiting again. The crop stages ping-pong:
 * each kernel reads finalCrop and writes skinCrop, which is copied back, so finalCrop always holds
 * the latest crop. renderPassthrough skips the crop work and only copies or finishes the frame.
 */
#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"

#include "PallavornCore/Retouch/CameraSourceContract.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Foundation/HostClock.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace pallavorn {

namespace {

// Passed as the debug montage kernel's only inline parameter, which is drawn only when no trace
// collector is given.
constexpr float montageFieldGain = 8.0f;
// Matches the perspective field buffer: 5184 glm::vec2 offsets of 8 bytes each fill its 41472
// bytes exactly.
constexpr std::size_t perspectiveFieldCapacity = 5184; // offsets the field buffer holds

void validateSource(const video::PixelBufferRef& pixelBuffer) {
    // A null buffer is reported as a 0x0 source rather than dereferenced; any other buffer must
    // pass the camera source contract before a texture is made from it.
    if (!pixelBuffer) {
        throw RetouchError::modelOutputShape("Invalid camera source dimensions 0x0.");
    }
    CameraSourceContract::validateRetouchSourcePixelBuffer(*pixelBuffer);
}

// A field is applied only when its grid fits the field buffer and it holds an offset for every
// cell: the warp kernel reads gridWidth x gridHeight offsets.
bool isUsable(const RetouchGeometry::PerspectiveField& field) {
    if (field.gridWidth <= 0 || field.gridHeight <= 0) {
        return false;
    }
    // Widening each side to size_t before multiplying keeps large grids from overflowing int. For
    // example, a 64 x 80 grid needs 5120 offsets and is usable, while 80 x 80 needs 6400 and is
    // rejected, as is a field with fewer offsets than cells.
    const auto cells = static_cast<std::size_t>(field.gridWidth) * static_cast<std::size_t>(field.gridHeight);
    return cells <= perspectiveFieldCapacity && field.offsets.size() >= cells;
}

// The stage textures a traced frame is copied into.
struct TraceTextures {
    std::shared_ptr<gpu::Texture> cropInput;
    std::shared_ptr<gpu::Texture> skinComposite;
    // teethComposite and eyeComposite stay null unless their stage runs, since render allocates
    // them only then.
    std::shared_ptr<gpu::Texture> teethComposite;
    std::shared_ptr<gpu::Texture> eyeComposite;
    std::shared_ptr<gpu::Texture> pastedFrame;
    std::shared_ptr<gpu::Texture> finalOutput;
};

// The frame's pixels inside the region of interest, which are all the paste can change.
PixelRect regionOfInterest(const RetouchUniforms& uniforms, const gpu::Texture& frame) {
    // Clamps one axis of the ROI to the texture, in 64 bits so start + length cannot wrap. For
    // example, start 1900 and length 100 on a 1920-wide frame give first 1900 and length 20, and a
    // start past the edge gives length 0.
    const auto span = [](std::uint32_t start, std::uint32_t length, int size) {
        const std::int64_t first = std::min<std::int64_t>(start, size);
        return std::pair(first, std::min<std::int64_t>(std::int64_t(start) + length, size) - first);
    };
    const auto [x, width] = span(uniforms.roiX, uniforms.roiWidth, frame.width());
    const auto [y, height] = span(uniforms.roiY, uniforms.roiHeight, frame.height());
    return {x, y, width, height};
}

} // namespace

void GpuRetouchRenderer::encodePerspectiveWarp(gpu::CommandBuffer& commandBuffer,
                                               const std::shared_ptr<gpu::Texture>& source,
                                               const std::shared_ptr<gpu::Texture>& destination,
                                               const RetouchGeometry::PerspectiveField& field,
                                               const FrameResources& frame) {
    // The copy takes the smallest of the cell count, the offsets held and the buffer capacity, so
    // neither the vector nor the buffer is overrun, even for a field isUsable would reject.
    const std::size_t count =
        std::min<std::size_t>({static_cast<std::size_t>(field.gridWidth) * static_cast<std::size_t>(field.gridHeight),
                               field.offsets.size(), perspectiveFieldCapacity});
    std::memcpy(frame.perspectiveFieldBuffer->contents(), field.offsets.data(), count * sizeof(glm::vec2));
    // Grid size and destination size reach the kernel as four inline 32-bit values, and the
    // dispatch covers the whole destination.
    const std::uint32_t parameters[4] = {
        static_cast<std::uint32_t>(field.gridWidth), static_cast<std::uint32_t>(field.gridHeight),
        static_cast<std::uint32_t>(destination->width()), static_cast<std::uint32_t>(destination->height())};
    dispatch(commandBuffer, RetouchKernel::perspectiveWarp, {source, destination},
             {frame.perspectiveFieldBuffer, inlineBytes(parameters)}, *destination);
}

RetouchStageTimings GpuRetouchRenderer::prepareModelInputs(const video::PixelBufferRef& inputPixelBuffer,
                                                           const std::shared_ptr<gpu::Texture>& cropTexture,
                                                           const std::shared_ptr<gpu::Texture>& mouthTexture,
                                                           const FrameGeometry& geometry,
                                                           const RetouchSettings& settings, bool mirrorCropSampleX) {
    validateSource(inputPixelBuffer);
    const auto input = makeTexture(inputPixelBuffer, gpu::PixelFormat::bgra8Unorm);
    const auto uniforms = inlineBytes(RetouchUniforms::make(inputPixelBuffer->width(), inputPixelBuffer->height(),
                                                            geometry, settings, mirrorCropSampleX));
    auto commandBuffer = queue_->makeCommandBuffer();
    // The timer runs from encoding through commitAndWait, so cropMs includes the GPU's run of both
    // kernels.
    const auto t0 = foundation::hostTimeNanoseconds();
    dispatch(*commandBuffer, RetouchKernel::crop, {input, cropTexture}, {uniforms}, *cropTexture);
    // The mouth crop reads the crop just written in the same command buffer; without teeth or an
    // open mouth, mouthTexture is left as it was.
    if (settings.teeth > 0 && geometry.mouthOpen) {
        dispatch(*commandBuffer, RetouchKernel::mouthCrop, {cropTexture, mouthTexture}, {uniforms}, *mouthTexture);
    }
    // Blocks until the textures are written, so they are filled when this returns.
    commitAndWait(*commandBuffer);
    RetouchStageTimings timings;
    timings.cropMs = foundation::millisecondsSince(t0);
    return timings;
}

RenderOutput GpuRetouchRenderer::render(const video::PixelBufferRef& inputPixelBuffer, const video::PixelBufferRef&,
                                        const std::shared_ptr<gpu::Texture>& cropTexture, const video::PixelBufferRef&,
                                        const std::shared_ptr<gpu::Texture>& mouthTexture, const FrameGeometry& geometry,
                                        const RetouchSettings& settings, const std::vector<float>& skinField,
                                        const std::optional<std::vector<float>>& teethField,
                                        const std::optional<RetouchGeometry::PerspectiveField>& perspectiveField,
                                        RenderTraceCollector* trace) {
    // Taken before validation, so totalMs covers the whole call, trace readback included.
    const auto t0 = foundation::hostTimeNanoseconds();
    validateSource(inputPixelBuffer);
    const int frameWidth = inputPixelBuffer->width();
    const int frameHeight = inputPixelBuffer->height();
    const auto input = makeTexture(inputPixelBuffer, gpu::PixelFormat::bgra8Unorm);
    // A ring slot when the frame has the configured output size, otherwise a newly allocated set.
    const FrameResources frame = nextFrameResources(frameWidth, frameHeight);

    TraceTextures traced;
    const auto frameSize = gpu::TextureDescriptor{gpu::PixelFormat::bgra8Unorm, frameWidth, frameHeight,
                                                  outputTextureDescriptor_.usage};
    if (trace) {
        traced.cropInput = makeTexture(cropTextureDescriptor_);
        traced.skinComposite = makeTexture(cropTextureDescriptor_);
        traced.pastedFrame = makeTexture(frameSize);
        traced.finalOutput = makeTexture(frameSize);
    }

    const auto frameUniforms = RetouchUniforms::make(frameWidth, frameHeight, geometry, settings, true);
    const auto uniforms = inlineBytes(frameUniforms);
    const auto tStart = foundation::hostTimeNanoseconds();
    auto commandBuffer = queue_->makeCommandBuffer();
    auto& commands = *commandBuffer;

    // Perspective needs the renderer flag, a positive strength and a field whose grid fits the
    // buffer and has an offset for every cell.
    const bool usePerspective = perspectiveEnabled_ && settings.perspectiveStrength > 0 && perspectiveField &&
                                isUsable(*perspectiveField);
    const bool mirror = mirrorOutputX_;
    // The fused kernel pastes and mirrors straight from the input into the output in one pass. It
    // is chosen only when nothing later needs the pasted frame: mirrored output, no trace, no
    // debug view, no sharpening, natural tone and no perspective.
    const bool fused = mirror && !trace && compositePath_ == RetouchCompositePath::fused &&
                       settings.debugMode == RetouchDebugMode::off && !(settings.sharpen > 0) &&
                       settings.tone == RetouchTone::natural && !usePerspective;

    // The fused paste reads the input itself, so only the other path first copies the frame into
    // frameComposite.
    if (!fused) {
        encodeCopyFrame(commands, input, frame.frameComposite);
    }
    encodeCopy(commands, cropTexture, frame.originalCrop);
    if (trace) {
        encodeCopy(commands, frame.originalCrop, traced.cropInput);
    }
    encodeUploadSkin(commands, skinField, frame.skinFieldTexture, frame.skinUploadBuffer);
    encodeFaceMask(commands, geometry.faceMaskTriangles, frame);
    // The eye mask keeps the skin settings out of the eyes, their lids and lashes, and the eye
    // effects inside them. The skin field asks for nothing while the skin settings are off, so the
    // skin pass then does not read it.
    const bool eyeEffects = settings.eyeWhite > 0 || settings.eyeSharp > 0;
    if (settings.clearSkin > 0 || settings.eyeBags > 0 || settings.wrinkles > 0 || eyeEffects) {
        encodeEyeOpacityMask(commands, geometry.eyeTriangles, frame);
    }
    // Reads the unretouched crop, the skin field and both masks, and writes skinCrop. The copy
    // into finalCrop starts the ping-pong that the teeth and eye stages continue.
    dispatch(commands, RetouchKernel::skinWarp,
             {frame.originalCrop, frame.skinFieldTexture, frame.mask0, frame.eyeMask, frame.skinCrop}, {uniforms},
             *frame.skinCrop);
    encodeCopy(commands, frame.skinCrop, frame.finalCrop);
    if (trace) {
        encodeCopy(commands, frame.finalCrop, traced.skinComposite);
    }
    // No GPU work runs before commitAndWait, so the skin, teeth and eye times measure encoding
    // only, and the GPU time lands in pasteMs.
    const double skinCompositeMs = foundation::millisecondsSince(tStart);

    const auto tT = foundation::hostTimeNanoseconds();
    // Teeth run only with a positive setting, an open mouth and a teeth field; without a field the
    // stage is skipped.
    if (settings.teeth > 0 && geometry.mouthOpen && teethField) {
        dispatch(commands, RetouchKernel::mouthCrop, {frame.originalCrop, mouthTexture}, {uniforms}, *mouthTexture);
        encodeUploadTeeth(commands, *teethField, frame.teethFieldTexture, frame.teethUploadBuffer);
        // Reads the skin result in finalCrop and writes skinCrop, which is copied back so that
        // finalCrop keeps the latest crop.
        dispatch(commands, RetouchKernel::teeth,
                 {frame.originalCrop, frame.finalCrop, frame.teethFieldTexture, frame.skinCrop, teethWhiteningMaskTexture_},
                 {uniforms}, *frame.skinCrop);
        encodeCopy(commands, frame.skinCrop, frame.finalCrop);
        if (trace) {
            traced.teethComposite = makeTexture(cropTextureDescriptor_);
            encodeCopy(commands, frame.finalCrop, traced.teethComposite);
        }
    }
    const double teethCompositeMs = foundation::millisecondsSince(tT);

    // Eye whitening and sharpening are eye controls: they run whenever one is on, open mouth or not.
    const auto tE = foundation::hostTimeNanoseconds();
    if (eyeEffects) {
        // The eye mask read here is always encoded this frame, because the mask condition above
        // includes eyeEffects.
        dispatch(commands, RetouchKernel::eyeEffects, {frame.finalCrop, frame.eyeMask, lookupTexture_, frame.skinCrop},
                 {uniforms}, *frame.skinCrop);
        encodeCopy(commands, frame.skinCrop, frame.finalCrop);
        if (trace) {
            traced.eyeComposite = makeTexture(cropTextureDescriptor_);
            encodeCopy(commands, frame.finalCrop, traced.eyeComposite);
        }
    }
    const double eyeEffectsMs = foundation::millisecondsSince(tE);

    const auto tP = foundation::hostTimeNanoseconds();
    if (fused) {
        dispatch(commands, RetouchKernel::pasteMirrorFused, {input, frame.originalCrop, frame.finalCrop, frame.outputTexture},
                 {uniforms}, *frame.outputTexture);
    } else {
        // Writes into frameComposite in place and is dispatched over the region of interest only,
        // so pixels outside it keep the copied input.
        dispatch(commands, RetouchKernel::paste, {frame.frameComposite, frame.originalCrop, frame.finalCrop}, {uniforms},
                 regionOfInterest(frameUniforms, *frame.frameComposite));
        if (trace) {
            encodeCopy(commands, frame.frameComposite, traced.pastedFrame);
        }
        // The montage replaces finishing and mirroring. With a trace collector, the montage is not
        // drawn and the normal finish runs instead.
        if (!trace && settings.debugMode == RetouchDebugMode::montage) {
            dispatch(commands, RetouchKernel::debugMontage,
                     {frame.originalCrop, frame.finalCrop, frame.skinFieldTexture, frame.mask0, frame.frameComposite,
                      frame.outputTexture},
                     {inlineBytes(montageFieldGain)}, *frame.outputTexture);
        } else {
            // Unmirrored, the last finishing pass writes the output itself.
            const auto current = encodeFinishing(commands, frame.frameComposite, frame, settings,
                                                 usePerspective ? &*perspectiveField : nullptr,
                                                 mirror ? nullptr : frame.outputTexture);
            // When mirrored, finishing had no target, so current is an intermediate texture and
            // the mirror copy writes the output. When unmirrored, current differs from the output
            // only if no finishing pass wrote it, and then the frame is copied over.
            if (mirror) {
                encodeCopyMirror(commands, current, frame.outputTexture);
            } else if (current != frame.outputTexture) {
                encodeCopy(commands, current, frame.outputTexture);
            }
            if (trace) {
                encodeCopy(commands, frame.outputTexture, traced.finalOutput);
            }
        }
    }
    // Submits every encoded stage and waits, so the output and trace textures are complete before
    // they are handed back.
    commitAndWait(commands);

    if (trace) {
        trace->cropInput = traced.cropInput;
        trace->skinComposite = traced.skinComposite;
        trace->teethComposite = traced.teethComposite;
        trace->eyeComposite = traced.eyeComposite;
        trace->pastedFrame = traced.pastedFrame;
        trace->finalOutput = traced.finalOutput;
        // Read back after the wait, so this is this frame's mask0.
        trace->ovalMask = readbackR32Float(frame.mask0);
        // Cleared first, so a reused collector gets only this frame's corners: (0,0), (w,0),
        // (w,h), (0,h) of the crop, mapped into frame coordinates.
        trace->cropQuadFrame.clear();
        for (const glm::vec2 corner : {glm::vec2(0, 0), glm::vec2(RetouchGeometry::cropWidth, 0),
                                       glm::vec2(RetouchGeometry::cropWidth, RetouchGeometry::cropHeight),
                                       glm::vec2(0, RetouchGeometry::cropHeight)}) {
            trace->cropQuadFrame.push_back(geometry.frameFromCrop.apply(corner));
        }
        // The int casts truncate fractional ROI values.
        trace->roiOrigin = {static_cast<int>(geometry.roi.x), static_cast<int>(geometry.roi.y)};
        trace->roiSize = {static_cast<int>(geometry.roi.width), static_cast<int>(geometry.roi.height)};
        trace->mouthOpen = geometry.mouthOpen;
    }

    RetouchStageTimings timings;
    timings.skinCompositeMs = skinCompositeMs;
    timings.teethCompositeMs = teethCompositeMs;
    timings.eyeEffectsMs = eyeEffectsMs;
    // Spans the paste's encoding, commitAndWait and the trace readback, so it includes the GPU
    // time of every stage.
    timings.pasteMs = foundation::millisecondsSince(tP);
    timings.totalMs = foundation::millisecondsSince(t0);
    // The output texture belongs to the resource slot, so with a ring the same texture is returned
    // again after resources_.size() frames.
    return {frame.outputTexture, timings};
}

RenderOutput GpuRetouchRenderer::renderPassthrough(const video::PixelBufferRef& inputPixelBuffer,
                                                   const RetouchSettings& settings) {
    const auto t0 = foundation::hostTimeNanoseconds();
    validateSource(inputPixelBuffer);
    const auto input = makeTexture(inputPixelBuffer, gpu::PixelFormat::bgra8Unorm);
    const FrameResources frame = nextFrameResources(inputPixelBuffer->width(), inputPixelBuffer->height());
    auto commandBuffer = queue_->makeCommandBuffer();
    auto& commands = *commandBuffer;

    // With no sharpening and natural tone there is nothing to finish, so the input is copied,
    // mirrored or not, straight to the output. The montage debug mode takes this path whatever the
    // tone, just as render's montage skips finishing.
    if (!(settings.sharpen > 0) &&
        (settings.tone == RetouchTone::natural || settings.debugMode == RetouchDebugMode::montage)) {
        if (mirrorOutputX_) {
            encodeCopyMirror(commands, input, frame.outputTexture);
        } else {
            encodeCopyFrame(commands, input, frame.outputTexture);
        }
    } else {
        // Otherwise the frame goes through finishing without perspective, with the same target and
        // mirror rules as render.
        encodeCopyFrame(commands, input, frame.frameComposite);
        const auto current = encodeFinishing(commands, frame.frameComposite, frame, settings, nullptr,
                                             mirrorOutputX_ ? nullptr : frame.outputTexture);
        if (mirrorOutputX_) {
            encodeCopyMirror(commands, current, frame.outputTexture);
        } else if (current != frame.outputTexture) {
            encodeCopyFrame(commands, current, frame.outputTexture);
        }
    }
    commitAndWait(commands);
    RetouchStageTimings timings;
    // Only totalMs is set; the stage timings keep their defaults.
    timings.totalMs = foundation::millisecondsSince(t0);
    return {frame.outputTexture, timings};
}

} // namespace pallavorn
