/*
 * Turns the platform face-landmark request into the library's 93-point face. detectLandmarks can
 * scale the frame down into a pooled BGRA buffer, asks the sequence handler for faces and keeps
 * the largest. synthesizeHeadLandmarks then maps each measured region from box-relative normalized
 * coordinates, whose y grows upwards, to top-down pixels of the full-size frame. It fills the
 * layout through VisionLandmarkSynthesis and finally moves every point by the eye calibration. The
 * only state carried between frames is the scale pool and its dimensions, rebuilt whenever the
 * scaled size changes.
 */
#include "PallavornCore/Tracking/VisionFaceLandmarker.hpp"

#include "PallavornCore/Retouch/RetouchGeometryTables.hpp"
#include "PallavornCore/Tracking/BGRAFrameCopy.hpp"
#include "PallavornCore/Tracking/BGRASampling.hpp"
#include "PallavornCore/Tracking/LandmarkPlaceholders.hpp"
#include "PallavornCore/Tracking/VisionLandmarkSynthesis.hpp"
#include "PallavornCore/Tracking/VisionSequenceRequestHandler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace pallavorn {

namespace {

constexpr float pi = std::numbers::pi_v<float>;
// The landmark layout this source reads: face contour, eye and lip outlines.
constexpr int landmarksRevision = 3;

// Renders `source` (BGRA) scaled by `scale` into `target` (BGRA) by bilinear sampling; false when
// the pixels of either cannot be reached.
bool renderScaled(video::PixelBuffer& source, video::PixelBuffer& target, double scale) {
    const video::PixelBufferLock sourceLock(source, video::LockFlags::readOnly);
    const video::PixelBufferLock targetLock(target);
    const auto* sourcePixels = sourceLock.data<const std::uint8_t>();
    auto* targetPixels = targetLock.data<std::uint8_t>();
    if (sourcePixels == nullptr || targetPixels == nullptr) {
        return false;
    }
    const BGRAView view{sourcePixels, source.bytesPerRow(), source.width(), source.height()};
    // Each target pixel centre maps back into source coordinates. With scale 0.5, target x = 10
    // samples source x = 10.5 × 2 − 0.5 = 20.5, halfway between source pixels 20 and 21.
    const auto inverse = static_cast<float>(1 / scale);
    for (int y = 0; y < target.height(); ++y) {
        std::uint8_t* row = targetPixels + static_cast<std::size_t>(y) * target.bytesPerRow();
        for (int x = 0; x < target.width(); ++x) {
            const glm::vec2 position((static_cast<float>(x) + 0.5f) * inverse - 0.5f,
                                     (static_cast<float>(y) + 0.5f) * inverse - 0.5f);
            storeOpaque(row + static_cast<std::size_t>(x) * 4, sampleBilinear(view, position));
        }
    }
    return true;
}

// Eight points on a small ellipse standing in for an eye outline the request did not give.
std::vector<glm::vec2> defaultEyeLoop(glm::vec2 centre, float rx, float ry) {
    std::vector<glm::vec2> loop;
    for (int k = 0; k < 8; ++k) {
        // Eight steps of 45° starting at angle 0. The radii are 0.13 rx by 0.045 ry, so 13 by 4.5
        // px when rx = ry = 100.
        const float a = (static_cast<float>(k) * 0.125f) * 2 * pi;
        loop.push_back(centre + glm::vec2(0.13f * rx * std::cos(a), 0.045f * ry * std::sin(a)));
    }
    return loop;
}

// Writes nine points at firstIndex..firstIndex+8, at 2π/9 steps starting right of centre, on an
// ellipse of 0.035 rx by 0.025 ry.
void placeEyeGroup(std::vector<glm::vec2>& points, std::size_t firstIndex, glm::vec2 centre, float rx, float ry) {
    for (std::size_t k = 0; k < 9; ++k) {
        const float a = (static_cast<float>(k) / 9) * 2 * pi;
        points[firstIndex + k] = centre + glm::vec2(0.035f * rx * std::cos(a), 0.025f * ry * std::sin(a));
    }
}

} // namespace

