/*
 * Tests buildFrameGeometry, which fits a rotation-and-scale map from the two eye centres in the
 * frame onto fixed crop eye positions. From that map it derives the crop points, a pixel ROI,
 * mouth state, sharpen offsets, triangle lists and polygons. Helpers build landmark sets, either
 * eye contours around chosen centres or the whole face template placed at an origin and scale, in
 * pixel or normalized coordinates. An optional CropEyePair replaces the contour-derived eye
 * centres. Passing the crop's own eye positions makes crop and frame pixels coincide, so tests can
 * state ROIs and mouth values directly in frame terms.
 */
#include "PallavornCore/Retouch/RetouchGeometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

using namespace pallavorn;
using namespace pallavorn::RetouchGeometry;

namespace {

// Used to make eye contours or whole point sets unreadable.
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr glm::vec2 cropSize(cropWidth, cropHeight);
// Crop eye positions in crop pixels: the template eye positions scaled by the crop size.
const glm::vec2 cropLeft = cropEyeLeft * cropSize;
const glm::vec2 cropRight = cropEyeRight * cropSize;

// With the crop's own eye positions as the override, crop pixels and frame pixels coincide.
CropEyePair eyesShiftedBy(glm::vec2 shift) { return {cropLeft + shift, cropRight + shift}; }

// 93 landmarks, all at `filler`, with the two eye contours spread around the given centres.
FaceLandmarks landmarksWithEyes(glm::vec2 left, glm::vec2 right, glm::vec2 filler = glm::vec2(0)) {
    std::vector<glm::vec2> points(FaceLandmarks::requiredPointCount, filler);
    // The offsets sum to zero on both axes, so the mean of each six-point contour is exactly the
    // centre passed in.
    const std::array<glm::vec2, 6> contour{{{-10, 0}, {-4, -3}, {4, -3}, {10, 0}, {4, 3}, {-4, 3}}};
    for (std::size_t i = 0; i < 6; ++i) {
        points[static_cast<std::size_t>(leftEyeIndices[i])] = left + contour[i];
        points[static_cast<std::size_t>(rightEyeIndices[i])] = right + contour[i];
    }
    return FaceLandmarks(points, FaceLandmarkCoordinateSpace::framePixels);
}

// The face template placed in the frame at `origin`, `scale` frame pixels per crop pixel.
FaceLandmarks templateFace(glm::vec2 origin, float scale, FaceLandmarkCoordinateSpace space, glm::vec2 frameSize) {
    // Points past the template's count stay at origin, filling the list up to the required 93.
    std::vector<glm::vec2> points(FaceLandmarks::requiredPointCount, origin);
    for (std::size_t i = 0; i < skinWarpMaskCoords.size(); ++i) {
        points[i] = origin + skinWarpMaskCoords[i] * cropSize * scale;
    }
    // Normalized points are divided by the frame size, so the geometry matches the pixel version
    // only if buildFrameGeometry scales them back by the same size.
    if (space == FaceLandmarkCoordinateSpace::normalized) {
        for (auto& point : points) {
            point /= frameSize;
        }
    }
    FaceLandmarks landmarks(points, space);
    // A finer inner lip contour through the eight inner lip points, as the mesh gives one.
    landmarks.innerLips.assign(points.begin() + 60, points.begin() + 68);
    return landmarks;
}

void expectNear(glm::vec2 actual, glm::vec2 expected, float tolerance, const std::string& what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
}

} // namespace

TEST(FrameGeometry, EyeCentresLandOnTheirCropPositions) {
    struct Case {
        const char* name;
        glm::vec2 left;
        glm::vec2 right;
    };
    for (const Case& c : {Case{"level eyes 160 px apart", {400, 300}, {560, 300}},
                          Case{"tilted eyes", {400, 300}, {500, 400}},
                          Case{"close, small face", {1000, 700}, {1030, 690}}}) {
        const auto geometry = buildFrameGeometry(landmarksWithEyes(c.left, c.right), 1920, 1080);
        // Every case, whatever its tilt or scale, must put the left eye centre at (96.48,
        // 240.9984) and the right at (223.52, 240.9984); the reverse map is checked with a looser
        // tolerance.
        expectNear(geometry.cropFromFrame.apply(c.left), {96.48f, 240.9984f}, 1e-3f, c.name);
        expectNear(geometry.cropFromFrame.apply(c.right), {223.52f, 240.9984f}, 1e-3f, c.name);
        expectNear(geometry.frameFromCrop.apply(cropLeft), c.left, 1e-2f, c.name);
        expectNear(geometry.frameFromCrop.apply(cropRight), c.right, 1e-2f, c.name);
        // Rotation and uniform scale only: no shear, no reflection.
        EXPECT_EQ(geometry.cropFromFrame.row0.x, geometry.cropFromFrame.row1.y) << c.name;
        EXPECT_EQ(geometry.cropFromFrame.row0.y, -geometry.cropFromFrame.row1.x) << c.name;
        EXPECT_EQ(geometry.cropPoints.size(), 93u);
        // Each crop point is the forward map applied to the matching frame landmark.
        EXPECT_EQ(geometry.cropPoints[40], geometry.cropFromFrame.apply(landmarksWithEyes(c.left, c.right).points[40]));
    }
    const auto level = buildFrameGeometry(landmarksWithEyes({400, 300}, {560, 300}), 1920, 1080);
    EXPECT_EQ(level.cropFromFrame.row1.x, 0.0f) << "no rotation";
}

