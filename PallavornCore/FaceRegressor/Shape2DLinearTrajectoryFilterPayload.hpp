#pragma once

#include "PallavornCore/FaceRegressor/Shape2DLinearTrajectoryFilter.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace pallavorn {

// Filter parameters and a covariance template stored as a run of bytes inside a larger blob
// (little-endian): six 64-bit floats, a varint count N, N records of three 32-bit floats plus 8
// skipped bytes, a varint count M and M skipped 8-byte records ending exactly at the blob's end.
struct Shape2DLinearTrajectoryFilterPayload {
    Shape2DFilterParameters parameters;
    std::vector<Shape2DFilterCovarianceRecord> covarianceRecords;

    // The payload at the first offset where one is found. Damaged candidates are skipped without
    // reading past the blob; throws FaceRegressorDenoiserError::payloadNotFound when none fits.
    static Shape2DLinearTrajectoryFilterPayload parse(std::span<const std::uint8_t> blob);

    friend bool operator==(const Shape2DLinearTrajectoryFilterPayload&,
                           const Shape2DLinearTrajectoryFilterPayload&) = default;
};

} // namespace pallavorn
