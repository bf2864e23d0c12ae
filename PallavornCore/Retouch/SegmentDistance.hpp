#pragma once

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <algorithm>

namespace pallavorn {

// How far `point` lies from the segment from `a` to `b` (from `a` itself when the two coincide).
inline float distanceToSegment(glm::vec2 point, glm::vec2 a, glm::vec2 b) {
    const glm::vec2 edge = b - a;
    const float lengthSquared = glm::dot(edge, edge);
    const float t = lengthSquared > 0 ? std::clamp(glm::dot(point - a, edge) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return glm::length(point - (a + t * edge));
}

} // namespace pallavorn
