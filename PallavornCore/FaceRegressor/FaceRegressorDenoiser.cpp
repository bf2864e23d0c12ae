/*
 * Wraps a linear trajectory filter over 104 face points. Construction checks the covariance
 * template and any initial state against pointCount, builds the filter from those states and keeps
 * a copy of them for reset. Each update scales template record i by covarianceScale_ to make point
 * i's measurement, runs the filter and also returns the first 68 filtered points. The frame
 * overload maps points into the local frame first and maps the filtered points back to frame
 * pixels.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorDenoiser.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorDenoiserError.hpp"

namespace pallavorn {

namespace {

std::vector<Shape2DFilterCovarianceRecord> checkedTemplate(std::vector<Shape2DFilterCovarianceRecord> records) {
    if (records.size() != FaceRegressorDenoiser::pointCount) {
        throw FaceRegressorDenoiserError::invalidCovarianceCount(FaceRegressorDenoiser::pointCount,
                                                                 static_cast<std::int64_t>(records.size()));
    }
    return records;
}

std::vector<Shape2DFilterStateRecord> checkedInitialState(std::optional<std::vector<Shape2DFilterStateRecord>> state) {
    if (!state) {
        return std::vector<Shape2DFilterStateRecord>(FaceRegressorDenoiser::pointCount, Shape2DFilterStateRecord::zero);
    }
    if (state->size() != FaceRegressorDenoiser::pointCount) {
        throw FaceRegressorDenoiserError::invalidPointCount(FaceRegressorDenoiser::pointCount,
                                                            static_cast<std::int64_t>(state->size()));
    }
    return std::move(*state);
}

void checkPointCount(const std::vector<glm::vec2>& points) {
    if (points.size() != FaceRegressorDenoiser::pointCount) {
        throw FaceRegressorDenoiserError::invalidPointCount(FaceRegressorDenoiser::pointCount,
                                                            static_cast<std::int64_t>(points.size()));
    }
}

// The range ends at begin + 68, so points must hold at least 68 entries.
std::vector<glm::vec2> first68(const std::vector<glm::vec2>& points) {
    return {points.begin(), points.begin() + FaceRegressorDenoiser::downstreamFirst68Count};
}

} // namespace

FaceRegressorDenoiser::FaceRegressorDenoiser(const Shape2DLinearTrajectoryFilterPayload& payload,
                                             float covarianceScale,
                                             std::optional<std::vector<Shape2DFilterStateRecord>> initialState)
    : FaceRegressorDenoiser(payload.parameters, payload.covarianceRecords, covarianceScale, std::move(initialState)) {}

FaceRegressorDenoiser::FaceRegressorDenoiser(const Shape2DFilterParameters& parameters,
                                             std::vector<Shape2DFilterCovarianceRecord> covarianceTemplate,
                                             float covarianceScale,
                                             std::optional<std::vector<Shape2DFilterStateRecord>> initialState)
    : covarianceScale_(covarianceScale), covarianceTemplate_(checkedTemplate(std::move(covarianceTemplate))),
      filter_(parameters, checkedInitialState(std::move(initialState))), initialStateRecords_(filter_.stateRecords()) {}

void FaceRegressorDenoiser::reset() {
    // Restores the states captured at construction, which are the given initial state when one was
    // passed.
    filter_.reset(initialStateRecords_);
}

std::vector<Shape2DFilterMeasurementRecord>
FaceRegressorDenoiser::measurementRecords(const std::vector<glm::vec2>& raw104LocalPoints) const {
    checkPointCount(raw104LocalPoints);
    std::vector<Shape2DFilterMeasurementRecord> records;
    records.reserve(raw104LocalPoints.size());
    const float s = covarianceScale_;
    for (std::size_t i = 0; i < raw104LocalPoints.size(); ++i) {
        const Shape2DFilterCovarianceRecord& covariance = covarianceTemplate_[i];
        // Each field is multiplied by the scale: with scale 2 and varianceX 0.5 the measurement's
        // varianceX is 1.
        records.push_back({covariance.covarianceXY * s, covariance.varianceX * s, covariance.varianceY * s,
                           raw104LocalPoints[i].x, raw104LocalPoints[i].y});
    }
    return records;
}

FaceRegressorDenoiseResult FaceRegressorDenoiser::update(const std::vector<glm::vec2>& raw104LocalPoints) {
    // measurementRecords checks the count before the filter is touched, so a wrong count throws
    // with the state unchanged.
    Shape2DFilterUpdate update = filter_.update(measurementRecords(raw104LocalPoints), 0);
    // Copied because update is moved into the result below and keeps its own filteredPoints.
    std::vector<glm::vec2> filtered = update.filteredPoints;
    std::vector<glm::vec2> head = first68(filtered);
    return {std::move(filtered), std::move(head), std::move(update)};
}

FaceRegressorFrameDenoiseResult FaceRegressorDenoiser::update(const std::vector<glm::vec2>& raw104FramePoints,
                                                              const FaceRegressorShapeTransform& localToFrame) {
    // Checked here so a wrong count throws before any point is mapped.
    checkPointCount(raw104FramePoints);
    std::vector<glm::vec2> local;
    local.reserve(raw104FramePoints.size());
    for (const glm::vec2 point : raw104FramePoints) {
        local.push_back(localToFrame.frameToLocal(point));
    }
    FaceRegressorDenoiseResult localResult = update(local);
    std::vector<glm::vec2> frame;
    frame.reserve(localResult.filtered104.size());
    for (const glm::vec2 point : localResult.filtered104) {
        // Filtered local points go back through the same transform, so the frame and local results
        // describe one shape.
        frame.push_back(localToFrame.localToFrame(point));
    }
    std::vector<glm::vec2> head = first68(frame);
    return {std::move(localResult), std::move(frame), std::move(head)};
}

} // namespace pallavorn
