#pragma once

#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "PallavornCore/Tracking/FaceMeshDetecting.hpp"
#include "PallavornCore/Tracking/VisionTypes.hpp"

#include <memory>

namespace pallavorn::vision {

// Our face requests, on the library's own face tracking. Face rectangles come from the face
// detector, which finds the single most confident face, so a frame has at most one observation;
// it is reported whatever its score, which the observation carries for the caller to judge.
// Face landmarks come from one mesh landmarker pass (it follows the face from the previous frame
// and asks the detector when it has none); the regions are read off the mesh's 93-point mapping
// and the face's box is the box of its 68 face points. Frames may be BGRA, or one-component 8-bit
// or bi-planar 4:2:0 (video or full range), which are served on a BGRA copy; other formats throw
// RetouchError. Non-upright orientations are served on an upright copy. One caller at a time.
class SequenceRequestHandler final : public SequenceRequestHandling {
public:
    // Loads the bundle's detector and mesh packages when a request first needs them; a missing
    // bundle or package then throws RetouchError::modelNotConfigured, the runtime's errors pass
    // through.
    SequenceRequestHandler() = default;
    // Over the given detector and mesh source; either may be null if its request is never made.
    SequenceRequestHandler(std::shared_ptr<BlazeFaceDetector> detector, std::unique_ptr<FaceMeshDetecting> meshSource);

    std::vector<FaceObservation> detectFaceRectangles(video::PixelBuffer& pixelBuffer,
                                                      ImageOrientation orientation) override;

    // This source has one landmark layout: the five regions as the mesh mapping traces them
    // (contour temple to temple over the chin, six points per eye, twelve outer and eight inner
    // lip points). It serves it for every `revision`.
    std::vector<FaceObservation> detectFaceLandmarks(video::PixelBuffer& pixelBuffer, ImageOrientation orientation,
                                                     int revision) override;

private:
    BlazeFaceDetector& detector();
    FaceMeshDetecting& meshSource();

    std::shared_ptr<BlazeFaceDetector> detector_;
    std::unique_ptr<FaceMeshDetecting> meshSource_;
};

} // namespace pallavorn::vision
