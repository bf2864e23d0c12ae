/*
 * Tests buildPerspectiveField, which turns a face mesh of (x, y, depth) points into a coarse grid
 * of 2-D offsets for a frame, or returns no field when the input cannot give a sound one. A
 * synthetic cross-shaped mesh with a known centroid, depth spread and size lets the expected
 * offsets be worked out by hand. Other tests check where the field stays zero and that strengths
 * above one act as one. They also check that an infinite field of view selects the default lens,
 * and that bad or huge inputs give no field or only finite offsets. In every case checked, the
 * grid is 96 x 54 cells whatever the frame size.
 */
#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pallavorn;
using namespace pallavorn::RetouchGeometry;

namespace {

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Only the perspective strength and field of view vary between tests. Every other setting is held
// at the listed values, with the natural tone and the debug mode off.
RetouchSettings perspective(float strength, float fovDegrees) {
    return RetouchSettings{0, 0, 0, 0, 0, 0, 1, 0, RetouchTone::natural, strength, fovDegrees,
                           false, false, RetouchDebugMode::off};
}

// Four groups of mesh points, `reach` pixels from the centre (centroid exactly there): 200 points
// left and 200 right at the median depth, 39 above nearer than the median (depth -1) and 39 below
// farther (depth +1). The depth spread is then 2 and the face size 2 x reach.
FaceMesh crossMesh(glm::vec2 centre, float reach) {
    // There are 200 + 200 + 39 + 39 = 478 points, the only count the function accepts in these
    // tests: 477 and 479 are refused below. With 400 points at depth 0 the median depth is 0, and
    // the symmetric groups put the centroid exactly at the centre.
    FaceMesh mesh{{}, 1.0f};
    const auto add = [&](int count, glm::vec2 offset, float depth) {
        for (int i = 0; i < count; ++i) {
            mesh.points.emplace_back(centre + offset, depth);
        }
    };
    add(200, {-reach, 0}, 0);
    add(200, {reach, 0}, 0);
    add(39, {0, -reach}, -1);
    add(39, {0, reach}, 1);
    return mesh;
}

// The offsets are stored row by row, so cell (column, row) sits at row * gridWidth + column.
glm::vec2 offsetAt(const PerspectiveField& field, int column, int row) {
    return field.offsets[static_cast<std::size_t>(row * field.gridWidth + column)];
}

} // namespace

TEST(PerspectiveField, CellsTakeTheNearbyDisplacementFadedWithDistance) {
    // Expected offsets: d = w (1 - scale) (p - centre) with scale = (1 - k Y) / (1 - kf Y), faded
    // by 1 - (3 - 2t) t^2 between 1 and 2.5 kernel widths. Checked by hand for each row.
    struct Case {
        const char* name;
        glm::ivec2 frame;
        float reach;
        float fov;
        float strength;
        glm::ivec2 cell;
        float offsetY; // the offset's x is 0: every displacement here is vertical
    };
    // Every case reads a cell in column 48, at the frame's horizontal centre. For example, at 1920
    // x 1080 a cell is 20 px, so row 17's centre is at y = 17.5 x 20 = 350. That is 10 px below
    // the nearer group at 540 - 200 = 340, hence the strong upward offset.
    const std::vector<Case> cases{
        {"60 degrees: k = 0.2165, nearer group", {1920, 1080}, 200, 60, 1, {48, 17}, -39.8336f},
        {"2.5 cells away: partly faded", {1920, 1080}, 200, 60, 1, {48, 14}, -36.3138f},
        {"4.5 cells away: nearly faded", {1920, 1080}, 200, 60, 1, {48, 12}, -2.6511f},
        {"beyond 2.5 sigma but in reach", {1920, 1080}, 200, 60, 1, {48, 11}, 0},
        {"farther group: a fifth of the weight, inwards", {1920, 1080}, 200, 60, 1, {48, 37}, -7.6291f},
        {"no field of view: 34-degree half angle", {1920, 1080}, 200, 0, 0.5f, {48, 17}, -26.4434f},
        {"half strength, farther group", {1920, 1080}, 200, 0, 0.5f, {48, 37}, -3.9969f},
        {"field of view 1 is the default too", {1280, 720}, 200, 1, 1, {48, 12}, -70.9873f},
        {"default lens, farther group", {1280, 720}, 200, 1, 1, {48, 42}, -13.1595f},
        {"near strength capped at 0.55", {1280, 720}, 340, 120, 1, {48, 1}, -178.0952f},
        {"sigma capped at 60 on wide frames", {7680, 1080}, 500, 60, 1, {48, 6}, -37.516f},
        {"sigma at least one cell", {1920, 1080}, 90, 60, 1, {48, 20}, -1.6446f},
    };
    for (const Case& c : cases) {
        // The mesh is centred on the frame, so each case's reach places its four groups
        // symmetrically about the frame centre.
        const glm::vec2 centre(static_cast<float>(c.frame.x) / 2, static_cast<float>(c.frame.y) / 2);
        const auto field =
            buildPerspectiveField(crossMesh(centre, c.reach), c.frame.x, c.frame.y, perspective(c.strength, c.fov));
        // ASSERT stops the test here if no field came back, before it is dereferenced.
        ASSERT_TRUE(field.has_value()) << c.name;
        ASSERT_EQ(field->offsets.size(), 5184u);
        EXPECT_EQ(field->gridWidth, 96);
        EXPECT_EQ(field->gridHeight, 54);
        const glm::vec2 offset = offsetAt(*field, c.cell.x, c.cell.y);
        EXPECT_EQ(offset.x, 0.0f) << c.name;
        // The tolerance is 0.2% of the expected value, but never below 0.002. For -39.8336 that
        // allows about +/-0.08.
        EXPECT_NEAR(offset.y, c.offsetY, 2e-3f * std::max(1.0f, std::abs(c.offsetY))) << c.name;
    }
}

