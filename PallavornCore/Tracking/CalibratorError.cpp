/*
 * Builds the two calibrator errors. malformed keeps the bare detail as its payload and adds the
 * prefix only to the message text.
 */
#include "PallavornCore/Tracking/CalibratorError.hpp"

namespace pallavorn {

CalibratorError CalibratorError::malformed(std::string detail) {
    std::string text = "Invalid crop calibration: " + detail;
    return {Case::malformed, {std::move(detail)}, std::move(text)};
}

CalibratorError CalibratorError::resourceMissing() {
    return {Case::resourceMissing, {}, "mediapipe_crop_calibration.json is not bundled."};
}

} // namespace pallavorn