TEST(FrameGeometry, OverrideReplacesTheEyeContours) {
    // The left contour is made of not-a-number points, so only the override can supply a usable
    // left eye.
    auto unreadable = landmarksWithEyes({400, 300}, {560, 300});
    for (const int index : leftEyeIndices) {
        unreadable.points[static_cast<std::size_t>(index)] = glm::vec2(notANumber);
    }
    const CropEyePair eyes{{410, 310}, {570, 300}};
    const auto overridden = buildFrameGeometry(unreadable, 1920, 1080, eyes);
    const auto fromContours = buildFrameGeometry(landmarksWithEyes(eyes.left, eyes.right), 1920, 1080);
    // The override must give exactly the map and ROI that contours centred on the same points
    // give.
    EXPECT_EQ(overridden.cropFromFrame, fromContours.cropFromFrame);
    EXPECT_EQ(overridden.roi, fromContours.roi);
}

TEST(FrameGeometry, MouthOpensAtThreeHundredthsOfHalfTheFaceHeight) {
    struct Case {
        const char* name;
        float gap;        // lower lip below the upper lip, crop pixels
        float faceHeight; // forehead top to chin, crop pixels
        bool open;
    };
    // Open means the gap from point 62 to point 66 is at least 3 % of half the span from point 71
    // to point 8, e.g. 3 of 100 for a 200 px face. When half the height is under 1, 1 is used
    // instead, so a gap of 0.03 opens a 1.5 px face.
    const std::vector<Case> cases{
        {"exactly 3 %", 3.0f, 200, true},
        {"2.9 %", 2.9f, 200, false},
        {"wide open", 40, 200, true},
        {"a face under 2 px divides by 1", 0.025f, 1.5f, false},
        {"a face under 2 px, 3 % of 1", 0.03f, 1.5f, true},
        {"lip not a number", notANumber, 200, false},
    };
    for (const Case& c : cases) {
        // All points start at (160, 0), the eyes sit at the crop positions, and the zero-shift
        // override makes the values below crop pixels as written.
        auto landmarks = landmarksWithEyes(cropLeft, cropRight, {160, 0});
        landmarks.points[62] = {160, 0};
        landmarks.points[66] = {160, c.gap};
        landmarks.points[71] = {160, -c.faceHeight / 2};
        landmarks.points[8] = {160, c.faceHeight / 2};
        const auto geometry = buildFrameGeometry(landmarks, 1280, 720, eyesShiftedBy({0, 0}));
        EXPECT_EQ(geometry.mouthOpen, c.open) << c.name;
        if (!std::isnan(c.gap)) {
            // The mouth centre is the midpoint of points 62 and 66.
            EXPECT_EQ(geometry.mouthCenter, glm::vec2(160, c.gap * 0.5f)) << c.name;
        }
    }
}