TEST(PerspectiveField, CellsFarFromEveryPointStayZero) {
    // 1920 x 1080, reach 200: sigma = 40, so nothing beyond 100 px of the four groups moves, and
    // the groups at the median depth do not move their own cells.
    const glm::vec2 centre(960, 540);
    // With sigma 40, any cell whose centre lies more than 2.5 x 40 = 100 px from all four groups
    // must hold a zero offset.
    const auto field = buildPerspectiveField(crossMesh(centre, 200), 1920, 1080, perspective(0.8f, 70));
    ASSERT_TRUE(field.has_value());
    const std::array<glm::vec2, 4> groups{{{760, 540}, {1160, 540}, {960, 340}, {960, 740}}};
    for (int row = 0; row < 54; ++row) {
        for (int column = 0; column < 96; ++column) {
            // Cell centres sit at (index + 0.5) x 20 px, since 1920 / 96 = 1080 / 54 = 20.
            const glm::vec2 cellCentre((static_cast<float>(column) + 0.5f) * 20, (static_cast<float>(row) + 0.5f) * 20);
            float nearest = infinity;
            for (const glm::vec2 group : groups) {
                nearest = std::min(nearest, std::hypot(cellCentre.x - group.x, cellCentre.y - group.y));
            }
            if (nearest > 100) {
                ASSERT_EQ(offsetAt(*field, column, row), glm::vec2(0)) << column << "," << row;
            }
        }
    }
    // Cell (37, 26) is centred at (750, 530), about 14 px from the left group. That group sits at
    // the median depth, so the cell stays still.
    EXPECT_EQ(offsetAt(*field, 37, 26), glm::vec2(0)) << "left group, median depth";
    EXPECT_NE(offsetAt(*field, 48, 17), glm::vec2(0)) << "upper group";
}

TEST(PerspectiveField, StrengthAboveOneActsAsOne) {
    const auto mesh = crossMesh({640, 360}, 150);
    // A strength of 3 gives the same field as a strength of 1. Comparing the two optionals
    // compares presence and then the whole field.
    EXPECT_EQ(buildPerspectiveField(mesh, 1280, 720, perspective(3, 0)),
              buildPerspectiveField(mesh, 1280, 720, perspective(1, 0)));
    EXPECT_EQ(buildPerspectiveField(mesh, 1280, 720, perspective(1, infinity)),
              buildPerspectiveField(mesh, 1280, 720, perspective(1, 0)))
        << "an infinite field of view selects the default lens";
}

