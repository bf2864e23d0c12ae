/*
 * Tests the fitting helpers behind the frame geometry: Matrix2x3 inversion and its determinant
 * floor, a monotone chain convex hull, a least-squares affine fit between point lists, and the eye
 * and skin triangle lists built from template coordinates. templateImage maps the scaled template
 * through a known affine, so fits and triangle destinations can be checked against that map.
 */
#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using namespace pallavorn::RetouchGeometry;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr glm::vec2 cropSize(cropWidth, cropHeight);

void expectNear(glm::vec2 actual, glm::vec2 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

// A rotation by about 14 degrees, a scale of 1.3, a slight shear and a translation.
const Matrix2x3 someAffine{glm::vec3(1.26f, -0.31f, 40.5f), glm::vec3(0.33f, 1.21f, -12.25f)};

// Template coordinates are normalized, so each is scaled by the crop size before the map.
std::vector<glm::vec2> templateImage(const Matrix2x3& map) {
    std::vector<glm::vec2> points;
    for (const glm::vec2 point : skinWarpMaskCoords) {
        points.push_back(map.apply(point * cropSize));
    }
    return points;
}

} // namespace

TEST(Matrix2x3, InverseUndoesTheMap) {
    const Matrix2x3 inverse = someAffine.inverted();
    for (const glm::vec2 point : {glm::vec2(0, 0), glm::vec2(320, 512), glm::vec2(-40, 999)}) {
        // The round trip must hold within 1e-3 for points outside the crop as well.
        expectNear(inverse.apply(someAffine.apply(point)), point, 1e-3f, "round trip");
    }
}

TEST(Matrix2x3, DeterminantBelowTheFloorIsReplacedNotMirrored) {
    // A reflection has determinant -1; it is replaced by 1e-6, not by its magnitude.
    const Matrix2x3 reflection{glm::vec3(1, 0, 0), glm::vec3(0, -1, 0)};
    const Matrix2x3 inverse = reflection.inverted();
    // With the determinant replaced by 1e-6, the inverse linear part is the adjugate times 1e6:
    // for diag(1, -1) the adjugate is diag(-1, 1), giving diag(-1e6, 1e6).
    EXPECT_FLOAT_EQ(inverse.row0.x, -1e6f);
    EXPECT_FLOAT_EQ(inverse.row1.y, 1e6f);

    const Matrix2x3 collapse{glm::vec3(0, 0, 96.48f), glm::vec3(0, 0, 240.9984f)};
    // A zero linear part has determinant 0, floored to 1e-6, but its adjugate is zero, so both the
    // inverse linear part and its translation are zero.
    EXPECT_EQ(collapse.inverted(), (Matrix2x3{glm::vec3(0), glm::vec3(0)}));
}

