#pragma once

#include <cstddef>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glimsora {

enum class PreviewStatusState { idle, starting, running, stalled, error };

// What the preview shows about itself.
struct PreviewStatus {
    PreviewStatusState state = PreviewStatusState::idle;
    std::string message = "Preview ready";
    // True only when the preview failed because the camera may not be used.
    bool needsCameraPermission = false;
    // True only when no camera is connected to show; the preview resumes once one is.
    bool cameraMissing = false;

    friend bool operator==(const PreviewStatus&, const PreviewStatus&) = default;
};

// The preview's own failure: the user may not use the camera.
class PreviewError : public std::exception {
public:
    enum class Case { cameraPermissionRequired };

    static PreviewError cameraPermissionRequired() { return PreviewError(Case::cameraPermissionRequired); }

    Case errorCase() const { return case_; }
    const char* what() const noexcept override;

private:
    explicit PreviewError(Case errorCase) : case_(errorCase) {}
    Case case_;
};

// The text shown for any failure: the error's own description.
std::string describeError(const std::exception_ptr& error);

// An immutable BGRA bitmap (blue, green, red, alpha bytes; alpha opaque) that owns its pixels.
// Copies share the pixels, so a frame can be handed to the window and painted without a copy
// (as a QImage::Format_ARGB32 over `bytes()`).
class PreviewImage {
public:
    PreviewImage(int width, int height, std::size_t bytesPerRow, std::vector<std::uint8_t> pixels);

    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t bytesPerRow() const { return bytesPerRow_; }
    const std::uint8_t* bytes() const { return pixels_->data(); }
    const std::uint8_t* pixel(int x, int y) const { return bytes() + std::size_t(y) * bytesPerRow_ + std::size_t(x) * 4; }

private:
    int width_;
    int height_;
    std::size_t bytesPerRow_;
    std::shared_ptr<const std::vector<std::uint8_t>> pixels_;
};

// One processed camera frame: the retouched image, mirrored left to right like a mirror, and
// the camera image at the same size, not mirrored.
struct PreviewFrame {
    PreviewImage processed;
    PreviewImage raw;
    int width = 1280;
    int height = 720;
    std::chrono::system_clock::time_point timestamp;
};

// Seconds spent in each stage of one processed frame.
struct PreviewStageTimings {
    double resize = 0;
    double pipeline = 0;
    double exportTime = 0; // "export" is a C++ keyword
    double cgimage = 0;    // rendering the two images
    double landmarks = 0;
    double skinModel = 0;
    double teethModel = 0;
    double metal = 0;      // the GPU passes of the retouch
};

// What became of a processed frame, for the preview's telemetry.
enum class PreviewTelemetryOutput {
    retouched,
    passthroughNoFace,
    passthroughBypass,
    passthroughZeroStrength,
    passthroughProcessError,
};

} // namespace glimsora
