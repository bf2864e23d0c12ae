/*
 * Checks that MeshLandmarkMapping::makeFaceLandmarks builds each landmark from the mesh vertex
 * that meshIndexForCanonical names for it. When the mesh lacks that vertex it uses vertex 1
 * instead, and it fills innerLips only when every contour vertex exists. When even vertex 1 is
 * missing it throws RetouchError with the missingLandmarks case. Every mesh comes from
 * numberedMesh, so a landmark's x identifies its source vertex and its y confirms that z was
 * dropped.
 */
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"

#include <gtest/gtest.h>

using namespace pallavorn;

namespace {

// Vertex k at (k, 2k, 3k), so a landmark's x names the vertex it came from.
FaceMesh numberedMesh(std::size_t count) {
    FaceMesh mesh;
    for (std::size_t k = 0; k < count; ++k) {
        const auto v = static_cast<float>(k);
        mesh.points.emplace_back(v, 2 * v, 3 * v);
    }
    mesh.presenceScore = 0.9f;
    return mesh;
}

} // namespace

// Each pair is (landmark index, vertex). A full mesh of FaceMesh::pointCount vertices holds every
// vertex in the table, including the iris vertices from 468 up, so no fallback can occur here.
TEST(MeshLandmarkMapping, PicksTheTableVertexForEachLandmark) {
    const FaceLandmarks landmarks = MeshLandmarkMapping::makeFaceLandmarks(numberedMesh(FaceMesh::pointCount));
    EXPECT_EQ(landmarks.coordinateSpace, FaceLandmarkCoordinateSpace::framePixels);
    // The first and last landmark of each region of the layout, and the repeats of the iris groups.
    const std::pair<int, float> expected[] = {
        {0, 127},  {8, 152},  {16, 356}, {17, 70},  {26, 300}, {27, 168}, {30, 4},   {31, 98},  {35, 327},
        {36, 33},  {39, 133}, {41, 144}, {42, 263}, {45, 362}, {47, 373}, {48, 61},  {51, 0},   {59, 91},
        {60, 78},  {67, 87},  {68, 54},  {71, 10},  {74, 284}, {75, 468}, {79, 472}, {80, 468}, {83, 471},
        {84, 473}, {88, 477}, {89, 473}, {92, 476},
    };
    for (const auto& [landmark, vertex] : expected) {
        // Vertex v sits at (v, 2v, 3v), so the expected point is its x and y with z discarded.
        EXPECT_EQ(landmarks.points[landmark], glm::vec2(vertex, 2 * vertex)) << "landmark " << landmark;
    }
}

TEST(MeshLandmarkMapping, VerticesTheMeshLacksFallBackToTheNoseTip) {
    // A 468-vertex mesh ends just before the iris vertices, so every table entry of 468 or more
    // must fall back to vertex 1, which numberedMesh places at (1, 2).
    const FaceLandmarks landmarks = MeshLandmarkMapping::makeFaceLandmarks(numberedMesh(468));
    for (std::size_t i = 0; i < FaceLandmarks::requiredPointCount; ++i) {
        const int vertex = MeshLandmarkMapping::meshIndexForCanonical[i];
        const glm::vec2 expected = vertex < 468 ? glm::vec2(vertex, 2 * vertex) : glm::vec2(1, 2);
        EXPECT_EQ(landmarks.points[i], expected) << "landmark " << i;
    }
}

TEST(MeshLandmarkMapping, CarriesTheInnerLipContourOnlyWhenTheMeshHoldsAllOfIt) {
    const FaceLandmarks whole = MeshLandmarkMapping::makeFaceLandmarks(numberedMesh(468));
    ASSERT_EQ(whole.innerLips.size(), MeshLandmarkMapping::innerLipMeshIndices.size());
    for (std::size_t i = 0; i < whole.innerLips.size(); ++i) {
        const auto vertex = static_cast<float>(MeshLandmarkMapping::innerLipMeshIndices[i]);
        EXPECT_EQ(whole.innerLips[i], glm::vec2(vertex, 2 * vertex)) << "contour point " << i;
    }
    // Vertex 402 and others of the lower lip lie beyond a 400-point mesh.
    EXPECT_TRUE(MeshLandmarkMapping::makeFaceLandmarks(numberedMesh(400)).innerLips.empty());
}

// With 0 or 1 points the fallback vertex 1 is itself absent, so the mapping has no point to
// substitute and must throw.
TEST(MeshLandmarkMapping, AMeshWithoutANoseTipHasNoLandmarks) {
    for (const std::size_t count : {0, 1}) {
        try {
            MeshLandmarkMapping::makeFaceLandmarks(numberedMesh(count));
            // ADD_FAILURE records the failure without leaving the loop, so both counts are always
            // tried.
            ADD_FAILURE() << count << " points gave landmarks";
        } catch (const RetouchError& error) {
            EXPECT_EQ(error.errorCase(), RetouchError::Case::missingLandmarks);
        }
    }
}
