/*
 * Holds the tracking loop. While tracking, up to two mesh runs around the last mesh are tried: the
 * predicted centre at 1.6x, then the last centre at 2.6x. If both fail, or tracking was off, the
 * detector's box seeds one run. Each accepted mesh replaces the tracked points and updates the
 * centre and velocity that the next frame's predicted region uses.
 */
#include "PallavornCore/Tracking/MeshTracker.hpp"

#include <algorithm>
#include <cmath>

namespace pallavorn {

std::optional<FaceMesh> MeshTracker::track(int frameWidth, int frameHeight, const RegionRunner& runMesh,
                                           const FaceFinder& findFace) {
    if (tracking_ && !trackedPoints_.empty()) {
        std::optional<glm::vec2> predicted;
        if (trackedCenter_) {
            predicted = *trackedCenter_ + trackedVelocity_;
        }
        // With no stored centre, predicted stays empty, so the first attempt also centres on the
        // box's middle, only narrower. The fallback's middle equals the stored centre, since that
        // centre was set from the same box.
        const std::pair<float, std::optional<glm::vec2>> attempts[] = {{predictedExpansion, predicted},
                                                                         {fallbackExpansion, std::nullopt}};
        for (const auto& [expansion, center] : attempts) {
            auto mesh = runMesh(roiFromMesh(trackedPoints_, expansion, center));
            if (accepts(mesh)) {
                updateTracking(*mesh);
                return mesh;
            }
        }
        // Both attempts failing clears all state before the detector runs, so an exception from
        // findFace leaves tracking off.
        reset();
    }
    const auto detection = findFace();
    if (!detection) {
        return std::nullopt;
    }
    auto mesh = runMesh(roiFromDetection(*detection, frameWidth, frameHeight));
    if (!accepts(mesh)) {
        return std::nullopt;
    }
    tracking_ = true;
    updateTracking(*mesh);
    return mesh;
}

bool MeshTracker::accepts(const std::optional<FaceMesh>& mesh) const {
    if (!mesh || !(mesh->presenceScore >= minTrackConfidence_)) {
        return false;
    }
    return std::all_of(mesh->points.begin(), mesh->points.end(), [](const glm::vec3& point) {
        return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
    });
}

void MeshTracker::updateTracking(const FaceMesh& mesh) {
    trackedPoints_ = mesh.points;
    const MeshBounds bounds = meshBounds(trackedPoints_);
    const glm::vec2 center = bounds.middle();
    glm::vec2 velocity(0, 0);
    if (trackedCenter_) {
        const glm::vec2 step = center - *trackedCenter_;
        const float length = std::hypot(step.x, step.y);
        // Velocity is capped at 0.6 of the box's larger side. A 200 px box whose centre moves 150
        // px gets a velocity of 120 px in the same direction. A first mesh has no previous centre
        // and gets zero velocity.
        const float limit = maximumStep * bounds.largerSide();
        velocity = length > 0 && length > limit ? step * (limit / length) : step;
    }
    trackedVelocity_ = velocity;
    trackedCenter_ = center;
}

void MeshTracker::reset() {
    tracking_ = false;
    trackedPoints_.clear();
    trackedCenter_.reset();
    trackedVelocity_ = {0, 0};
}

} // namespace pallavorn
