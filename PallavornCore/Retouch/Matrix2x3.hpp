#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace pallavorn {

// A 2-D affine map stored as two rows (a, b, tx) and (c, d, ty):
// (x, y) -> (a x + b y + tx, c x + d y + ty).
struct Matrix2x3 {
    glm::vec3 row0{1, 0, 0};
    glm::vec3 row1{0, 1, 0};

    // The point mapped by the whole transform.
    glm::vec2 apply(glm::vec2 point) const {
        return {row0.x * point.x + row0.y * point.y + row0.z, row1.x * point.x + row1.y * point.y + row1.z};
    }

    // The vector mapped by the linear part only (no translation).
    glm::vec2 applyLinear(glm::vec2 vector) const {
        return {row0.x * vector.x + row0.y * vector.y, row1.x * vector.x + row1.y * vector.y};
    }

    // The inverse map. A determinant below 1e-6 (zero or negative included) is replaced by 1e-6,
    // so the result is always finite for finite input.
    Matrix2x3 inverted() const;

    friend bool operator==(const Matrix2x3&, const Matrix2x3&) = default;
};

} // namespace pallavorn
