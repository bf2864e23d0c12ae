/*
 * Produces timed frames for a synthetic camera: moving colour bars with a circling white square in
 * YUYV, or a drifting crop of a JPEG in BGRA. The constructor loads the photo and calls prepare,
 * which builds the buffers for the current size: a doubled bar row and a frame buffer for
 * patterns, or a photo canvas with margins for photos. startStreaming may rebuild them for another
 * listed size and sets the frame period. nextFrame waits for the deadline, renders with
 * renderPattern or photoFrame, and advances frameNumber_, which drives all motion.
 */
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
#include <filesystem>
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

// An odd width rounds up to a whole pair; for example, width 5 takes 3 pairs, or 12 bytes.
std::size_t pairBytes(int width) {
    return static_cast<std::size_t>((width + 1) / 2) * 4;
}

} // namespace

SyntheticConnection::SyntheticConnection(SyntheticCameraEntry entry)
    : entry_(std::move(entry)), width_(entry_.width), height_(entry_.height) {
    if (entry_.kind == SyntheticCameraEntry::Kind::photo) {
        // A decoding failure becomes a deviceFailure CaptureError, and the decoded RGBA is swapped
        // to BGRA in place once so that prepare resamples BGRA.
        try {
            photo_ = graphics::readJPEG(entry_.photoPath);
        } catch (const graphics::ImageError& error) {
            throw CaptureError(CaptureError::Code::deviceFailure, std::string("Synthetic camera photo: ") + error.what());
        }
        for (std::size_t i = 0; i < photo_.rgba.size(); i += 4) {
            std::swap(photo_.rgba[i], photo_.rgba[i + 2]); // RGBA to BGRA
        }
    }
    prepare();
}

void SyntheticConnection::prepare() {
    if (entry_.kind == SyntheticCameraEntry::Kind::pattern) {
        const int pairs = (width_ + 1) / 2;
        // Two copies of the bar row side by side let renderPattern copy a window at any shift
        // without wrapping. The position within one copy maps to bars 0-7; for example, width 640
        // gives 320 pairs, and pair 40 falls in bar 40*8/320 = 1.
        barsRow_.assign(static_cast<std::size_t>(pairs) * 2 * 4, 0);
        for (int pair = 0; pair < pairs * 2; ++pair) {
            const int bar = (pair % pairs) * static_cast<int>(bars.size()) / pairs;
            writePair(barsRow_.data() + static_cast<std::size_t>(pair) * 4, bars[static_cast<std::size_t>(bar)]);
        }
        frame_.resize(pairBytes(width_) * static_cast<std::size_t>(height_));
        return;
    }
    // The canvas is the frame plus a margin on every side; width 1280 gives margin 20 and a
    // 1320-pixel-wide canvas. The photo is resampled once to fill it, so each frame is only a
    // window into the canvas.
    margin_ = std::max(4, width_ / 64);
    const int canvasWidth = width_ + 2 * margin_;
    const int canvasHeight = height_ + 2 * margin_;
    const std::size_t canvasRow = static_cast<std::size_t>(canvasWidth) * 4;
    canvas_.resize(canvasRow * static_cast<std::size_t>(canvasHeight));
    resampleBGRA(ConstBGRAView{photo_.rgba.data(), photo_.width, photo_.height, static_cast<std::size_t>(photo_.width) * 4},
                 BGRAView{canvas_.data(), canvasWidth, canvasHeight, canvasRow}, false);
}

void SyntheticConnection::startStreaming(const DeviceFormat& format, video::MediaTime frameDuration) {
    const auto sizes = entry_.sizes();
    // Only listed sizes are accepted, and a change of size rebuilds the buffers through prepare.
    if (std::find(sizes.begin(), sizes.end(), SyntheticCameraEntry::Size{format.width, format.height}) == sizes.end()) {
        throw CaptureError(CaptureError::Code::unsupportedFormat, "A synthetic camera has only the sizes it lists.");
    }
    if (format.width != width_ || format.height != height_) {
        width_ = format.width;
        height_ = format.height;
        prepare();
    }
    const double seconds = frameDuration.isValid() ? frameDuration.seconds() : 1.0 / entry_.fps;
    // An invalid duration means the fastest rate, and the period is clamped between 1/fps and one
    // second; for example, fps 30 with 1/60 requested gives 33,333,333 ns.
    periodNanoseconds_ = static_cast<std::uint64_t>(std::clamp(seconds, 1.0 / entry_.fps, 1.0) * 1e9);
    // The first deadline is the current time, so the first frame comes without waiting.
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
        // The predicate never holds, so the wait ends only at the deadline or on a stop request;
        // the local mutex and condition variable serve as a stop-aware timed sleep.
        wake.wait_for(lock, stop, std::chrono::nanoseconds(nextDeadline_ - now), [] { return false; });
    }
    if (stop.stop_requested()) {
        return std::nullopt;
    }
    RawFrame frame = entry_.kind == SyntheticCameraEntry::Kind::pattern ? renderPattern() : photoFrame();
    // The frame is taken at its deadline, like a camera's exposure; a late reader does not
    // make later frames come faster than the rate.
    frame.hostTimeNanoseconds = nextDeadline_;
    // With a 33 ms period and a reader 100 ms late, for example, the next deadline becomes now,
    // not the deadlines that were missed.
    nextDeadline_ = std::max(nextDeadline_ + periodNanoseconds_, foundation::hostTimeNanoseconds());
    ++frameNumber_;
    return frame;
}

