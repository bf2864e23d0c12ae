#pragma once

#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "PallavornCore/Tracking/FaceMeshDetecting.hpp"
#include "PallavornCore/Tracking/MeshTracker.hpp"
#include "PallavornCore/Tracking/Roi.hpp"
#include "Platform/ML/MLModel.hpp"

#include <filesystem>
#include <memory>
#include <string>

namespace pallavorn {

// The 478-point face mesh of each frame from the face-landmark model with iris points, tracked
// from frame to frame (MeshTracker) with the face detector as the fallback when the face is lost.
// Holds tracking state: one caller thread at a time.
class MeshFaceLandmarker final : public FaceMeshDetecting {
public:
    static constexpr int cropSize = 256;
    static constexpr std::int64_t landmarkValueCount = 1434; // 478 x (x, y, z)

    // Loads the mesh model as the detector loads its own and finds its input, its 1434-element
    // landmark output and its one-element presence output. The runtime's errors pass through; a
    // model without an input, a landmark output or a presence output throws
    // RetouchError::modelOutputShape; a null detector, std::invalid_argument.
    MeshFaceLandmarker(const std::filesystem::path& modelURL, std::shared_ptr<BlazeFaceDetector> detector,
                       ml::MLComputeUnits computeUnits, float minTrackConfidence);

    // The accepted mesh of this frame (presence at or above the minimum, every point finite), or
    // nothing. A frame that is not 32-bit BGRA with a positive size throws RetouchError before any
    // pixel is read; the model's and the detector's errors pass through and leave the tracking
    // as it was. The timestamp is not used.
    std::optional<FaceMesh> detectMesh(const video::PixelBufferRef& pixelBuffer, video::MediaTime timestamp) override;

    // A face is being tracked: the next frame starts from the last mesh, not from the detector.
    bool isTracking() const { return tracker_.tracking(); }

private:
    std::optional<FaceMesh> runMesh(video::PixelBuffer& frame, const Roi& region);
    std::optional<ml::MLFeatureValue> modelInput(video::PixelBuffer& frame, const CropPlacement& placement);

    std::unique_ptr<ml::MLModel> model_;
    std::shared_ptr<BlazeFaceDetector> detector_;
    MeshTracker tracker_;
    std::string inputName_;
    bool inputIsImage_ = false;
    std::string landmarkOutputName_;
    std::string presenceOutputName_;
    video::PixelBufferPoolRef cropPool_; // 256 x 256 BGRA crops; null when the input is not an image
};

} // namespace pallavorn
