#include "Platform/Capture/SyntheticConnection.hpp"

#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/PixelConversion.hpp"
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <numbers>

namespace capture {

namespace {

struct YCbCr {
    std::uint8_t y;
    std::uint8_t cb;
    std::uint8_t cr;
};

// The classic colour bars in video-range BT.601: white, yellow, cyan, green, magenta, red, blue, black.
constexpr std::array<YCbCr, 8> bars{{
    {235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
    {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128},
}};

constexpr int barShiftPerFrame = 4;       // pixels, even so that YUYV pairs stay whole
constexpr double photoCycleSeconds = 4.0; // one circle of the photo's drift

void writePair(std::uint8_t* out, const YCbCr& colour) {
    out[0] = colour.y;
    out[1] = colour.cb;
    out[2] = colour.y;
    out[3] = colour.cr;
}

std::size_t pairBytes(int width) {
    return static_cast<std::size_t>((width + 1) / 2) * 4;
}

} // namespace

SyntheticConnection::SyntheticConnection(SyntheticCameraEntry entry) : entry_(std::move(entry)) {
    if (entry_.kind == SyntheticCameraEntry::Kind::pattern) {
        const int pairs = (entry_.width + 1) / 2;
        barsRow_.resize(static_cast<std::size_t>(pairs) * 2 * 4);
        for (int pair = 0; pair < pairs * 2; ++pair) {
            const int bar = (pair % pairs) * static_cast<int>(bars.size()) / pairs;
            writePair(barsRow_.data() + static_cast<std::size_t>(pair) * 4, bars[static_cast<std::size_t>(bar)]);
        }
        frame_.resize(pairBytes(entry_.width) * static_cast<std::size_t>(entry_.height));
        return;
    }
    graphics::Image photo;
    try {
        photo = graphics::readJPEG(entry_.photoPath);
    } catch (const graphics::ImageError& error) {
        throw CaptureError(CaptureError::Code::deviceFailure, std::string("Synthetic camera photo: ") + error.what());
    }
    for (std::size_t i = 0; i < photo.rgba.size(); i += 4) {
        std::swap(photo.rgba[i], photo.rgba[i + 2]); // RGBA to BGRA
    }
    margin_ = std::max(4, entry_.width / 64);
    const int canvasWidth = entry_.width + 2 * margin_;
    const int canvasHeight = entry_.height + 2 * margin_;
    const std::size_t canvasRow = static_cast<std::size_t>(canvasWidth) * 4;
    canvas_.resize(canvasRow * static_cast<std::size_t>(canvasHeight));
    resampleBGRA(ConstBGRAView{photo.rgba.data(), photo.width, photo.height, static_cast<std::size_t>(photo.width) * 4},
                 BGRAView{canvas_.data(), canvasWidth, canvasHeight, canvasRow}, false);
}

void SyntheticConnection::startStreaming(const DeviceFormat& format, video::MediaTime frameDuration) {
    if (format.width != entry_.width || format.height != entry_.height) {
        throw CaptureError(CaptureError::Code::unsupportedFormat, "A synthetic camera has only its own size.");
    }
    const double seconds = frameDuration.isValid() ? frameDuration.seconds() : 1.0 / entry_.fps;
    periodNanoseconds_ = static_cast<std::uint64_t>(std::clamp(seconds, 1.0 / entry_.fps, 1.0) * 1e9);
    nextDeadline_ = foundation::hostTimeNanoseconds();
    streaming_ = true;
}

std::optional<RawFrame> SyntheticConnection::nextFrame(std::stop_token stop) {
    if (!streaming_) {
        return std::nullopt;
    }
    const std::uint64_t now = foundation::hostTimeNanoseconds();
    if (nextDeadline_ > now) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, std::chrono::nanoseconds(nextDeadline_ - now), [] { return false; });
    }
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    RawFrame frame = entry_.kind == SyntheticCameraEntry::Kind::pattern ? renderPattern() : photoFrame();
    // The frame is taken at its deadline, like a camera's exposure; a late reader does not
    // make later frames come faster than the rate.
    frame.hostTimeNanoseconds = nextDeadline_;
    nextDeadline_ = std::max(nextDeadline_ + periodNanoseconds_, foundation::hostTimeNanoseconds());
    ++frameNumber_;
    return frame;
}

void SyntheticConnection::stopStreaming() {
    streaming_ = false;
}

RawFrame SyntheticConnection::renderPattern() {
    const int pairs = (entry_.width + 1) / 2;
    const std::size_t rowBytes = pairBytes(entry_.width);
    const auto shiftPairs = static_cast<std::size_t>((frameNumber_ * barShiftPerFrame / 2) % pairs);
    for (int row = 0; row < entry_.height; ++row) {
        std::memcpy(frame_.data() + static_cast<std::size_t>(row) * rowBytes, barsRow_.data() + shiftPairs * 4,
                    rowBytes);
    }
    // A white square circling the centre shows motion in both directions.
    const int side = std::max(2, entry_.height / 6) & ~1;
    const double angle = 2 * std::numbers::pi * static_cast<double>(frameNumber_ % 120) / 120.0;
    const int centreX = entry_.width / 2 + static_cast<int>(std::lround(entry_.width / 4.0 * std::cos(angle)));
    const int centreY = entry_.height / 2 + static_cast<int>(std::lround(entry_.height / 4.0 * std::sin(angle)));
    const int top = std::clamp(centreY - side / 2, 0, entry_.height - 1);
    const int bottom = std::min(top + side, entry_.height);
    const int firstPair = std::clamp((centreX - side / 2) / 2, 0, pairs - 1);
    const int lastPair = std::min(firstPair + side / 2, pairs);
    for (int row = top; row < bottom; ++row) {
        std::uint8_t* out = frame_.data() + static_cast<std::size_t>(row) * rowBytes;
        for (int pair = firstPair; pair < lastPair; ++pair) {
            writePair(out + static_cast<std::size_t>(pair) * 4, bars.front());
        }
    }
    return RawFrame{kMediaSubTypeYUYV, entry_.width, entry_.height, rowBytes, frame_, 0, false};
}

RawFrame SyntheticConnection::photoFrame() {
    const double cycleFrames = photoCycleSeconds * 1e9 / static_cast<double>(periodNanoseconds_);
    const double angle = 2 * std::numbers::pi * std::fmod(static_cast<double>(frameNumber_), cycleFrames) / cycleFrames;
    const int left = margin_ + static_cast<int>(std::lround(margin_ / 2.0 * std::cos(angle)));
    const int top = margin_ + static_cast<int>(std::lround(margin_ / 2.0 * std::sin(angle)));
    const std::size_t canvasRow = static_cast<std::size_t>(entry_.width + 2 * margin_) * 4;
    const std::size_t start = static_cast<std::size_t>(top) * canvasRow + static_cast<std::size_t>(left) * 4;
    return RawFrame{kMediaSubTypeBGRA, entry_.width, entry_.height, canvasRow,
                    std::span<const std::uint8_t>(canvas_).subspan(start), 0, false};
}

} // namespace capture
