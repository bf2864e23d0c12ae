#pragma once

#include <glm/vec2.hpp>

#include <vector>

// Geometric stand-ins shared by the landmark sources that synthesise the 93-point layout around a
// face centre (cx, cy) with radii (rx, ry), all in frame pixels.
namespace pallavorn {

// 93 points on a small spiral-like ellipse pattern around the centre; the parts a source does
// not measure (brows and nose) keep these positions.
std::vector<glm::vec2> placeholderLandmarks(float cx, float cy, float rx, float ry);

// Jaw landmarks 0-16 on the lower half ellipse, from (cx - rx, cy) through the chin (cx, cy + ry)
// to (cx + rx, cy).
void placeHalfEllipseContour(std::vector<glm::vec2>& points, float cx, float cy, float rx, float ry);

// Forehead landmarks 68-74 on a flat arc above the face, with 71 raised to its top.
void placeForeheadArc(std::vector<glm::vec2>& points, float cx, float cy, float rx, float ry);

} // namespace pallavorn