void SyntheticConnection::stopStreaming() {
    streaming_ = false;
}

RawFrame SyntheticConnection::renderPattern() {
    const int pairs = (width_ + 1) / 2;
    const std::size_t rowBytes = pairBytes(width_);
    // The bars move 4 pixels (2 pairs) per frame and wrap after one row's worth of pairs.
    const auto shiftPairs = static_cast<std::size_t>((frameNumber_ * barShiftPerFrame / 2) % pairs);
    for (int row = 0; row < height_; ++row) {
        std::memcpy(frame_.data() + static_cast<std::size_t>(row) * rowBytes, barsRow_.data() + shiftPairs * 4,
                    rowBytes);
    }
    // A white square circling the centre shows motion in both directions.
    const int side = std::max(2, height_ / 6) & ~1;
    const double angle = 2 * std::numbers::pi * static_cast<double>(frameNumber_ % 120) / 120.0;
    const int centreX = width_ / 2 + static_cast<int>(std::lround(width_ / 4.0 * std::cos(angle)));
    const int centreY = height_ / 2 + static_cast<int>(std::lround(height_ / 4.0 * std::sin(angle)));
    // The start is clamped into the frame and the end capped at its edge, so near an edge the
    // square is cut off; it is drawn as side/2 pairs in the white of the first bar.
    const int top = std::clamp(centreY - side / 2, 0, height_ - 1);
    const int bottom = std::min(top + side, height_);
    const int firstPair = std::clamp((centreX - side / 2) / 2, 0, pairs - 1);
    const int lastPair = std::min(firstPair + side / 2, pairs);
    for (int row = top; row < bottom; ++row) {
        std::uint8_t* out = frame_.data() + static_cast<std::size_t>(row) * rowBytes;
        for (int pair = firstPair; pair < lastPair; ++pair) {
            writePair(out + static_cast<std::size_t>(pair) * 4, bars.front());
        }
    }
    return RawFrame{kMediaSubTypeYUYV, width_, height_, rowBytes, frame_, 0, false};
}

RawFrame SyntheticConnection::photoFrame() {
    // The file is checked on every frame, so deleting it makes the stream fail with
    // deviceNotFound, as an unplugged camera would.
    if (!std::filesystem::exists(entry_.photoPath)) {
        throw CaptureError(CaptureError::Code::deviceNotFound,
                           "The synthetic camera was unplugged: " + entry_.photoPath.string() + " is gone.");
    }
    // One circle takes photoCycleSeconds at the current period; at 30 fps, 4e9 / 33,333,333 gives
    // 120 frames. The window's corner stays within half a margin of (margin, margin), so the
    // window never leaves the canvas.
    const double cycleFrames = photoCycleSeconds * 1e9 / static_cast<double>(periodNanoseconds_);
    const double angle = 2 * std::numbers::pi * std::fmod(static_cast<double>(frameNumber_), cycleFrames) / cycleFrames;
    const int left = margin_ + static_cast<int>(std::lround(margin_ / 2.0 * std::cos(angle)));
    const int top = margin_ + static_cast<int>(std::lround(margin_ / 2.0 * std::sin(angle)));
    const std::size_t canvasRow = static_cast<std::size_t>(width_ + 2 * margin_) * 4;
    const std::size_t start = static_cast<std::size_t>(top) * canvasRow + static_cast<std::size_t>(left) * 4;
    // The frame starts at the window's top-left byte in the canvas and uses the canvas row length
    // as its stride, so each of its rows lies inside a wider canvas row.
    return RawFrame{kMediaSubTypeBGRA, width_, height_, canvasRow,
                    std::span<const std::uint8_t>(canvas_).subspan(start), 0, false};
}

} // namespace capture
