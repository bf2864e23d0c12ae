#pragma once

#include "PallavornCore/Retouch/FaceLandmarks.hpp"
#include "PallavornCore/Retouch/RetouchGeometry.hpp"
#include "PallavornCore/Retouch/tests/GraceHopperLandmarks.hpp"
#include "PallavornCore/Retouch/tests/PaintedMouth.hpp"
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
    std::vector<PortraitLabel> labels; // what each frame pixel shows of the painted mouth
};

enum class PortraitMouth { closed, open };


inline PortraitScene makePortraitScene(int width, int height, PortraitMouth mouth = PortraitMouth::closed,
                                       const MouthPaint& paint = {}) {
    auto photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    std::vector<PortraitLabel> photoLabels(std::size_t(photo.width) * std::size_t(photo.height), PortraitLabel::none);
    auto points = graceHopperLandmarks();
    if (mouth == PortraitMouth::open) {
        painted_mouth::paintOpenMouth(photo, photoLabels, paint);
        painted_mouth::openInnerLips(points);
    }
    const float scale = float(height) / photo.height;
    const float left = (width - photo.width * scale) / 2;
    graphics::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 128)};
    std::vector<PortraitLabel> labels(std::size_t(width) * std::size_t(height), PortraitLabel::none);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = int((x - left) / scale);
            const int sy = std::min(int(y / scale), photo.height - 1);
            if (sx >= 0 && sx < photo.width) {
                std::copy_n(photo.pixel(sx, sy), 4, image.pixel(x, y));
                labels[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    photoLabels[std::size_t(sy) * std::size_t(photo.width) + std::size_t(sx)];
            }
        }
    }
    for (auto& point : points) {
        point = point * scale + glm::vec2(left, 0);
    }
    return {graphics::makeBGRAPixelBuffer(image),
            pallavorn::FaceLandmarks(points, pallavorn::FaceLandmarkCoordinateSpace::framePixels), std::move(labels)};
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
