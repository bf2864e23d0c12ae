#pragma once

#include "PallavornCore/Retouch/FrameGeometry.hpp"
#include "PallavornCore/Retouch/FrameResources.hpp"
#include "PallavornCore/Retouch/PixelBufferPool.hpp"
#include "PallavornCore/Retouch/RenderPassLog.hpp"
#include "PallavornCore/Retouch/RenderTraceCollector.hpp"
#include "PallavornCore/Retouch/RetouchFrameResult.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/RetouchKernelTable.hpp"
#include "PallavornCore/Retouch/RetouchPipelineConfiguration.hpp"
#include "PallavornCore/Retouch/RetouchSettings.hpp"
#include "PallavornCore/Retouch/RetouchUniforms.hpp"
#include "Platform/Compute/PixelFormat.hpp"
#include "Platform/CoreVideo/PixelBuffer.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace gpu {
class CommandBuffer;
class CommandQueue;
class ComputePipelineState;
class Device;
class TextureCache;
} // namespace gpu

namespace pallavorn {

// The output of one rendered frame: its texture (of the frame's resource set) and stage times.
struct RenderOutput {
    std::shared_ptr<gpu::Texture> outputTexture;
    RetouchStageTimings timings;
};

// The GPU half of the retouch pipeline: the compute device and queue, the crop pools, the sixteen
// kernels, the mask, lookup and tone textures, and a ring of per-frame resource sets; per frame,
// the model-input crops, the retouch pass chain and the passthrough. Every operation commits its
// work and waits for it. Not thread-safe: one caller at a time.
class GpuRetouchRenderer {
public:
    // Sets everything up; throws RetouchError (see the set-up errors) and keeps nothing on failure.
    explicit GpuRetouchRenderer(const RetouchPipelineConfiguration& configuration);
    ~GpuRetouchRenderer();
    GpuRetouchRenderer(const GpuRetouchRenderer&) = delete;
    GpuRetouchRenderer& operator=(const GpuRetouchRenderer&) = delete;

    // A texture sharing the first plane of the pixel buffer; throws RetouchError::textureCacheFailed.
    std::shared_ptr<gpu::Texture> makeTexture(const video::PixelBufferRef& pixelBuffer, gpu::PixelFormat pixelFormat);
    // A new texture; throws RetouchError::pipelineCreationFailed when the device makes none.
    std::shared_ptr<gpu::Texture> makeTexture(const gpu::TextureDescriptor& descriptor);

    // The ring's next set for a frame of the preferred size, else a fresh set for this frame only.
    FrameResources nextFrameResources(int frameWidth, int frameHeight);
    // A new set; a missing size is the preferred one.
    FrameResources makeFrameResources(std::optional<int> outputWidth, std::optional<int> outputHeight);

    // Samples the face crop (and, when the teeth stage is due, the mouth crop) into the two
    // textures; only `cropMs` of the timings is set.
    RetouchStageTimings prepareModelInputs(const video::PixelBufferRef& inputPixelBuffer,
                                           const std::shared_ptr<gpu::Texture>& cropTexture,
                                           const std::shared_ptr<gpu::Texture>& mouthTexture,
                                           const FrameGeometry& geometry, const RetouchSettings& settings,
                                           bool mirrorCropSampleX);

    // The retouch pass chain; `trace`, when given, is filled after the GPU work has completed.
    RenderOutput render(const video::PixelBufferRef& inputPixelBuffer, const video::PixelBufferRef& cropPixelBuffer,
                        const std::shared_ptr<gpu::Texture>& cropTexture, const video::PixelBufferRef& mouthPixelBuffer,
                        const std::shared_ptr<gpu::Texture>& mouthTexture, const FrameGeometry& geometry,
                        const RetouchSettings& settings, const std::vector<float>& skinField,
                        const std::optional<std::vector<float>>& teethField,
                        const std::optional<RetouchGeometry::PerspectiveField>& perspectiveField,
                        RenderTraceCollector* trace);

    // The frame with only the finishing passes: mirroring, sharpening and the tone look.
    RenderOutput renderPassthrough(const video::PixelBufferRef& inputPixelBuffer, const RetouchSettings& settings);

    // Every pass encoded from now on is added to `log` (null detaches it); for diagnostics.
    void setPassLog(RenderPassLog* log) { passLog_ = log; }

    const PixelBufferPool& cropPool() const { return *cropPool_; }
    const PixelBufferPool& mouthPool() const { return *mouthPool_; }

private:
    using KernelBuffer = std::variant<std::shared_ptr<gpu::Buffer>, std::vector<std::uint8_t>>;

    void buildPipelines(const std::string& source);
    void loadResourceTextures();

    // Commits and waits; throws RetouchError::pipelineCreationFailed when a pass failed.
    static void commitAndWait(gpu::CommandBuffer& commandBuffer);

    template <typename T>
    static std::vector<std::uint8_t> inlineBytes(const T& value) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(&value);
        return {first, first + sizeof(T)};
    }

