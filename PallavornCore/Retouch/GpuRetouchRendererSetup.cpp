/*
 * Builds the renderer's GPU state and hands out the per-frame resource sets that rendering draws
 * into. The constructor acquires the device and queue, sets up the crop and mouth pixel buffer
 * pools and a texture cache, compiles one pipeline per named kernel, loads the image textures and
 * fills a ring of resource sets. nextFrameResources returns ring slots in turn for frames at the
 * configured output size and allocates a fresh set for any other size. Each failed acquisition,
 * compile or allocation throws a RetouchError.
 */
#include "PallavornCore/Retouch/GpuRetouchRenderer.hpp"

#include "PallavornCore/Retouch/RendererImageTextures.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Retouch/RetouchShaderSource.hpp"
#include "Platform/Compute/CommandQueue.hpp"
#include "Platform/Compute/ComputeError.hpp"
#include "Platform/Compute/Device.hpp"
#include "Platform/Compute/Library.hpp"
#include "Platform/Compute/Resources.hpp"
#include "Platform/Compute/TextureCache.hpp"

#include <algorithm>
#include <string>

namespace pallavorn {

namespace {

// Every working texture can be read and written by kernels and used as a render target.
constexpr unsigned workingTextureUsage =
    gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite | gpu::textureUsageRenderTarget;

gpu::TextureDescriptor workingDescriptor(gpu::PixelFormat format, int width, int height) {
    return {format, width, height, workingTextureUsage};
}

// Byte sizes of a resource set's buffers.
constexpr std::size_t skinUploadBytes = 40960;
constexpr std::size_t teethUploadBytes = 262144;
// 41472 bytes holds 5184 glm::vec2 offsets of 8 bytes each, the perspective field capacity that
// the warp copies against.
constexpr std::size_t perspectiveFieldBytes = 41472;
constexpr std::size_t triangleBytes = 7680;
constexpr std::size_t skinTriangleBytes = 7680;

} // namespace

GpuRetouchRenderer::GpuRetouchRenderer(const RetouchPipelineConfiguration& configuration) {
    device_ = gpu::Device::systemDefault();
    if (!device_) {
        throw RetouchError::metalUnavailable();
    }
    queue_ = device_->makeCommandQueue();
    if (!queue_) {
        throw RetouchError::commandQueueUnavailable();
    }
    // A ring count made negative after the configuration was built counts as an empty ring.
    const int inflight = std::max(configuration.inflightBufferCount, 0);
    cropPool_.emplace(RetouchGeometry::cropWidth, RetouchGeometry::cropHeight, video::kPixelFormat32BGRA, inflight);
    mouthPool_.emplace(RetouchGeometry::teethModelSize, RetouchGeometry::teethModelSize, video::kPixelFormat32BGRA,
                       inflight);
    auto cache = gpu::TextureCache::create(device_);
    // A failed cache creation aborts construction and carries the cache's status code.
    if (cache.status != video::kCVReturnSuccess) {
        throw RetouchError::textureCacheFailed(cache.status);
    }
    textureCache_ = std::move(cache.cache);

    // A compile error or a missing kernel throws here, before the flags and descriptors are set.
    buildPipelines(RetouchShaderSource::load());

    compositePath_ = configuration.compositePath;
    mirrorOutputX_ = configuration.mirrorOutputX;
    perspectiveEnabled_ = configuration.perspectiveEnabled;

    using gpu::PixelFormat;
    // All descriptors must be set before the ring is filled below, because makeFrameResources
    // sizes every texture from them. The output size is the configuration's preferred size.
    outputTextureDescriptor_ =
        workingDescriptor(PixelFormat::bgra8Unorm, configuration.preferredWidth, configuration.preferredHeight);
    cropTextureDescriptor_ =
        workingDescriptor(PixelFormat::bgra8Unorm, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
    skinFieldTextureDescriptor_ = workingDescriptor(PixelFormat::rgba32Float, RetouchGeometry::skinFieldWidth,
                                                    RetouchGeometry::skinFieldHeight);
    teethFieldTextureDescriptor_ = workingDescriptor(PixelFormat::rgba32Float, RetouchGeometry::teethModelSize,
                                                     RetouchGeometry::teethModelSize);
    maskTextureDescriptor_ =
        workingDescriptor(PixelFormat::r32Float, RetouchGeometry::cropWidth, RetouchGeometry::cropHeight);
    mouthTextureDescriptor_ =
        workingDescriptor(PixelFormat::bgra8Unorm, RetouchGeometry::teethModelSize, RetouchGeometry::teethModelSize);

    loadResourceTextures();

    // With an inflight count of 0 the ring stays empty, and nextFrameResources allocates a fresh
    // set for every frame.
    for (int i = 0; i < inflight; ++i) {
        resources_.push_back(makeFrameResources(std::nullopt, std::nullopt));
    }
}

GpuRetouchRenderer::~GpuRetouchRenderer() = default;

void GpuRetouchRenderer::buildPipelines(const std::string& source) {
    std::shared_ptr<gpu::Library> library;
    try {
        library = device_->makeLibrary(source);
    } catch (const gpu::ComputeError& error) {
        throw RetouchError::shaderLibraryUnavailable(error.what());
    }
    // pipelines_[i] is built from retouchKernelNames[i], so the two stay index-aligned. The first
    // missing function or failed pipeline stops construction, with the kernel's name in the error.
    for (std::size_t i = 0; i < retouchKernelCount; ++i) {
        const std::string name = retouchKernelNames[i];
        const auto function = library->makeFunction(name);
        if (!function) {
            throw RetouchError::pipelineCreationFailed("Missing function " + name + ".");
        }
        try {
            pipelines_[i] = device_->makeComputePipelineState(*function);
        } catch (const gpu::ComputeError& error) {
            throw RetouchError::pipelineCreationFailed(name + ": " + error.what());
        }
    }
}

void GpuRetouchRenderer::loadResourceTextures() {
    using namespace RendererImageTextures;
    skinMaskTexture_ = loadMaskTexture(*device_, *queue_, "skin_mask", 0);
    eyeOpacityTexture_ = loadMaskTexture(*device_, *queue_, "skin_mask", 2);
    lookupTexture_ = loadLookupTexture(*device_, *queue_);
    teethWhiteningMaskTexture_ = loadMaskTexture(*device_, *queue_, "teeth_whitening_mask", 0);
    // Only tones for which appliesGrade holds get a LUT, loaded from "tone_" followed by the
    // tone's case name. Other tones have no entry in toneLUTTextures_.
    for (const auto tone : allRetouchTones) {
        if (appliesGrade(tone)) {
            toneLUTTextures_[tone] = loadToneLUTTexture(*device_, *queue_, std::string("tone_") + caseName(tone));
        }
    }
}

std::shared_ptr<gpu::Texture> GpuRetouchRenderer::makeTexture(const video::PixelBufferRef& pixelBuffer,
                                                              gpu::PixelFormat pixelFormat) {
    // Without a cache, the call fails with an invalid-argument status. A null pixel buffer is
    // passed on with 0x0 dimensions.
    if (!textureCache_) {
        throw RetouchError::textureCacheFailed(video::kCVReturnInvalidArgument);
    }
    const int width = pixelBuffer ? pixelBuffer->width() : 0;
    const int height = pixelBuffer ? pixelBuffer->height() : 0;
    auto made = textureCache_->makeTexture(pixelBuffer, pixelFormat, width, height);
    // A success status with no texture also counts as a failure.
    if (made.status != video::kCVReturnSuccess || !made.texture) {
        throw RetouchError::textureCacheFailed(made.status);
    }
    return made.texture;
}

std::shared_ptr<gpu::Texture> GpuRetouchRenderer::makeTexture(const gpu::TextureDescriptor& descriptor) {
    auto texture = device_->makeTexture(descriptor);
    if (!texture) {
        // The message names the requested size, for example "Could not allocate 1920x1080
        // texture."
        throw RetouchError::pipelineCreationFailed("Could not allocate " + std::to_string(descriptor.width) + "x" +
                                                   std::to_string(descriptor.height) + " texture.");
    }
    return texture;
}

FrameResources GpuRetouchRenderer::nextFrameResources(int frameWidth, int frameHeight) {
    // Frames at the configured output size take ring slots in turn; with three slots the index
    // runs 0, 1, 2, 0. A frame of any other size, or an empty ring, gets a new set on each call,
    // and that set is not kept.
    if (frameWidth == outputTextureDescriptor_.width && frameHeight == outputTextureDescriptor_.height &&
        !resources_.empty()) {
        // The returned copy holds handles to the slot's own textures and buffers, so the same
        // resources come back one full turn later.
        const FrameResources& taken = resources_[resourceIndex_];
        resourceIndex_ = (resourceIndex_ + 1) % resources_.size();
        return taken;
    }
    return makeFrameResources(frameWidth, frameHeight);
}

FrameResources GpuRetouchRenderer::makeFrameResources(std::optional<int> outputWidth, std::optional<int> outputHeight) {
    // An absent width or height falls back to the configured output size, which is how the
    // constructor builds the ring.
    const auto frameSize = workingDescriptor(gpu::PixelFormat::bgra8Unorm,
                                             outputWidth.value_or(outputTextureDescriptor_.width),
                                             outputHeight.value_or(outputTextureDescriptor_.height));
    FrameResources frame;
    frame.skinUploadBuffer = device_->makeBuffer(skinUploadBytes);
    frame.teethUploadBuffer = device_->makeBuffer(teethUploadBytes);
    frame.perspectiveFieldBuffer = device_->makeBuffer(perspectiveFieldBytes);
    frame.triangleBuffer = device_->makeBuffer(triangleBytes);
    frame.skinTriangleBuffer = device_->makeBuffer(skinTriangleBytes);
    // All five buffers are checked together, and any null one aborts with a single error.
    if (!frame.skinUploadBuffer || !frame.teethUploadBuffer || !frame.perspectiveFieldBuffer || !frame.triangleBuffer ||
        !frame.skinTriangleBuffer) {
        throw RetouchError::pipelineCreationFailed("Could not allocate shared upload buffers.");
    }
    frame.outputTexture = makeTexture(frameSize);
    frame.frameComposite = makeTexture(frameSize);
    frame.originalCrop = makeTexture(cropTextureDescriptor_);
    frame.skinCrop = makeTexture(cropTextureDescriptor_);
    frame.finalCrop = makeTexture(cropTextureDescriptor_);
    frame.skinFieldTexture = makeTexture(skinFieldTextureDescriptor_);
    frame.teethFieldTexture = makeTexture(teethFieldTextureDescriptor_);
    frame.mask0 = makeTexture(maskTextureDescriptor_);
    frame.eyeMask = makeTexture(maskTextureDescriptor_);
    // The three intermediate textures are frame-sized, like the output and the composite.
    frame.casScratch = makeTexture(frameSize);
    frame.gradeScratch = makeTexture(frameSize);
    frame.perspectiveScratch = makeTexture(frameSize);
    return frame;
}

} // namespace pallavorn