// Delegates with a fresh vision::SequenceRequestHandler, so both constructors share the same
// clamping.
VisionFaceLandmarker::VisionFaceLandmarker(vision::ImageOrientation orientation, bool mirrorOutput,
                                           const EyeCalibration& calibration, int maxDetectionDimension)
    : VisionFaceLandmarker(std::make_unique<vision::SequenceRequestHandler>(), orientation, mirrorOutput, calibration,
                           maxDetectionDimension) {}

VisionFaceLandmarker::VisionFaceLandmarker(std::unique_ptr<vision::SequenceRequestHandling> sequenceHandler,
                                           vision::ImageOrientation orientation, bool mirrorOutput,
                                           const EyeCalibration& calibration, int maxDetectionDimension)
    : sequenceHandler_(std::move(sequenceHandler)), orientation_(orientation), mirrorOutput_(mirrorOutput),
      calibration_(calibration), maxDetectionDimension_(std::max(maxDetectionDimension, 0)) {}

std::optional<FaceLandmarks> VisionFaceLandmarker::detectLandmarks(const video::PixelBufferRef& pixelBuffer,
                                                                   video::MediaTime) {
    if (!pixelBuffer) {
        throw std::invalid_argument("VisionFaceLandmarker needs a pixel buffer.");
    }
    const int width = pixelBuffer->width();
    const int height = pixelBuffer->height();
    // Landmarks are still built for the full-size width and height, because the request's
    // coordinates are normalized and therefore do not depend on the copy's size.
    const video::PixelBufferRef scaled = scaledBufferForDetection(*pixelBuffer, width, height);
    video::PixelBuffer& input = scaled ? *scaled : *pixelBuffer;
    const std::vector<vision::FaceObservation> faces =
        sequenceHandler_->detectFaceLandmarks(input, orientation_, landmarksRevision);

    // The predicate accepts every observation, so the pick is the largest of all faces. A null
    // pick means there is no face.
    const vision::FaceObservation* largest =
        vision::largestFace(faces, [](const vision::FaceObservation&) { return true; });
    if (largest == nullptr) {
        return std::nullopt;
    }
    return synthesizeHeadLandmarks(*largest, width, height);
}

video::PixelBufferRef VisionFaceLandmarker::scaledBufferForDetection(video::PixelBuffer& pixelBuffer, int width,
                                                                     int height) {
    const int longerSide = std::max(width, height);
    // No copy is made when scaling is off, the frame already fits, or its format cannot be read as
    // BGRA. The original frame is then sent.
    if (maxDetectionDimension_ == 0 || maxDetectionDimension_ >= longerSide ||
        !vision::readableAsBGRA(pixelBuffer.pixelFormat())) {
        return nullptr;
    }
    // Example: a limit of 640 and a 1920×1080 frame give scale 1/3 and a 640×360 copy. Each side
    // is rounded and floored at 1.
    const double scale = static_cast<double>(maxDetectionDimension_) / longerSide;
    const auto scaledSize = [scale](int size) { return std::max(1, static_cast<int>(std::round(size * scale))); };
    const std::pair<int, int> dims{scaledSize(width), scaledSize(height)};
    // The pool is made on first use and remade only when the scaled size changes, so a steady
    // stream reuses its buffers. A failed pool or buffer returns null, which falls back to the
    // full frame instead of throwing.
    if (!scalePool_ || scalePoolDims_ != dims) {
        auto [status, pool] = video::PixelBufferPool::create({dims.first, dims.second, video::kPixelFormat32BGRA, 0});
        if (status != video::kCVReturnSuccess || !pool) {
            return nullptr;
        }
        scalePool_ = std::move(pool);
        scalePoolDims_ = dims;
    }
    auto [status, buffer] = scalePool_->createPixelBuffer();
    if (status != video::kCVReturnSuccess || !buffer) {
        return nullptr;
    }
    // When bgraCopy returns null, the frame itself is sampled.
    const video::PixelBufferRef bgra = vision::bgraCopy(pixelBuffer);
    if (!renderScaled(bgra ? *bgra : pixelBuffer, *buffer, scale)) {
        return nullptr;
    }
    return buffer;
}

