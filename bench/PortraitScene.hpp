#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/tests/GraceHopperLandmarks.hpp"
#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/tests/BundledModels.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// A camera-sized frame for the benchmarks: the test portrait scaled to fill the frame's height,
// centred on grey, with the portrait's hand-placed landmarks moved along. The portrait's mouth is
// closed; the open variant paints an open mouth showing teeth over it and moves the inner lips'
// landmarks apart, so that the teeth model and pass run.
struct PortraitScene {
    video::PixelBufferRef frame;
    pallavorn::FaceLandmarks landmarks;
};

enum class PortraitMouth { closed, open };

namespace portrait_detail {

// Inner lips (60-67) around the painted opening, in photo pixels.
inline void openInnerLips(std::vector<glm::vec2>& points) {
    const glm::vec2 innerLips[8] = {{232, 279}, {252, 274}, {264, 273.5f}, {277, 274},
                                    {300, 279}, {277, 287}, {264, 288},    {252, 287}};
    std::copy(std::begin(innerLips), std::end(innerLips), points.begin() + 60);
}

// A dark mouth opening between the inner lips with a row of slightly yellow upper teeth (gaps
// every 8 pixels) and a glimpse of the lower ones.
inline void paintOpenMouth(graphics::Image& photo) {
    const glm::vec2 centre(265, 281), radius(34, 8.5f);
    for (int y = 271; y <= 290; ++y) {
        for (int x = 230; x <= 300; ++x) {
            const glm::vec2 d = (glm::vec2(x, y) - centre) / radius;
            if (d.x * d.x + d.y * d.y > 1) {
                continue;
            }
            std::uint8_t* pixel = photo.pixel(x, y);
            const bool upperTeeth = y <= 279 && std::abs(x - 265) < 26;
            const bool lowerTeeth = y >= 286 && std::abs(x - 265) < 18;
            const bool gap = (x - 261) % 8 == 0;
            if ((upperTeeth || lowerTeeth) && !gap) {
                pixel[0] = 226, pixel[1] = 214, pixel[2] = 178;
            } else {
                pixel[0] = 62, pixel[1] = 24, pixel[2] = 26;
            }
        }
    }
}

} // namespace portrait_detail

inline PortraitScene makePortraitScene(int width, int height, PortraitMouth mouth = PortraitMouth::closed) {
    auto photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    auto points = graceHopperLandmarks();
    if (mouth == PortraitMouth::open) {
        portrait_detail::paintOpenMouth(photo);
        portrait_detail::openInnerLips(points);
    }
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
    for (auto& point : points) {
        point = point * scale + glm::vec2(left, 0);
    }
    return {graphics::makeBGRAPixelBuffer(image),
            pallavorn::FaceLandmarks(points, pallavorn::FaceLandmarkCoordinateSpace::framePixels)};
}

// The perspective field the hosts would build for the scene: from the face mesh that the bundled
// models find in its frame.
inline std::optional<pallavorn::RetouchGeometry::PerspectiveField>
portraitPerspectiveField(const PortraitScene& scene, const pallavorn::RetouchSettings& settings) {
    using namespace pallavorn;
    auto detector = std::make_shared<BlazeFaceDetector>(
        tracking_test::requiredModelPackage("BlazeFaceDetector_ane_fp16"), ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f);
    MeshFaceLandmarker landmarker(tracking_test::meshModelPackage(), detector, ml::MLComputeUnits::cpuAndNeuralEngine,
                                  0.5f);
    const auto mesh = landmarker.detectMesh(scene.frame, video::MediaTime::invalid());
    if (!mesh) {
        return std::nullopt;
    }
    return RetouchGeometry::buildPerspectiveField(*mesh, scene.frame->width(), scene.frame->height(), settings);
}
