#pragma once

#include "PallavornCore/Tracking/FaceMesh.hpp"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <vector>

// Contours of the 478-point face mesh that the measuring regions follow, and the frame points
// of a contour.
namespace quality::mesh_contours {

inline const std::vector<int> faceOval = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                          397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                          172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
// Each eye's contour from its outer corner (33 and 263), lower lid first.
inline const std::vector<int> rightEye = {33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246, 33};
inline const std::vector<int> leftEye = {263, 249, 390, 373, 374, 380, 381, 382, 362,
                                         398, 384, 385, 386, 387, 388, 466, 263};
// Each brow's upper and lower edge, from the temple inward.
inline const std::vector<int> rightBrowUpper = {70, 63, 105, 66, 107}, rightBrowLower = {46, 53, 52, 65, 55};
inline const std::vector<int> leftBrowUpper = {300, 293, 334, 296, 336}, leftBrowLower = {276, 283, 282, 295, 285};
inline const std::vector<int> outerLips = {61,  146, 91, 181, 84, 17, 314, 405, 321, 375,
                                           291, 409, 270, 269, 267, 0, 37, 39,  40,  185};
inline const std::vector<int> innerLips = {78,  95,  88,  178, 87,  14, 317, 402, 318, 324,
                                           308, 415, 310, 311, 312, 13, 82,  81,  80,  191};
inline const std::vector<int> noseBase = {64, 98, 97, 2, 326, 327, 294};

inline glm::vec2 point(const pallavorn::FaceMesh& mesh, int index) {
    return glm::vec2(mesh.points[std::size_t(index)]);
}

inline std::vector<glm::vec2> points(const pallavorn::FaceMesh& mesh, const std::vector<int>& indices) {
    std::vector<glm::vec2> result;
    for (const int index : indices) {
        result.push_back(point(mesh, index));
    }
    return result;
}

// The face's own axes: the eyes' centres, the distance between them (the measure of the face's
// size), image-right along the eyes and the way toward the chin.
struct FaceAxes {
    glm::vec2 rightEye, leftEye;
    float eyes;
    glm::vec2 across, down;
};

inline FaceAxes faceAxes(const pallavorn::FaceMesh& mesh) {
    const glm::vec2 rightEye = 0.5f * (point(mesh, 33) + point(mesh, 133));
    const glm::vec2 leftEye = 0.5f * (point(mesh, 263) + point(mesh, 362));
    const float eyes = glm::length(leftEye - rightEye);
    const glm::vec2 across = (leftEye - rightEye) / eyes;
    return {rightEye, leftEye, eyes, across, glm::vec2(-across.y, across.x)};
}

} // namespace quality::mesh_contours
