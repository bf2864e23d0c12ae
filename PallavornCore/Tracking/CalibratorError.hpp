#pragma once

#include "PallavornCore/FaceRegressor/PayloadError.hpp"

#include <string>

namespace pallavorn {

enum class CalibratorErrorCase { malformed, resourceMissing };

// Errors of the crop-eye calibrator: bad calibration data, or no calibration resource at all.
class CalibratorError final : public PayloadError<CalibratorErrorCase> {
public:
    static CalibratorError malformed(std::string detail);
    static CalibratorError resourceMissing();

private:
    using PayloadError::PayloadError;
};

} // namespace pallavorn