TEST(FrameGeometry, RoiCoversTheCropWithAMarginInsideTheFrame) {
    constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();
    struct Case {
        const char* name;
        glm::ivec2 frame;
        CropEyePair eyes;
        PixelRect roi;
    };
    // Expected ROIs follow floor(min - 2) and ceil(max + 2) of the crop's frame extent, clamped to
    // the frame. A shift of 100.5 covers 100.5 to 420.5 in x, giving x 98 and width 423 - 98 =
    // 325. The origin is not pulled back inside the frame, so a crop wholly beyond the right edge
    // keeps x 2998 with width 0. Coincident eyes leave only the margin around the frame origin.
    // Non-finite eyes, or a zero or negative frame, give an empty ROI.
    const std::vector<Case> cases{
        {"crop at the frame origin", {1920, 1080}, eyesShiftedBy({0, 0}), {0, 0, 322, 514}},
        {"inside", {1920, 1080}, eyesShiftedBy({100.5f, 50.5f}), {98, 48, 325, 517}},
        {"past the top-left", {1920, 1080}, eyesShiftedBy({-100.5f, -50.5f}), {0, 0, 222, 464}},
        {"past the bottom-right", {1920, 1080}, eyesShiftedBy({1800.5f, 900.5f}), {1798, 898, 122, 182}},
        {"wholly beyond the right edge", {1920, 1080}, eyesShiftedBy({3000.5f, 0.5f}), {2998, 0, 0, 515}},
        {"coincident eyes", {1920, 1080}, {{500, 500}, {500, 500}}, {0, 0, 2, 2}},
        {"eyes not a number", {1920, 1080}, {{notANumber, 500}, {600, 500}}, {0, 0, 0, 0}},
        {"infinite eye", {1920, 1080}, {{-std::numeric_limits<float>::infinity(), 500}, {600, 500}}, {0, 0, 0, 0}},
        {"origin beyond 32 bits saturates", {1920, 1080}, {{1e12f, 0}, {1e12f + 131072, 0}}, {int32Max, 0, 0, 1080}},
        {"zero frame", {0, 0}, eyesShiftedBy({0, 0}), {0, 0, 0, 0}},
        {"negative frame", {-640, -480}, eyesShiftedBy({0, 0}), {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // The contours all sit at the origin; the override alone fixes the map.
        const auto geometry = buildFrameGeometry(landmarksWithEyes({0, 0}, {0, 0}), c.frame.x, c.frame.y, c.eyes);
        EXPECT_EQ(geometry.roi, c.roi) << c.name;
    }
}

TEST(FrameGeometry, SharpenOffsetsAreDiagonalFrameStepsInCropPixels) {
    struct Case {
        glm::ivec2 frame;
        float sx;
        float sy;
    };
    for (const Case& c : {Case{{1280, 720}, 1.7777779f, 0.5625f}, Case{{1920, 1080}, 2.6666665f, 0.84375f},
                          Case{{1280, 0}, 1280.0f, 0.0f}}) {
        const auto geometry = buildFrameGeometry(landmarksWithEyes({0, 0}, {0, 0}), c.frame.x, c.frame.y,
                                                 eyesShiftedBy({0, 0}));
        // Offsets come with signs (-,-), (+,-), (-,+), (+,+); a zero frame height leaves the x
        // step equal to the width and the y step at zero.
        const std::array<glm::vec2, 4> expected{{{-c.sx, -c.sy}, {c.sx, -c.sy}, {-c.sx, c.sy}, {c.sx, c.sy}}};
        EXPECT_EQ(geometry.sharpenOffsets, expected) << c.frame.x << "x" << c.frame.y;
    }
    // A face twice the crop's size: one frame pixel is half a crop pixel.
    const auto doubled = buildFrameGeometry(landmarksWithEyes({0, 0}, {0, 0}), 1280, 720,
                                            CropEyePair{cropLeft * 2.0f, cropRight * 2.0f});
    EXPECT_EQ(doubled.sharpenOffsets[3], glm::vec2(1.7777779f, 0.5625f) * 0.5f);
}

TEST(FrameGeometry, TemplateFaceMapsOntoItsOwnTriangles) {
    const glm::vec2 frame(1920, 1080);
    const auto pixels = templateFace({700, 300}, 1.25f, FaceLandmarkCoordinateSpace::framePixels, frame);
    const auto geometry = buildFrameGeometry(pixels, 1920, 1080);

    // With all 93 points there are eight eye triangles and 88 skin triangles. Skin destinations
    // come from a fitted affine, hence the 0.05 tolerance, while face mask destinations must equal
    // crop points exactly.
    ASSERT_EQ(geometry.eyeTriangles.size(), 8u);
    EXPECT_EQ(geometry.eyeTriangles[4].dst1, geometry.cropPoints[36]);
    ASSERT_EQ(geometry.skinMeshTriangles.size(), 88u);
    for (std::size_t t = 0; t < skinTriangleIndices.size(); ++t) {
        const auto corner = static_cast<std::size_t>(skinTriangleIndices[t][0]);
        expectNear(geometry.skinMeshTriangles[t].dst0, geometry.cropPoints[corner], 0.05f, "skin triangle");
    }
    // The face mask's triangles reach every template point and carry it onto its own crop point.
    ASSERT_EQ(geometry.faceMaskTriangles.size(), faceMaskTriangleIndices.size());
    // Indices 0 to 74 must each be a corner of some face mask triangle.
    std::array<bool, 75> reached{};
    for (std::size_t t = 0; t < faceMaskTriangleIndices.size(); ++t) {
        for (int corner = 0; corner < 3; ++corner) {
            const auto index = static_cast<std::size_t>(faceMaskTriangleIndices[t][std::size_t(corner)]);
            const glm::vec2 dst[3] = {geometry.faceMaskTriangles[t].dst0, geometry.faceMaskTriangles[t].dst1,
                                      geometry.faceMaskTriangles[t].dst2};
            EXPECT_EQ(dst[corner], geometry.cropPoints[index]);
            reached[index] = true;
        }
    }
    EXPECT_TRUE(std::ranges::all_of(reached, [](bool r) { return r; }));
    // The outline hull runs over the jaw and forehead; the mouth hull over the lips.
    EXPECT_GE(geometry.ovalPolygon.size(), 3u);
    EXPECT_EQ(geometry.ovalPolygon.front(), geometry.cropPoints[0]);
    EXPECT_GE(geometry.mouthPolygon.size(), 3u);
    EXPECT_EQ(geometry.mouthPolygon.front(), geometry.cropPoints[48]);
    ASSERT_EQ(geometry.innerLipContour.size(), 8u);
    // The contour comes from the landmarks' innerLips list mapped into the crop, so its fourth
    // entry matches landmark 63.
    expectNear(geometry.innerLipContour[3], geometry.cropPoints[63], 1e-3f, "finer inner lip contour");

    // The same face in normalized coordinates gives the same geometry.
    const auto normalized = templateFace({700, 300}, 1.25f, FaceLandmarkCoordinateSpace::normalized, frame);
    const auto fromNormalized = buildFrameGeometry(normalized, 1920, 1080);
    // Normalized input scaled back by the frame size must reproduce the pixel version's ROI and
    // points.
    EXPECT_EQ(fromNormalized.roi, geometry.roi);
    expectNear(fromNormalized.cropPoints[57], geometry.cropPoints[57], 1e-3f, "normalized");
    ASSERT_EQ(fromNormalized.innerLipContour.size(), 8u);
    expectNear(fromNormalized.innerLipContour[3], geometry.cropPoints[63], 1e-3f, "normalized inner lip contour");
}

TEST(FrameGeometry, MalformedLandmarksGiveAGeometryThatCoversNothing) {
    struct Case {
        const char* name;
        std::vector<glm::vec2> points; // replaces the 93 points after construction
        bool emptyRoi;
    };
    const auto face = templateFace({700, 300}, 1.25f, FaceLandmarkCoordinateSpace::framePixels, {1920, 1080});
    const std::vector<glm::vec2> facePoints = face.points;
    const float inf = std::numeric_limits<float>::infinity();
    // Empty ROIs come from non-finite points, no points, 45 points (too few for the right eye
    // contour), or values near 3e38 whose eye means overflow. With 50 points the eyes remain, so
    // the ROI is not empty, but the mouth points are missing. Values of 1e30 still average
    // finitely into coincident eyes, which leave a non-empty ROI.
    const std::vector<Case> cases{
        {"all not a number", std::vector<glm::vec2>(93, glm::vec2(notANumber)), true},
        {"all infinite", std::vector<glm::vec2>(93, glm::vec2(inf, -inf)), true},
        {"no points", {}, true},
        {"too few for the right eye", std::vector<glm::vec2>(facePoints.begin(), facePoints.begin() + 45), true},
        {"too few for the mouth", std::vector<glm::vec2>(facePoints.begin(), facePoints.begin() + 50), false},
        {"extra points", [&] { auto p = facePoints; p.resize(120, glm::vec2(5, 5)); return p; }(), false},
        {"huge, coincident eyes", std::vector<glm::vec2>(93, glm::vec2(1e30f, -1e30f)), false},
        {"eye means overflow", std::vector<glm::vec2>(93, glm::vec2(3e38f, -3e38f)), true},
    };
    for (const Case& c : cases) {
        auto landmarks = face;
        landmarks.points = c.points;
        const auto geometry = buildFrameGeometry(landmarks, 1920, 1080);
        // cropPoints has one entry per input point, whether the list is shorter or longer than 93.
        EXPECT_EQ(geometry.cropPoints.size(), c.points.size()) << c.name;
        EXPECT_EQ(geometry.roi.width == 0 && geometry.roi.height == 0, c.emptyRoi) << c.name;
        // The ROI origin never goes negative, and a list shorter than 93 leaves the mouth closed.
        EXPECT_GE(geometry.roi.x, 0) << c.name;
        if (c.points.size() < 93) {
            EXPECT_FALSE(geometry.mouthOpen) << c.name;
        }
        EXPECT_LE(geometry.eyeTriangles.size(), 8u) << c.name;
    }
}
