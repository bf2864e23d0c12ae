/*
 * Inverts a 2D affine map by inverting its 2x2 linear part and then carrying the translation back
 * through that inverse.
 */
#include "PallavornCore/FaceRegressor/FaceRegressorGeometryTypes.hpp"

#include "PallavornCore/FaceRegressor/FaceRegressorGeometryErrors.hpp"

#include <cmath>

namespace pallavorn {

FaceRegressorAffine2D FaceRegressorAffine2D::inverted(float epsilon) const {
    const float a = row0.x, b = row0.y, c = row0.z;
    const float d = row1.x, e = row1.y, f = row1.z;
    const float det = a * e - b * d;
    if (!std::isfinite(det) || std::fabs(det) <= epsilon) {
        throw FaceRegressorGeometryError::degenerateAffine();
    }
    const float i = 1 / det;
    const float ai = e * i, bi = -b * i, di = -d * i, ei = a * i;
    // The new translation is minus the inverse linear part applied to (c, f); for (1, 0, 5, 0, 1,
    // 3) this gives ci = -5 and fi = -3.
    const float ci = -(c * ai + f * bi);
    const float fi = -(c * di + f * ei);
    return {ai, bi, ci, di, ei, fi};
}

} // namespace pallavorn
