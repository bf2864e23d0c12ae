#include "PallavornCore/Retouch/Matrix2x3.hpp"

#include <algorithm>

namespace pallavorn {

Matrix2x3 Matrix2x3::inverted() const {
    const float a = row0.x, b = row0.y, tx = row0.z;
    const float c = row1.x, d = row1.y, ty = row1.z;
    // A reflecting or degenerate map has no useful inverse; the clamp keeps the result finite.
    const float det = std::max(a * d - b * c, 1e-6f);
    return Matrix2x3{
        glm::vec3(d / det, -b / det, -(d * tx - b * ty) / det),
        glm::vec3(-c / det, a / det, -(a * ty - c * tx) / det),
    };
}

} // namespace pallavorn