// With every point at the same depth there is no depth spread. The field still exists but holds
// only zero offsets.
TEST(PerspectiveField, FlatMeshGivesAZeroField) {
    auto mesh = crossMesh({640, 360}, 150);
    for (auto& point : mesh.points) {
        point.z = 0.25f;
    }
    const auto field = buildPerspectiveField(mesh, 1280, 720, perspective(1, 0));
    ASSERT_TRUE(field.has_value());
    EXPECT_EQ(field->offsets, std::vector<glm::vec2>(5184, glm::vec2(0)));
}

TEST(PerspectiveField, PointsOutsideTheFrameReachOnlyNearbyCells) {
    // The nearer group sits just above the frame: the top row still moves below it.
    const auto justAbove = buildPerspectiveField(crossMesh({960, 170}, 200), 1920, 1080, perspective(1, 60));
    ASSERT_TRUE(justAbove.has_value());
    EXPECT_LT(offsetAt(*justAbove, 48, 0).y, -1.0f);

    // Far above: its cell is beyond the splat radius from the grid and it moves nothing.
    const auto farAbove = buildPerspectiveField(crossMesh({960, 540}, 2000), 1920, 1080, perspective(1, 60));
    ASSERT_TRUE(farAbove.has_value());
    for (int column = 0; column < 96; ++column) {
        EXPECT_EQ(offsetAt(*farAbove, column, 0), glm::vec2(0)) << column;
    }
}

TEST(PerspectiveField, InputWithoutASoundFieldGivesNothing) {
    struct Case {
        const char* name;
        FaceMesh mesh;
        glm::ivec2 frame;
        float strength;
    };
    const FaceMesh face = crossMesh({640, 360}, 150);
    const auto withPoint = [&](std::size_t index, glm::vec3 point) {
        FaceMesh mesh = face;
        mesh.points[index] = point;
        return mesh;
    };
    const auto resized = [&](std::size_t count) {
        FaceMesh mesh = face;
        mesh.points.resize(count, glm::vec3(640, 360, 0));
        return mesh;
    };
    // A field is refused when the strength is zero, negative or NaN. It is also refused when the
    // point count is not 478, when any coordinate or depth is not finite, or when a frame side is
    // zero or negative.
    const std::vector<Case> cases{
        {"strength 0", face, {1280, 720}, 0},
        {"negative strength", face, {1280, 720}, -0.5f},
        {"strength not a number", face, {1280, 720}, notANumber},
        {"477 points", resized(477), {1280, 720}, 1},
        {"479 points", resized(479), {1280, 720}, 1},
        {"no points", resized(0), {1280, 720}, 1},
        {"x not a number", withPoint(10, {notANumber, 360, 0}), {1280, 720}, 1},
        {"infinite y", withPoint(450, {640, infinity, 0}), {1280, 720}, 1},
        {"depth not a number", withPoint(0, {640, 360, notANumber}), {1280, 720}, 1},
        {"zero-width frame", face, {0, 720}, 1},
        {"negative height", face, {1280, -720}, 1},
    };
    for (const Case& c : cases) {
        // An empty optional converts to false, so each case must yield no field at all.
        EXPECT_FALSE(buildPerspectiveField(c.mesh, c.frame.x, c.frame.y, perspective(c.strength, 0))) << c.name;
    }
}

TEST(PerspectiveField, HugeCoordinatesGiveAFiniteFieldOrNone) {
    const FaceMesh face = crossMesh({640, 360}, 150);
    for (const glm::vec3 far : {glm::vec3(1e30f, -1e30f, 0), glm::vec3(3e38f, 3e38f, -3e38f),
                                glm::vec3(640, 360, 3e38f)}) {
        FaceMesh mesh = face;
        // Point 0 belongs to the left group and point 477 to the lower group. They are set to
        // opposite extreme values so that sums over the mesh can overflow in either sign.
        mesh.points[0] = far;
        mesh.points[477] = -far;
        // The frames include the smallest size and a width of the int maximum, to stress the grid
        // arithmetic alongside the huge points.
        for (const glm::ivec2 frame : {glm::ivec2(1280, 720), glm::ivec2(1, 1), glm::ivec2(2147483647, 1)}) {
            const auto field = buildPerspectiveField(mesh, frame.x, frame.y, perspective(1, 0));
            if (field) {
                for (const glm::vec2 offset : field->offsets) {
                    ASSERT_TRUE(std::isfinite(offset.x) && std::isfinite(offset.y));
                }
            }
        }
    }
}