TEST(ConvexHull, MonotoneChainCases) {
    struct Case {
        const char* name;
        std::vector<glm::vec2> points;
        std::vector<glm::vec2> hull;
    };
    // The hull keeps only extreme points, starting from the smallest by x then y. Collinear
    // points, interior points and repeats are removed, so the square comes back as (0,0), (10,0),
    // (10,10), (0,10).
    const std::vector<Case> cases{
        {"empty", {}, {}},
        {"one point", {{3, 4}}, {{3, 4}}},
        {"two points come back sorted", {{5, 1}, {2, 7}}, {{2, 7}, {5, 1}}},
        {"ties sort by y", {{2, 7}, {2, 1}}, {{2, 1}, {2, 7}}},
        {"a line keeps its end points", {{1, 1}, {3, 3}, {0, 0}, {2, 2}}, {{0, 0}, {3, 3}}},
        {"square with centre and repeats",
         {{10, 10}, {5, 5}, {0, 10}, {10, 0}, {0, 0}, {10, 0}},
         {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
        {"points that are not finite are dropped",
         {{0, 0}, {notANumber, 4}, {4, 0}, {0, std::numeric_limits<float>::infinity()}, {0, 4}},
         {{0, 0}, {4, 0}, {0, 4}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convexHull(c.points), c.hull) << c.name;
    }
}

TEST(LeastSquaresAffine, ReproducesAnExactAffineImage) {
    std::vector<glm::vec2> source;
    for (const glm::vec2 point : skinWarpMaskCoords) {
        source.push_back(point * cropSize);
    }
    auto dest = templateImage(someAffine);
    dest.push_back({1e9f, 1e9f}); // beyond the shorter list: not read

    const auto fit = leastSquaresAffine(source, dest);
    ASSERT_TRUE(fit.has_value());
    for (int i = 0; i < 3; ++i) {
        // Linear terms must match within 1e-3; the translation column gets a looser 0.05.
        EXPECT_NEAR(fit->row0[i], someAffine.row0[i], i == 2 ? 0.05f : 1e-3f);
        EXPECT_NEAR(fit->row1[i], someAffine.row1[i], i == 2 ? 0.05f : 1e-3f);
    }
}

TEST(LeastSquaresAffine, GivesNothingWithoutThreeIndependentPoints) {
    const std::vector<glm::vec2> anyDest{{1, 2}, {3, 4}, {5, 7}, {8, 1}};
    // Nothing is returned with fewer than three pairs, with collinear sources, when a shorter dest
    // leaves only two pairs, or when a source is not a number.
    EXPECT_FALSE(leastSquaresAffine({{0, 0}, {1, 1}}, anyDest)) << "two pairs";
    EXPECT_FALSE(leastSquaresAffine({{0, 0}, {1, 1}, {2, 2}, {5, 5}}, anyDest)) << "collinear";
    EXPECT_FALSE(leastSquaresAffine({{0, 0}, {1, 0}, {0, 1}, {1, 1}}, {{0, 0}, {1, 1}})) << "short dest";
    EXPECT_FALSE(leastSquaresAffine({{0, 0}, {1, 0}, {notANumber, 1}}, anyDest)) << "not a number";
}

TEST(TemplateTriangles, EyeTrianglesNeedEveryCornerAmongThePoints) {
    struct Case {
        std::size_t pointCount;
        std::size_t triangles;
    };
    // A triangle is kept only when all three corner indices are below the point count, so the
    // count falls from 8 at 93 points to 0 at 40.
    for (const Case c : {Case{93, 8}, Case{47, 5}, Case{42, 4}, Case{41, 1}, Case{40, 0}, Case{0, 0}}) {
        std::vector<glm::vec2> points;
        for (std::size_t i = 0; i < c.pointCount; ++i) {
            // Each point (i, 2i) is distinct, so a destination shows which index it came from.
            points.emplace_back(static_cast<float>(i), static_cast<float>(2 * i));
        }
        const auto triangles = eyeMeshTriangles(points);
        ASSERT_EQ(triangles.size(), c.triangles) << c.pointCount << " points";
        if (c.pointCount == 93) {
            // (43, 42, 47) first: template sources, the points themselves as destinations.
            EXPECT_EQ(triangles[0], (TriangleUniform{skinWarpMaskCoords[43], skinWarpMaskCoords[42],
                                                     skinWarpMaskCoords[47], points[43], points[42], points[47]}));
            EXPECT_EQ(triangles[7].dst2, points[38]);
        }
    }
}

TEST(TemplateTriangles, SkinTrianglesFollowOneAffineFitOfJawAndEyes) {
    auto cropPoints = templateImage(someAffine);
    // Points past the template are padded with zeros to reach 93.
    cropPoints.resize(93, glm::vec2(0));
    for (int lip = 48; lip < 68; ++lip) {
        cropPoints[static_cast<std::size_t>(lip)] += glm::vec2(7, -5); // not an anchor: ignored
    }
    const auto triangles = skinMeshTriangles(cropPoints);
    ASSERT_EQ(triangles.size(), skinTriangleIndices.size());
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        // Every destination, including corners on the shifted lips, must lie on the known affine
        // applied to its template source, within 0.05.
        expectNear(triangles[t].dst0, someAffine.apply(triangles[t].src0 * cropSize), 0.05f, "dst0");
        expectNear(triangles[t].dst2, someAffine.apply(triangles[t].src2 * cropSize), 0.05f, "dst2");
        EXPECT_EQ(triangles[t].src1, skinWarpMaskCoords[static_cast<std::size_t>(skinTriangleIndices[t][1])]);
    }
}

TEST(TemplateTriangles, ShortPointListsKeepOnlyTheirTriangles) {
    // Only the jaw line: the fit runs over it alone, and only (1, 2, 3) and (13, 14, 15) remain.
    std::vector<glm::vec2> jaw;
    // Seventeen points on y = x. The template sources are not collinear, so the fit still succeeds
    // and maps every destination onto that line.
    for (int i = 0; i < 17; ++i) {
        jaw.emplace_back(static_cast<float>(10 * i), static_cast<float>(10 * i));
    }
    const auto triangles = skinMeshTriangles(jaw);
    ASSERT_EQ(triangles.size(), 2u);
    EXPECT_EQ(triangles[1].src1, skinWarpMaskCoords[14]);
    // The jaw lies on y = x, and so does every fitted destination.
    EXPECT_NEAR(triangles[1].dst1.x, triangles[1].dst1.y, 1e-2f);
    // Two points give no triangles.
    EXPECT_TRUE(skinMeshTriangles({{1, 2}, {3, 4}}).empty());
}
