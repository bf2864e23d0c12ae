#include "PallavornCore/Retouch/RetouchError.hpp"

#include "PallavornCore/Retouch/FaceLandmarks.hpp"

namespace pallavorn {

RetouchError::RetouchError(Case errorCase, Payload payload, std::string description)
    : case_(errorCase), payload_(std::move(payload)), description_(std::move(description)) {}

RetouchError RetouchError::shaderLibraryUnavailable(std::string detail) {
    std::string text = "Could not load OpenCL shader library: " + detail;
    return {Case::shaderLibraryUnavailable, std::move(detail), std::move(text)};
}

RetouchError RetouchError::pipelineCreationFailed(std::string detail) {
    std::string text = "Could not create OpenCL pipeline: " + detail;
    return {Case::pipelineCreationFailed, std::move(detail), std::move(text)};
}

RetouchError RetouchError::textureCacheFailed(std::int32_t status) {
    return {Case::textureCacheFailed, std::int64_t{status},
            "OpenCL texture cache failed with code " + std::to_string(status) + "."};
}

RetouchError RetouchError::pixelBufferPoolFailed(std::int32_t status) {
    return {Case::pixelBufferPoolFailed, std::int64_t{status},
            "PixelBufferPool failed with code " + std::to_string(status) + "."};
}

RetouchError RetouchError::pixelBufferAllocationFailed(std::int32_t status) {
    return {Case::pixelBufferAllocationFailed, std::int64_t{status},
            "PixelBufferPool::createPixelBuffer failed with code " + std::to_string(status) + "."};
}

RetouchError RetouchError::invalidLandmarkCount(std::int64_t count) {
    return {Case::invalidLandmarkCount, count,
            "Expected exactly " + std::to_string(FaceLandmarks::requiredPointCount) + " head landmarks, got " +
                std::to_string(count) + "."};
}

RetouchError RetouchError::modelNotConfigured(std::string detail) {
    std::string text = "TFLite model is not configured: " + detail;
    return {Case::modelNotConfigured, std::move(detail), std::move(text)};
}

RetouchError RetouchError::modelOutputShape(std::string detail) {
    std::string text = "Unexpected model output shape: " + detail;
    return {Case::modelOutputShape, std::move(detail), std::move(text)};
}

RetouchError RetouchError::unsupportedPixelFormat(std::uint32_t pixelFormat) {
    return {Case::unsupportedPixelFormat, std::int64_t{pixelFormat},
            "Unsupported PixelBuffer pixel format: " + std::to_string(pixelFormat) + "."};
}

RetouchError RetouchError::metalUnavailable() {
    return {Case::metalUnavailable, std::monostate{}, "OpenCL is unavailable on this computer."};
}

RetouchError RetouchError::commandQueueUnavailable() {
    return {Case::commandQueueUnavailable, std::monostate{}, "Could not create an OpenCL command queue."};
}

RetouchError RetouchError::missingLandmarks() {
    return {Case::missingLandmarks, std::monostate{}, "No face landmarks were available for this frame."};
}

const std::string& RetouchError::detail() const {
    static const std::string none;
    const auto* text = std::get_if<std::string>(&payload_);
    return text != nullptr ? *text : none;
}

std::int64_t RetouchError::code() const {
    const auto* number = std::get_if<std::int64_t>(&payload_);
    return number != nullptr ? *number : 0;
}

} // namespace pallavorn
