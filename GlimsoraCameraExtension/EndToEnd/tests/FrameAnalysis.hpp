#pragma once

#include "GlimsoraCameraExtension/FrameSource/StatusCardImage.hpp"
#include "Platform/CameraExtension/Socket/CameraClient.hpp"
#include "Platform/Capture/PixelConversion.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/PNGCodec.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <vector>

// What the tests read in the frames a consumer receives from the daemon.
namespace frames_test {

// A received frame's pixels, packed BGRA.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;

    const std::uint8_t* at(int x, int y) const { return bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
};

inline Frame frameOf(const vcam::socket::ReceivedFrame& received) {
    const auto& notice = received.notice;
    Frame frame{notice.width, notice.height, {}};
    frame.bgra.resize(static_cast<std::size_t>(notice.width) * notice.height * 4);
    for (int y = 0; y < notice.height; ++y) {
        std::copy_n(received.pixels.data() + static_cast<std::size_t>(y) * notice.bytesPerRow,
                    static_cast<std::size_t>(notice.width) * 4,
                    frame.bgra.data() + static_cast<std::size_t>(y) * notice.width * 4);
    }
    return frame;
}

inline void savePNG(const Frame& frame, const std::filesystem::path& path) {
    graphics::Image image{frame.width, frame.height, frame.bgra};
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        std::swap(image.rgba[i], image.rgba[i + 2]);
        image.rgba[i + 3] = 255; // black frames have alpha 0; show them black
    }
    graphics::writePNG(image, path);
}

inline bool isBlack(const Frame& frame) {
    return std::all_of(frame.bgra.begin(), frame.bgra.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The mean absolute difference of the colour channels of two frames of one size.
inline double meanDifference(const Frame& a, const Frame& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.bgra.size(); i += 4) {
        sum += std::abs(a.bgra[i] - b.bgra[i]) + std::abs(a.bgra[i + 1] - b.bgra[i + 1]) +
               std::abs(a.bgra[i + 2] - b.bgra[i + 2]);
    }
    return sum / (static_cast<double>(a.bgra.size()) / 4 * 3);
}

// The status card the daemon draws for `issue` at the frame's size.
inline Frame statusCard(pallavorn::CaptureIssue issue, int width, int height) {
    const auto image = pallavorn::makeStatusCardImage(pallavorn::statusCardCopy(issue), width, height);
    Frame card{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    auto context = graphics::BitmapContext::create(card.bgra.data(), width, height, static_cast<std::size_t>(width) * 4);
    context->drawImage(*image, {0, 0, double(width), double(height)});
    return card;
}

// A status card's ground, RGB (0.07, 0.06, 0.08), in two opposite corners.
inline bool isAnyStatusCard(const Frame& frame) {
    const auto isGround = [](const std::uint8_t* pixel) {
        return std::abs(pixel[0] - 20) <= 1 && std::abs(pixel[1] - 15) <= 1 && std::abs(pixel[2] - 18) <= 1;
    };
    return isGround(frame.at(0, 0)) && isGround(frame.at(frame.width - 1, frame.height - 1));
}

inline bool isStatusCard(const Frame& frame, pallavorn::CaptureIssue issue) {
    return isAnyStatusCard(frame) && meanDifference(frame, statusCard(issue, frame.width, frame.height)) < 0.5;
}

// A camera frame: neither a card nor black.
inline bool isCameraFrame(const Frame& frame) {
    return !isBlack(frame) && !isAnyStatusCard(frame);
}

// The synthetic photo camera's picture: the photo stretched over the frame plus a margin on
// every side, in which the camera's view drifts.
struct PhotoCanvas {
    PhotoCanvas(const std::filesystem::path& photo, int frameWidth, int frameHeight)
        : margin(std::max(4, frameWidth / 64)), width(frameWidth + 2 * margin), height(frameHeight + 2 * margin) {
        graphics::Image image = graphics::readJPEG(photo);
        for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
            std::swap(image.rgba[i], image.rgba[i + 2]);
        }
        photoWidth = image.width;
        photoHeight = image.height;
        bgra.resize(static_cast<std::size_t>(width) * height * 4);
        capture::resampleBGRA({image.rgba.data(), image.width, image.height, static_cast<std::size_t>(image.width) * 4},
                              {bgra.data(), width, height, static_cast<std::size_t>(width) * 4}, false);
    }

    const std::uint8_t* at(int x, int y) const { return bgra.data() + (static_cast<std::size_t>(y) * width + x) * 4; }

    int margin;
    int width;
    int height;
    int photoWidth = 0;
    int photoHeight = 0;
    std::vector<std::uint8_t> bgra;
};

// A box in the photo's own pixels.
struct PhotoBox {
    double left, top, right, bottom;
};

// Grace Hopper's face in the photo, and a wider box around it that holds her head.
inline constexpr PhotoBox faceSkin{195, 185, 335, 305};
inline constexpr PhotoBox wholeHead{110, 60, 420, 420};

// How a frame compares with the photo once the camera's drift is found: mean absolute colour
// differences inside the face and outside the head.
struct PhotoComparison {
    double insideFace = 0;
    double outsideHead = 0;
};

inline PhotoComparison compareWithPhoto(const Frame& frame, const PhotoCanvas& canvas) {
    const double scaleX = double(canvas.width) / canvas.photoWidth;
    const double scaleY = double(canvas.height) / canvas.photoHeight;
    const auto inBox = [&](const PhotoBox& box, int canvasX, int canvasY) {
        return canvasX >= box.left * scaleX && canvasX < box.right * scaleX && canvasY >= box.top * scaleY &&
               canvasY < box.bottom * scaleY;
    };
    const auto difference = [&](int left, int top, bool face, int step) {
        double sum = 0;
        int count = 0;
        for (int y = 0; y < frame.height; y += step) {
            for (int x = 0; x < frame.width; x += step) {
                const int cx = x + left;
                const int cy = y + top;
                if (face ? !inBox(faceSkin, cx, cy) : inBox(wholeHead, cx, cy)) {
                    continue;
                }
                const std::uint8_t* a = frame.at(x, y);
                const std::uint8_t* b = canvas.at(cx, cy);
                sum += std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
                count += 3;
            }
        }
        return count > 0 ? sum / count : 0.0;
    };
    // The view drifts by up to half the margin from the canvas's centre.
    int bestLeft = canvas.margin;
    int bestTop = canvas.margin;
    double best = std::numeric_limits<double>::max();
    for (int top = canvas.margin / 2; top <= canvas.margin * 3 / 2; ++top) {
        for (int left = canvas.margin / 2; left <= canvas.margin * 3 / 2; ++left) {
            const double outside = difference(left, top, false, 8);
            if (outside < best) {
                best = outside;
                bestLeft = left;
                bestTop = top;
            }
        }
    }
    return {difference(bestLeft, bestTop, true, 1), difference(bestLeft, bestTop, false, 1)};
}

} // namespace frames_test
