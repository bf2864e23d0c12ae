#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

#include <glm/vec2.hpp>

#include <vector>

namespace pallavorn {

struct Shape2DFilterParameters {
    float alphaHighMargin = 0;     // the discount never exceeds 1 - alphaHighMargin
    float alphaLowMargin = 0;      // the discount never falls below 1 - alphaLowMargin
    float distanceLimit = 0;       // carried with the parameters; the update does not use it
    float distanceScale = 0;       // the discount is exp(-distance * distanceScale^2) before clamping
    float globalDistanceBlend = 0; // weight of the caller's global distance against each point's own
    float stateScale = 0;          // carried with the parameters; the update does not use it

    static const Shape2DFilterParameters denoiseRegressor;
    static const Shape2DFilterParameters denoiseRegressorFast;

    friend bool operator==(const Shape2DFilterParameters&, const Shape2DFilterParameters&) = default;
};

inline constexpr Shape2DFilterParameters Shape2DFilterParameters::denoiseRegressor{0.01f, 0.95f, 5, 0.14f, 0, 1};
inline constexpr Shape2DFilterParameters Shape2DFilterParameters::denoiseRegressorFast{0.01f, 0.95f, 5, 0.16f, 0, 1};

struct Shape2DFilterCovarianceRecord {
    float covarianceXY = 0;
    float varianceX = 0;
    float varianceY = 0;

    friend bool operator==(const Shape2DFilterCovarianceRecord&, const Shape2DFilterCovarianceRecord&) = default;
};

struct Shape2DFilterMeasurementRecord {
    float covarianceXY = 0;
    float varianceX = 0;
    float varianceY = 0;
    float x = 0;
    float y = 0;

    glm::vec2 point() const { return {x, y}; }

    friend bool operator==(const Shape2DFilterMeasurementRecord&, const Shape2DFilterMeasurementRecord&) = default;
};

// Discounted sums of one point's track, the newest measurement at age t = 0 and each older one a
// step older, w its accumulated weight.
struct Shape2DFilterStateRecord {
    float c0 = 0; // sum of w
    float c1 = 0; // sum of w t
    float c2 = 0; // sum of w t^2
    float c3 = 0; // sum of w x
    float c4 = 0; // sum of w y
    float c5 = 0; // sum of w t x
    float c6 = 0; // sum of w t y

    static const Shape2DFilterStateRecord zero;

    std::vector<float> values() const { return {c0, c1, c2, c3, c4, c5, c6}; }

    friend bool operator==(const Shape2DFilterStateRecord&, const Shape2DFilterStateRecord&) = default;
};

inline constexpr Shape2DFilterStateRecord Shape2DFilterStateRecord::zero{};

struct Shape2DFilterPointUpdate {
    Shape2DFilterStateRecord state;
    glm::vec2 filteredPoint{0, 0};
    float alpha = 0;
    float distance = 0;

    friend bool operator==(const Shape2DFilterPointUpdate&, const Shape2DFilterPointUpdate&) = default;
};

struct Shape2DFilterUpdate {
    std::vector<glm::vec2> filteredPoints;
    std::vector<float> alphas;
    std::vector<float> distances;

    friend bool operator==(const Shape2DFilterUpdate&, const Shape2DFilterUpdate&) = default;
};

enum class Shape2DLinearTrajectoryFilterErrorCase { invalidMeasurementCount };

class Shape2DLinearTrajectoryFilterError final : public PayloadError<Shape2DLinearTrajectoryFilterErrorCase> {
public:
    static Shape2DLinearTrajectoryFilterError invalidMeasurementCount(std::int64_t expected, std::int64_t got);

private:
    using PayloadError::PayloadError;
};

// Smooths points by a weighted straight-line fit of each point's recent positions over their age.
// A measurement close to its fitted track (a Mahalanobis distance under its covariance) keeps a
// long memory; one far from it shortens the memory so the point follows quickly. The line is
// read at age 1, one frame behind the newest measurement, both for the distance and for the
// filtered point. One caller at a time.
class Shape2DLinearTrajectoryFilter {
public:
    Shape2DLinearTrajectoryFilter(const Shape2DFilterParameters& parameters,
                                  std::vector<Shape2DFilterStateRecord> stateRecords);

    const Shape2DFilterParameters& parameters() const { return parameters_; }
    const std::vector<Shape2DFilterStateRecord>& stateRecords() const { return stateRecords_; }

    // One measurement per state, in index order. Throws Shape2DLinearTrajectoryFilterError and
    // changes nothing when the counts differ.
    Shape2DFilterUpdate update(const std::vector<Shape2DFilterMeasurementRecord>& measurements, float globalDistance);

    void reset(std::vector<Shape2DFilterStateRecord> stateRecords) { stateRecords_ = std::move(stateRecords); }

    static Shape2DFilterPointUpdate updatePoint(const Shape2DFilterStateRecord& state,
                                               const Shape2DFilterMeasurementRecord& measurement,
                                               const Shape2DFilterParameters& parameters, float globalDistance);

    // The state's weighted least-squares line (with a small ridge on the t^2 sum) at age t = 1.
    static glm::vec2 predictedPoint(const Shape2DFilterStateRecord& state);

private:
    Shape2DFilterParameters parameters_;
    std::vector<Shape2DFilterStateRecord> stateRecords_;
};

} // namespace pallavorn
