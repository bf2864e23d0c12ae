#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace pallavorn::RetouchGeometry {

namespace {

float cross(glm::vec2 u, glm::vec2 v) { return u.x * v.y - u.y * v.x; }

bool isFinite(glm::vec2 point) { return std::isfinite(point.x) && std::isfinite(point.y); }

// Appends `point` to a hull chain, first dropping chain points that would make a clockwise or
// straight turn.
void extendChain(std::vector<glm::vec2>& chain, glm::vec2 point) {
    while (chain.size() >= 2) {
        const glm::vec2 previous = chain[chain.size() - 2];
        if (cross(chain.back() - previous, point - previous) > 0) {
            break;
        }
        chain.pop_back();
    }
    chain.push_back(point);
}

} // namespace

std::vector<glm::vec2> convexHull(const std::vector<glm::vec2>& points) {
    // A point that is not finite has no place on a hull and would break the sort's ordering.
    std::vector<glm::vec2> sorted;
    sorted.reserve(points.size());
    std::copy_if(points.begin(), points.end(), std::back_inserter(sorted), isFinite);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](glm::vec2 a, glm::vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    if (sorted.size() < 3) {
        return sorted;
    }
    std::vector<glm::vec2> lower;
    std::vector<glm::vec2> upper;
    for (const glm::vec2 point : sorted) {
        extendChain(lower, point);
    }
    for (auto point = sorted.rbegin(); point != sorted.rend(); ++point) {
        extendChain(upper, *point);
    }
    lower.pop_back();
    upper.pop_back();
    lower.insert(lower.end(), upper.begin(), upper.end());
    return lower;
}

std::optional<Matrix2x3> leastSquaresAffine(const std::vector<glm::vec2>& source, const std::vector<glm::vec2>& dest) {
    const std::size_t count = std::min(source.size(), dest.size());
    if (count < 3) {
        return std::nullopt;
    }
    // Normal equations: the symmetric matrix [[xx, xy, x], [xy, yy, y], [x, y, n]] and one
    // right-hand side per output row.
    float xx = 0, xy = 0, x = 0, yy = 0, y = 0, n = 0;
    glm::vec3 bx(0), by(0);
    for (std::size_t i = 0; i < count; ++i) {
        const glm::vec2 s = source[i];
        const glm::vec2 t = dest[i];
        xx += s.x * s.x;
        xy += s.x * s.y;
        x += s.x;
        yy += s.y * s.y;
        y += s.y;
        n += 1;
        bx += glm::vec3(s.x * t.x, s.y * t.x, t.x);
        by += glm::vec3(s.x * t.y, s.y * t.y, t.y);
    }
    // Cofactors of the symmetric matrix; its inverse is their matrix divided by the determinant.
    const float c00 = yy * n - y * y;
    const float c01 = -(xy * n - y * x);
    const float c02 = xy * y - yy * x;
    const float c11 = xx * n - x * x;
    const float c12 = -(xx * y - xy * x);
    const float c22 = xx * yy - xy * xy;
    const float det = xx * c00 + xy * c01 + x * c02;
    if (!(std::abs(det) > 1e-6f)) { // a not-a-number determinant is no fit either
        return std::nullopt;
    }
    const auto solve = [&](glm::vec3 b) {
        return glm::vec3((c00 * b.x + c01 * b.y + c02 * b.z) / det, (c01 * b.x + c11 * b.y + c12 * b.z) / det,
                         (c02 * b.x + c12 * b.y + c22 * b.z) / det);
    };
    return Matrix2x3{solve(bx), solve(by)};
}

} // namespace pallavorn::RetouchGeometry