    // One compute pass over `grid`'s pixels, or over a region of them.
    void dispatch(gpu::CommandBuffer& commandBuffer, RetouchKernel kernel,
                  std::initializer_list<std::shared_ptr<gpu::Texture>> textures,
                  std::initializer_list<KernelBuffer> buffers, const gpu::Texture& grid);
    void dispatch(gpu::CommandBuffer& commandBuffer, RetouchKernel kernel,
                  std::initializer_list<std::shared_ptr<gpu::Texture>> textures,
                  std::initializer_list<KernelBuffer> buffers, const PixelRect& region);
    void encodeCopyFrame(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                         const std::shared_ptr<gpu::Texture>& destination);
    void encodeCopyMirror(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                          const std::shared_ptr<gpu::Texture>& destination);
    void encodeCopy(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                           const std::shared_ptr<gpu::Texture>& destination);
    void encodeUploadSkin(gpu::CommandBuffer& commandBuffer, const std::vector<float>& skinField,
                          const std::shared_ptr<gpu::Texture>& destination, const std::shared_ptr<gpu::Buffer>& buffer);
    void encodeUploadTeeth(gpu::CommandBuffer& commandBuffer, const std::vector<float>& teethField,
                           const std::shared_ptr<gpu::Texture>& destination, const std::shared_ptr<gpu::Buffer>& buffer);
    // A mask of crop pixels through template triangles: each pixel inside one takes the opacity of
    // the template point it shows, others 0 (skinMaskKernel).
    void encodeTriangleMask(gpu::CommandBuffer& commandBuffer, const std::vector<TriangleUniform>& triangles,
                            const std::shared_ptr<gpu::Texture>& opacity, const std::shared_ptr<gpu::Texture>& destination,
                            const std::shared_ptr<gpu::Buffer>& buffer);
    // The face mask of this face into mask0: the template's face mask carried onto its landmarks.
    void encodeFaceMask(gpu::CommandBuffer& commandBuffer, const std::vector<TriangleUniform>& triangles,
                        const FrameResources& frame);
    void encodeEyeOpacityMask(gpu::CommandBuffer& commandBuffer, const std::vector<TriangleUniform>& triangles,
                              const FrameResources& frame);
    // Sharpening, the tone look and the perspective warp of the whole frame, as configured and
    // when `perspectiveField` is given, each into its scratch texture, or the last of them into
    // `destination` when one is given; returns the texture that holds the result (`current` when
    // none runs).
    std::shared_ptr<gpu::Texture> encodeFinishing(gpu::CommandBuffer& commandBuffer, std::shared_ptr<gpu::Texture> current,
                                                  const FrameResources& frame, const RetouchSettings& settings,
                                                  const RetouchGeometry::PerspectiveField* perspectiveField = nullptr,
                                                  const std::shared_ptr<gpu::Texture>& destination = nullptr);
    // The frame through the field's offsets (see `isUsable`), from `source` into `destination`.
    void encodePerspectiveWarp(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& source,
                               const std::shared_ptr<gpu::Texture>& destination,
                               const RetouchGeometry::PerspectiveField& field, const FrameResources& frame);
    std::vector<float> readbackR32Float(const std::shared_ptr<gpu::Texture>& texture);

    std::shared_ptr<gpu::Device> device_;
    std::shared_ptr<gpu::CommandQueue> queue_;
    std::shared_ptr<gpu::TextureCache> textureCache_;
    std::optional<PixelBufferPool> cropPool_;  // 320 x 512 BGRA, skin model input
    std::optional<PixelBufferPool> mouthPool_; // 128 x 128 BGRA, teeth model input
    std::array<std::shared_ptr<gpu::ComputePipelineState>, retouchKernelCount> pipelines_;
    RetouchCompositePath compositePath_ = RetouchCompositePath::legacy;
    bool mirrorOutputX_ = false;
    bool perspectiveEnabled_ = false;
    gpu::TextureDescriptor outputTextureDescriptor_;
    gpu::TextureDescriptor cropTextureDescriptor_;
    gpu::TextureDescriptor skinFieldTextureDescriptor_;
    gpu::TextureDescriptor teethFieldTextureDescriptor_;
    gpu::TextureDescriptor maskTextureDescriptor_;
    gpu::TextureDescriptor mouthTextureDescriptor_; // kept; no texture is made from it
    std::shared_ptr<gpu::Texture> skinMaskTexture_; // the template's face mask
    std::shared_ptr<gpu::Texture> eyeOpacityTexture_;
    std::shared_ptr<gpu::Texture> lookupTexture_;
    std::shared_ptr<gpu::Texture> teethWhiteningMaskTexture_;
    std::map<RetouchTone, std::shared_ptr<gpu::Texture>> toneLUTTextures_;
    std::vector<FrameResources> resources_;
    std::size_t resourceIndex_ = 0;
    RenderPassLog* passLog_ = nullptr;
};

} // namespace pallavorn
