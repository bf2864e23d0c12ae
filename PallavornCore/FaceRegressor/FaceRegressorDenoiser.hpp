#pragma once

#include "PallavornCore/FaceRegressor/FaceRegressorShapeTransform.hpp"
#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilter.hpp"
#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilterPayload.hpp"

#include <glm/vec2.hpp>

#include <optional>
#include <vector>

namespace pallavorn {

struct FaceRegressorDenoiseResult {
    std::vector<glm::vec2> filtered104; // local coordinates
    std::vector<glm::vec2> first68;     // the first 68 of them
    Shape2DFilterUpdate update;

    friend bool operator==(const FaceRegressorDenoiseResult&, const FaceRegressorDenoiseResult&) = default;
};

struct FaceRegressorFrameDenoiseResult {
    FaceRegressorDenoiseResult local;
    std::vector<glm::vec2> filtered104Frame; // frame pixels
    std::vector<glm::vec2> first68Frame;     // the first 68 of them

    friend bool operator==(const FaceRegressorFrameDenoiseResult&, const FaceRegressorFrameDenoiseResult&) = default;
};

// Smooths the regressor's 104 points in a face-aligned local frame: the face's similarity motion
// is removed first, each point is filtered with its own covariance (a fixed template times a
// scale), and the filtered points are mapped back to frame pixels. One caller at a time.
class FaceRegressorDenoiser {
public:
    static constexpr int pointCount = 104;
    static constexpr int downstreamFirst68Count = 68;

    // Throws FaceRegressorDenoiserError: a template without 104 records (checked first), or an
    // initial state without 104 records. No initial state means 104 zero states.
    FaceRegressorDenoiser(const Shape2DLinearTrajectoryFilterPayload& payload, float covarianceScale,
                          std::optional<std::vector<Shape2DFilterStateRecord>> initialState = std::nullopt);
    FaceRegressorDenoiser(const Shape2DFilterParameters& parameters,
                          std::vector<Shape2DFilterCovarianceRecord> covarianceTemplate, float covarianceScale,
                          std::optional<std::vector<Shape2DFilterStateRecord>> initialState = std::nullopt);

    float covarianceScale() const { return covarianceScale_; }
    const std::vector<Shape2DFilterCovarianceRecord>& covarianceTemplate() const { return covarianceTemplate_; }
    const Shape2DLinearTrajectoryFilter& filter() const { return filter_; }
    const std::vector<Shape2DFilterStateRecord>& initialStateRecords() const { return initialStateRecords_; }

    // The filter's states return to the initial ones.
    void reset();

    // Point i with template record i times the covariance scale. Throws invalidPointCount.
    std::vector<Shape2DFilterMeasurementRecord> measurementRecords(const std::vector<glm::vec2>& raw104LocalPoints) const;

    // Throws invalidPointCount, leaving the state unchanged.
    FaceRegressorDenoiseResult update(const std::vector<glm::vec2>& raw104LocalPoints);
    FaceRegressorFrameDenoiseResult update(const std::vector<glm::vec2>& raw104FramePoints,
                                           const FaceRegressorShapeTransform& localToFrame);

private:
    float covarianceScale_;
    std::vector<Shape2DFilterCovarianceRecord> covarianceTemplate_;
    Shape2DLinearTrajectoryFilter filter_;
    std::vector<Shape2DFilterStateRecord> initialStateRecords_;
};

} // namespace pallavorn
