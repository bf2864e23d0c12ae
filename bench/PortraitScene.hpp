#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Retouch/tests/GraceHopperLandmarks.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

// A camera-sized frame for the benchmarks: the test portrait scaled to fill the frame's height,
// centred on grey, with the portrait's hand-placed landmarks moved along.
struct PortraitScene {
    video::PixelBufferRef frame;
    pallavorn::FaceLandmarks landmarks;
};

inline PortraitScene makePortraitScene(int width, int height) {
    const auto photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    const float scale = float(height) / photo.height;
    const float left = (width - photo.width * scale) / 2;
    graphics::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 128)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = int((x - left) / scale);
            const int sy = std::min(int(y / scale), photo.height - 1);
            if (sx >= 0 && sx < photo.width) {
                std::copy_n(photo.pixel(sx, sy), 4, image.pixel(x, y));
            }
        }
    }
    auto points = graceHopperLandmarks();
    for (auto& point : points) {
        point = point * scale + glm::vec2(left, 0);
    }
    return {graphics::makeBGRAPixelBuffer(image),
            pallavorn::FaceLandmarks(points, pallavorn::FaceLandmarkCoordinateSpace::framePixels)};
}