// Maps points given relative to the face box, with y growing upwards, to top-left frame pixels.
// With box x 0.4, width 0.2, p.x 0.5 and w 1000, x = 500. With box y 0.3, height 0.4, p.y 0.5 and
// h 800, y = (1 − 0.5) × 800 = 400. Mirroring uses w − 1 so that pixels 0 and w − 1 swap. A
// missing region gives an empty vector.
std::vector<glm::vec2> VisionFaceLandmarker::converted(const std::optional<vision::FaceLandmarkRegion>& region,
                                                       const vision::FaceObservation& face, int width,
                                                       int height) const {
    std::vector<glm::vec2> points;
    if (!region) {
        return points;
    }
    const vision::NormalizedRect& box = face.boundingBox;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const auto boxX = static_cast<float>(box.x), boxY = static_cast<float>(box.y);
    const auto boxWidth = static_cast<float>(box.width), boxHeight = static_cast<float>(box.height);
    for (const glm::vec2 p : region->normalizedPoints) {
        float x = (boxX + boxWidth * p.x) * w;
        const float y = (1 - (boxY + p.y * boxHeight)) * h;
        if (mirrorOutput_) {
            x = (w - 1) - x;
        }
        points.emplace_back(x, y);
    }
    return points;
}

FaceLandmarks VisionFaceLandmarker::synthesizeHeadLandmarks(const vision::FaceObservation& face, int width,
                                                            int height) const {
    using namespace VisionLandmarkSynthesis;
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    const vision::NormalizedRect& box = face.boundingBox;
    const float midX = static_cast<float>(box.midX()) * w;
    const glm::vec2 centre(mirrorOutput_ ? (w - 1) - midX : midX, h * (1 - static_cast<float>(box.midY())));
    // Radii are floored at 1 px, and ry uses 0.55 of the box height. A box of 0.2 × 0.3 in a
    // 1000×800 frame gives rx = 100 and ry = 132.
    const float rx = std::max(static_cast<float>(box.width) * w * 0.5f, 1.0f);
    const float ry = std::max(static_cast<float>(box.height) * h * 0.55f, 1.0f);

    std::vector<glm::vec2> points = placeholderLandmarks(centre.x, centre.y, rx, ry);
    // A face without landmark regions gives all-empty outlines, so every part falls back to
    // geometric placement.
    const vision::FaceLandmarkRegions regions = face.landmarks.value_or(vision::FaceLandmarkRegions{});
    fillFaceContour(points, centre, rx, ry, converted(regions.faceContour, face, width, height));

    std::vector<glm::vec2> firstLoop = converted(regions.leftEye, face, width, height);
    std::vector<glm::vec2> secondLoop = converted(regions.rightEye, face, width, height);
    // Loops of three or fewer points are replaced by a default ellipse 0.38 rx left or right of
    // the centre and 0.08 ry above it.
    if (firstLoop.size() <= 3) {
        firstLoop = defaultEyeLoop(centre + glm::vec2(-0.38f * rx, -0.08f * ry), rx, ry);
    }
    if (secondLoop.size() <= 3) {
        secondLoop = defaultEyeLoop(centre + glm::vec2(0.38f * rx, -0.08f * ry), rx, ry);
    }
    // Whatever the region names say, the loop whose mean lies further left fills leftEyeIndices
    // and the eye group at 75.
    if (mean(secondLoop).x < mean(firstLoop).x) {
        std::swap(firstLoop, secondLoop);
    }
    fillEye(points, firstLoop, RetouchGeometry::leftEyeIndices);
    fillEye(points, secondLoop, RetouchGeometry::rightEyeIndices);

    // Without usable lips, the mouth is centred 0.42 ry below the face centre.
    fillMouth(points, converted(regions.innerLips, face, width, height),
              converted(regions.outerLips, face, width, height), centre + glm::vec2(0, 0.42f * ry), rx, ry);

    // The eye groups and the calibration use the loop means. These can differ from the mean of the
    // six eye points picked from each loop.
    placeEyeGroup(points, 75, mean(firstLoop), rx, ry);
    placeEyeGroup(points, 84, mean(secondLoop), rx, ry);
    // Calibration runs last so that it moves every point, eye groups included.
    applyEyeCalibration(points, calibration_, mean(firstLoop), mean(secondLoop));
    return FaceLandmarks(std::move(points), FaceLandmarkCoordinateSpace::framePixels);
}

} // namespace pallavorn
