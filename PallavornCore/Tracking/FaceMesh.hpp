#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <vector>

namespace pallavorn {

// The tracked face as the face-mesh model gives it: 478 vertices (the 468-vertex face mesh, then
// the iris rings 468-472 and 473-477) with x and y in pixels of the full frame (origin top-left,
// y down) and z a relative depth in scaled model units.
struct FaceMesh {
    static constexpr std::size_t pointCount = 478;

    std::vector<glm::vec3> points;
    float presenceScore = 0; // face presence, 0..1

    friend bool operator==(const FaceMesh&, const FaceMesh&) = default;
};

} // namespace pallavorn
