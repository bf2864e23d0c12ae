#pragma once

#include "PallavornCore/Retouch/FrameGeometry.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pallavorn {

// Predicts from a face mesh the two eye positions (frame pixels) at which the pipeline anchors
// its face crop: a linear model over features of the mesh (the nose tip in a face-aligned frame,
// a constant) whose coefficients come from the calibration resource
// "mediapipe_crop_calibration.json". Immutable once loaded.
class MediapipeCropCalibrator {
public:
    // Loads the library bundle's calibration ("Resources" first, then the bundle's root).
    // Throws CalibratorError::resourceMissing when it is not there, std::system_error when it
    // cannot be read, nlohmann::json's errors when it is not JSON of the calibration's shape and
    // CalibratorError::malformed when its parts do not fit together.
    MediapipeCropCalibrator();
    // Loads the calibration in the file at `resource`, with the same errors.
    explicit MediapipeCropCalibrator(const std::filesystem::path& resource);

    // The image-left and image-right eyes for the mesh's points (frame pixels; depth unused).
    // Throws CalibratorError::malformed for an anchor index outside the mesh, a mesh without the
    // nose tip (vertex 1), an unknown feature name, or a prediction that is not finite.
    CropEyePair calibratedEyes(const std::vector<glm::vec3>& meshPoints) const;

private:
    struct FaceFrame;

    FaceFrame faceFrame(const std::vector<glm::vec3>& points) const;
    std::vector<double> featureVector(const std::vector<glm::vec3>& points, const FaceFrame& frame) const;

    std::vector<std::int64_t> leftIndices_;
    std::vector<std::int64_t> rightIndices_;
    std::vector<std::string> features_;
    std::vector<double> featureMean_;
    std::vector<double> featureScale_;
    std::vector<bool> constantMask_;
    std::vector<std::vector<double>> coef_;
    // Where the calibration's template face has its eyes; kept with the calibration, read by nothing.
    glm::vec2 templateLeft_{0, 0};
    glm::vec2 templateRight_{0, 0};
};

} // namespace pallavorn
