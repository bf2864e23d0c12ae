#pragma once

#include "PallavornCore/Tracking/BlazeFaceDecoding.hpp"
#include "PallavornCore/Tracking/FaceMesh.hpp"
#include "PallavornCore/Tracking/Roi.hpp"

#include <functional>
#include <optional>

namespace pallavorn {

// Follows one face from frame to frame: the next region comes from the last accepted mesh,
// moved on by the centre's velocity; the detector is asked only when tracking is lost. The model
// run and the detector are handed in per frame, so the tracking itself touches no pixel.
class MeshTracker {
public:
    // Runs the mesh model on a region of the current frame; nothing when the region gave no mesh.
    using RegionRunner = std::function<std::optional<FaceMesh>(const Roi&)>;
    // Runs the face detector on the current frame.
    using FaceFinder = std::function<std::optional<BlazeFaceDetection>()>;

    // Expansions of the tracked mesh's box: around the predicted centre, then, when that fails,
    // around the last centre; and of the detected box.
    static constexpr float predictedExpansion = 1.6f;
    static constexpr float fallbackExpansion = 2.6f;
    // The most a centre may move per accepted frame, as a share of the box's larger side.
    static constexpr float maximumStep = 0.6f;

    explicit MeshTracker(float minTrackConfidence) : minTrackConfidence_(minTrackConfidence) {}

    // The face mesh of the current W x H frame, or nothing. Errors of `runMesh` or `findFace`
    // pass through at once and leave the state as it was at that moment.
    std::optional<FaceMesh> track(int frameWidth, int frameHeight, const RegionRunner& runMesh,
                                  const FaceFinder& findFace);

    bool tracking() const { return tracking_; }
    const std::optional<glm::vec2>& trackedCenter() const { return trackedCenter_; }
    glm::vec2 trackedVelocity() const { return trackedVelocity_; }

private:
    // A mesh whose presence reaches the minimum (NaN does not) and whose points are all finite.
    bool accepts(const std::optional<FaceMesh>& mesh) const;
    void updateTracking(const FaceMesh& mesh);
    void reset();

    float minTrackConfidence_;
    bool tracking_ = false;
    std::vector<glm::vec3> trackedPoints_;
    std::optional<glm::vec2> trackedCenter_;
    glm::vec2 trackedVelocity_{0, 0};
};

} // namespace pallavorn
