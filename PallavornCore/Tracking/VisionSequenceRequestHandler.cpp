/*
 * Serves face-rectangle and face-landmark requests from the library bundle's BlazeFace detector
 * and mesh landmarker, loading each model package on the first request that needs it. Both
 * requests first call preparedFrame, which gives a BGRA, upright copy of the frame, or null when
 * the frame can be read as it is. Rectangles are the detector's single best detection, moved from
 * a top-left to a bottom-left origin. Landmarks come from one mesh pass: the box is the box of the
 * 68 mapped points, and each region's points are expressed inside that box. meshSource() creates
 * the detector first, so the landmarker shares the detector that detector() serves.
 */
#include "PallavornCore/Tracking/VisionSequenceRequestHandler.hpp"

#include "PallavornCore/Retouch/LibraryBundle.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Tracking/BGRAFrameCopy.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"
#include "PallavornCore/Tracking/VisionImageOrientation.hpp"

#include <glm/common.hpp>

#include <algorithm>
#include <filesystem>

namespace pallavorn::vision {

namespace {

// The hosts' models and settings for face tracking.
constexpr ml::MLComputeUnits computeUnits = ml::MLComputeUnits::cpuAndNeuralEngine;
// Given to both models when they are built; detectFaceRectangles still passes 0 to detect, so this
// value does not filter rectangles.
constexpr float minimumScore = 0.5f;

// Tries the names in order and returns the first one that exists as a directory, so
// {"FaceMeshLandmarker_ane_fp16", "FaceMeshLandmarker_fp16"} prefers the first; if none exists,
// the error names the first.
std::filesystem::path bundledPackage(std::initializer_list<const char*> names) {
    const auto bundle = libraryBundle();
    if (!bundle) {
        throw RetouchError::modelNotConfigured(std::string(libraryBundleName) + " bundle was not found.");
    }
    for (const char* name : names) {
        if (auto url = bundle->urlForResource(name, "mlpackage", "Models"); url && std::filesystem::is_directory(*url)) {
            return *url;
        }
    }
    throw RetouchError::modelNotConfigured(std::string(*names.begin()) + ".mlpackage is not in the bundle.");
}

// Pixels of an image of the given size to normalised coordinates with the origin at the bottom left.
glm::vec2 normalized(glm::vec2 pixel, int width, int height) {
    // For example, pixel (128, 150) in a 512x600 frame becomes (0.25, 0.75), because y is flipped.
    return {pixel.x / static_cast<float>(width), 1 - pixel.y / static_cast<float>(height)};
}

// Takes `count` points starting at index `first`, normalises each to the image, then to the box: a
// point at x 0.3 in a box with x 0.2 and width 0.4 becomes 0.25.
FaceLandmarkRegion regionOf(const FaceLandmarks& landmarks, int first, int count, const NormalizedRect& box,
                            int width, int height) {
    FaceLandmarkRegion region;
    for (int i = first; i < first + count; ++i) {
        const glm::vec2 point = normalized(landmarks.points[static_cast<std::size_t>(i)], width, height);
        region.normalizedPoints.emplace_back((point.x - static_cast<float>(box.x)) / static_cast<float>(box.width),
                                             (point.y - static_cast<float>(box.y)) / static_cast<float>(box.height));
    }
    return region;
}

// The frame as the models read it: BGRA, turned upright; null when the frame itself is that.
video::PixelBufferRef preparedFrame(video::PixelBuffer& pixelBuffer, ImageOrientation orientation) {
    const video::PixelBufferRef bgra = bgraCopy(pixelBuffer);
    video::PixelBufferRef upright = uprightCopy(bgra ? *bgra : pixelBuffer, orientation);
    // The upright copy is made from the BGRA copy when there is one, so a result that is not null
    // is both BGRA and upright.
    return upright ? upright : bgra;
}

} // namespace

SequenceRequestHandler::SequenceRequestHandler(std::shared_ptr<BlazeFaceDetector> detector,
                                               std::unique_ptr<FaceMeshDetecting> meshSource)
    : detector_(std::move(detector)), meshSource_(std::move(meshSource)) {}

// Built once and held as a shared pointer, so the landmarker built later can share it.
BlazeFaceDetector& SequenceRequestHandler::detector() {
    if (!detector_) {
        detector_ = std::make_shared<BlazeFaceDetector>(bundledPackage({"BlazeFaceDetector_ane_fp16"}), computeUnits,
                                                        minimumScore);
    }
    return *detector_;
}

FaceMeshDetecting& SequenceRequestHandler::meshSource() {
    if (!meshSource_) {
        // Makes sure detector_ is set before it is passed to the landmarker, which asks it for a
        // face when it has nothing to follow.
        detector();
        meshSource_ = std::make_unique<MeshFaceLandmarker>(
            bundledPackage({"FaceMeshLandmarker_ane_fp16", "FaceMeshLandmarker_fp16"}), detector_, computeUnits,
            minimumScore);
    }
    return *meshSource_;
}

std::vector<FaceObservation> SequenceRequestHandler::detectFaceRectangles(video::PixelBuffer& pixelBuffer,
                                                                          ImageOrientation orientation) {
    const video::PixelBufferRef frame = preparedFrame(pixelBuffer, orientation);
    // Every score is reported: the caller holds the threshold.
    const std::optional<BlazeFaceDetection> detection = detector().detect(frame ? *frame : pixelBuffer, 0.0f);
    if (!detection) {
        return {};
    }
    const glm::vec4 box = detection->box; // top-left origin
    // box is (x, y, width, height) with y measured down; the bottom-left y is 1 - (y + height), so
    // y 0.2 and height 0.3 give 0.5.
    return {FaceObservation{{box.x, 1.0 - (static_cast<double>(box.y) + box.w), box.z, box.w}, detection->score,
                            std::nullopt}};
}

std::vector<FaceObservation> SequenceRequestHandler::detectFaceLandmarks(video::PixelBuffer& pixelBuffer,
                                                                         ImageOrientation orientation, int) {
    video::PixelBufferRef frame = preparedFrame(pixelBuffer, orientation);
    if (!frame) {
        // detectMesh takes a ref, not a reference, so the caller's buffer is wrapped for the
        // length of the call.
        frame = video::PixelBufferRef(video::PixelBufferRef(), &pixelBuffer); // borrowed for this call
    }
    const std::optional<FaceMesh> mesh = meshSource().detectMesh(frame, video::MediaTime::invalid());
    if (!mesh) {
        return {};
    }
    const FaceLandmarks landmarks = MeshLandmarkMapping::makeFaceLandmarks(*mesh);
    // Points are frame pixels with y down, so the minimum is the top-left corner and the maximum
    // is the bottom-right corner.
    glm::vec2 minimum = landmarks.points[0];
    glm::vec2 maximum = minimum;
    for (std::size_t i = 0; i < 68; ++i) {
        minimum = glm::min(minimum, landmarks.points[i]);
        maximum = glm::max(maximum, landmarks.points[i]);
    }
    const int width = frame->width();
    const int height = frame->height();
    // Normalising flips y, so the bottom edge comes from the maximum: pixels (100, 120) to (300,
    // 420) in 512x600 give y 0.3 and height 0.5.
    const glm::vec2 topLeft = normalized(minimum, width, height);
    const glm::vec2 bottomRight = normalized(maximum, width, height);
    const NormalizedRect box{topLeft.x, bottomRight.y, bottomRight.x - topLeft.x, topLeft.y - bottomRight.y};
    // Written in negated form so a NaN size is rejected too; this also keeps regionOf from
    // dividing by zero.
    if (!(box.width > 0 && box.height > 0)) {
        return {};
    }
    FaceLandmarkRegions regions;
    // Index ranges 0–16, 36–41, 42–47, 48–59 and 60–67 split the 68 points; points 17–35 are used
    // only for the box.
    regions.faceContour = regionOf(landmarks, 0, 17, box, width, height);
    regions.leftEye = regionOf(landmarks, 36, 6, box, width, height);
    regions.rightEye = regionOf(landmarks, 42, 6, box, width, height);
    regions.outerLips = regionOf(landmarks, 48, 12, box, width, height);
    regions.innerLips = regionOf(landmarks, 60, 8, box, width, height);
    return {FaceObservation{box, mesh->presenceScore, regions}};
}

} // namespace pallavorn::vision
