#pragma once

#include "PallavornCore/Tracking/BlazeFaceDecoding.hpp"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <optional>
#include <vector>

namespace pallavorn {

// The region of interest: the rotated square of the frame that the mesh model looks at. Centre
// and side in frame pixels, angle in radians. Its first axis points along (cos a, sin a), its
// second along (-sin a, cos a); with y down a positive angle turns it clockwise on screen.
struct Roi {
    glm::vec2 center{0, 0};
    float side = 0;
    float angle = 0;

    friend bool operator==(const Roi&, const Roi&) = default;
};

// The axis-aligned box of a point set over x and y; a NaN coordinate is skipped for its own axis.
struct MeshBounds {
    glm::vec2 min;
    glm::vec2 max;

    glm::vec2 middle() const { return (min + max) * 0.5f; }
    float largerSide() const;
};
MeshBounds meshBounds(const std::vector<glm::vec3>& points);

// The square around a mesh: its box's larger side times `expansion`, centred on the box's middle
// or on `centerOverride`, turned along the outer eye corners (vertices 33 and 263).
Roi roiFromMesh(const std::vector<glm::vec3>& points, float expansion, std::optional<glm::vec2> centerOverride);

// The square around a detected face in a W x H frame: the box's smaller pixel side times 1.5,
// turned along the two eye keypoints.
Roi roiFromDetection(const BlazeFaceDetection& detection, int frameWidth, int frameHeight);

// How a square crop of `cropSize` pixels maps onto the frame: crop pixel (i, j) samples the
// frame at topLeft + i du + j dv (crop pixel (0, 0) is the region's corner).
struct CropPlacement {
    glm::vec2 topLeft;
    glm::vec2 du;
    glm::vec2 dv;
    float scale; // frame pixels per crop pixel

    static CropPlacement of(const Roi& region, int cropSize);

    // A model point given in crop pixels (depth in crop units too), in frame pixels; the depth
    // becomes z * scale / cropSize * frameWidth.
    glm::vec3 framePoint(float x, float y, float z, int cropSize, int frameWidth) const;
};

} // namespace pallavorn
