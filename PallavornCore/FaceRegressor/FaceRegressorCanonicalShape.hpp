#pragma once

#include <glm/vec2.hpp>

#include <vector>

namespace pallavorn::FaceRegressorCanonicalShape {

// The 68-point mean face (iBUG 300-W order) in a unit frame centred on the origin: x from -0.498
// to 0.498, y from -0.5 at the brows to 0.5 at the chin, y down; mirror-symmetric about x = 0.
const std::vector<glm::vec2>& meanShape68();

} // namespace pallavorn::FaceRegressorCanonicalShape
