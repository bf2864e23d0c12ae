#pragma once

#include <glm/vec2.hpp>

#include <span>
#include <vector>

// Distances to the outlines the mask images are drawn from, in crop pixels.
namespace resource_images {

using Polygon = std::vector<glm::vec2>;

// Positive inside the polygon, negative outside; its magnitude is the distance to the outline.
float signedDistanceInside(const Polygon& polygon, glm::vec2 point);

// Distance to an open polyline.
float distanceToPolyline(const Polygon& polyline, glm::vec2 point);

// The landmarks of the face template with these indices, in crop pixels (320 x 512).
Polygon templatePolygon(std::span<const int> indices);

float smoothstep(float edge0, float edge1, float x);

} // namespace resource_images
