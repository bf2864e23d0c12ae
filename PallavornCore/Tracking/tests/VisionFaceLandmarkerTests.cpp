/*
 * Tests VisionFaceLandmarker against a FakeSequenceRequestHandler, which returns scripted face
 * observations and records the size, pixel format, revision and middle pixel of the last frame it
 * received. The tests cover scaling large frames down before the request while still reporting
 * points in full-frame pixels, and converting every camera format to BGRA. They also cover
 * building the landmark layout from an observation's box and measured regions, mirroring, eye
 * calibration, and the no-face and failure cases.
 */
#include "PallavornCore/Tracking/VisionFaceLandmarker.hpp"

#include "FakeSequenceRequestHandler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace pallavorn;

namespace {

video::PixelBufferRef blankFrame(int width, int height) {
    return video::PixelBuffer::create(width, height, video::kPixelFormat32BGRA).buffer;
}

struct Harness {
    // Owned by landmarker, so it stays valid only while the Harness that holds both lives.
    fixtures::FakeSequenceRequestHandler* handler;
    VisionFaceLandmarker landmarker;

    std::optional<FaceLandmarks> detect(int width, int height) {
        return landmarker.detectLandmarks(blankFrame(width, height), video::MediaTime::invalid());
    }
};

// A maxDetectionDimension of 0, the default, leaves frames at full size, as do negative values.
Harness makeHarness(std::vector<vision::FaceObservation> faces, bool mirrorOutput = false,
                    const EyeCalibration& calibration = EyeCalibration::identity, int maxDetectionDimension = 0) {
    auto handler = std::make_unique<fixtures::FakeSequenceRequestHandler>();
    handler->faces = std::move(faces);
    // Taken before the move, because handler is empty once its ownership passes to the landmarker.
    auto* observer = handler.get();
    return {observer, VisionFaceLandmarker(std::move(handler), vision::ImageOrientation::up, mirrorOutput, calibration,
                                           maxDetectionDimension)};
}

vision::FaceLandmarkRegion region(std::vector<glm::vec2> points) {
    return {std::move(points)};
}

// A face in the middle of the frame with all five regions.
vision::FaceObservation fullFace() {
    vision::FaceLandmarkRegions regions;
    // Region points are normalised to the face box with y growing upward, so (0, 0.7) is the box's
    // left edge, 70% of the way up.
    regions.faceContour = region({{0, 0.7f}, {0.1f, 0.3f}, {0.3f, 0.05f}, {0.5f, 0}, {0.7f, 0.05f}, {0.9f, 0.3f}, {1, 0.7f}});
    regions.leftEye = region({{0.2f, 0.65f}, {0.27f, 0.7f}, {0.35f, 0.65f}, {0.27f, 0.6f}});
    regions.rightEye = region({{0.65f, 0.65f}, {0.73f, 0.7f}, {0.8f, 0.65f}, {0.73f, 0.6f}});
    regions.outerLips = region({{0.35f, 0.25f}, {0.5f, 0.3f}, {0.65f, 0.25f}, {0.5f, 0.15f}});
    regions.innerLips = region({{0.4f, 0.24f}, {0.5f, 0.26f}, {0.6f, 0.24f}, {0.5f, 0.22f}});
    // The box is x, y, width, height normalised to the frame, with y measured from the bottom
    // edge.
    return {{0.3, 0.2, 0.4, 0.5}, 0.9f, regions};
}

// A face whose only region is a contour of `contourPoints` points.
vision::FaceObservation contourOnlyFace(vision::NormalizedRect box, std::vector<glm::vec2> contourPoints) {
    vision::FaceLandmarkRegions regions;
    regions.faceContour = region(std::move(contourPoints));
    return {box, 0.9f, regions};
}

// Mean of the six-point eye loop that starts at first.
glm::vec2 eyeCentre(const FaceLandmarks& landmarks, std::size_t first) {
    glm::vec2 sum(0, 0);
    for (std::size_t i = first; i < first + 6; ++i) {
        sum += landmarks.points[i];
    }
    return sum / 6.0f;
}

} // namespace

TEST(VisionFaceLandmarker, LargeFramesAreScaledDownForTheRequest) {
    const struct {
        int maxDimension, width, height, seenWidth, seenHeight;
    } cases[] = {
        {640, 1920, 1080, 640, 360}, {640, 640, 480, 640, 480}, {0, 1920, 1080, 1920, 1080},
        {-5, 1920, 1080, 1920, 1080}, {1, 1920, 1080, 1, 1},
    };
    for (const auto& c : cases) {
        auto h = makeHarness({}, false, EyeCalibration::identity, c.maxDimension);
        EXPECT_EQ(h.detect(c.width, c.height), std::nullopt);
        EXPECT_EQ(h.handler->lastWidth, c.seenWidth) << c.maxDimension << " " << c.width;
        EXPECT_EQ(h.handler->lastHeight, c.seenHeight) << c.maxDimension << " " << c.width;
        EXPECT_EQ(h.handler->lastRevision, 3);
    }
}

// An even frame of `format` whose pixels all show the grey `level` (luma and neutral chroma).
video::PixelBufferRef evenGreyFrame(int width, int height, video::OSType format, std::uint8_t level) {
    auto frame = video::PixelBuffer::create(width, height, format).buffer;
    const video::PixelBufferLock lock(*frame);
    const std::uint8_t luma =
        format == video::kPixelFormat420YpCbCr8BiPlanarVideoRange ? static_cast<std::uint8_t>(16 + level * 219 / 255) : level;
    for (std::size_t plane = 0; plane < frame->planeCount(); ++plane) {
        auto* bytes = static_cast<std::uint8_t*>(frame->baseAddressOfPlane(plane));
        const std::size_t size = frame->bytesPerRowOfPlane(plane) * static_cast<std::size_t>(frame->heightOfPlane(plane));
        // BGRA frames get level in every byte of plane 0, alpha included. Other formats get luma
        // on plane 0 and neutral chroma 128 on later planes.
        std::fill(bytes, bytes + size, plane == 0 ? (format == video::kPixelFormat32BGRA ? level : luma) : std::uint8_t{128});
    }
    return frame;
}

TEST(VisionFaceLandmarker, EveryCameraFormatIsScaledIntoABGRACopy) {
    for (const video::OSType format : {video::kPixelFormat32BGRA, video::kPixelFormatOneComponent8,
                                       video::kPixelFormat420YpCbCr8BiPlanarVideoRange,
                                       video::kPixelFormat420YpCbCr8BiPlanarFullRange}) {
        auto h = makeHarness({fullFace()}, false, EyeCalibration::identity, 640);
        const auto landmarks = h.landmarker.detectLandmarks(evenGreyFrame(1920, 1080, format, 90), video::MediaTime::invalid());
        const std::string name = video::fourCCText(format);
        ASSERT_TRUE(landmarks) << name;
        // Converting and scaling must not move any landmark: the result equals an unscaled
        // landmarker's on the same frame size.
        EXPECT_EQ(landmarks, makeHarness({fullFace()}).detect(1920, 1080)) << name << ": points of the full frame";
        EXPECT_EQ(h.handler->lastPixelFormat, video::kPixelFormat32BGRA) << name;
        EXPECT_EQ(h.handler->lastWidth, 640) << name;
        EXPECT_EQ(h.handler->lastHeight, 360) << name;
        for (int c = 0; c < 3; ++c) {
            // The grey of 90 must come through conversion to BGRA within 2 in each colour channel.
            EXPECT_NEAR(h.handler->lastMiddlePixel[c], 90, 2) << name << " channel " << c;
        }
        EXPECT_EQ(h.handler->lastMiddlePixel[3], 255) << name;
    }
}

TEST(VisionFaceLandmarker, PointsAreInPixelsOfTheFullFrame) {
    auto small = makeHarness({fullFace()}, false, EyeCalibration::identity, 320);
    auto full = makeHarness({fullFace()});
    EXPECT_EQ(small.detect(1280, 720), full.detect(1280, 720));
    EXPECT_EQ(small.handler->lastWidth, 320);
}

TEST(VisionFaceLandmarker, TheFirstOfEqualFacesIsUsed) {
    // The two faces differ only in position, so the choice depends on list order alone.
    auto h = makeHarness({contourOnlyFace({0.1, 0.1, 0.2, 0.2}, {}), contourOnlyFace({0.6, 0.6, 0.2, 0.2}, {})});
    const auto landmarks = h.detect(1000, 1000);
    ASSERT_TRUE(landmarks);
    // Chin of the first face: cx = 200, cy = 1000 * (1 - 0.2) = 800, ry = 200 * 0.55.
    EXPECT_NEAR(landmarks->points[8].x, 200, 1e-3f);
    // The chin lies ry = 0.55 * box height below the box centre: 0.55 * 200 = 110.
    EXPECT_NEAR(landmarks->points[8].y, 800 + 110, 1e-3f);
}

TEST(VisionFaceLandmarker, FaceLayoutWithoutMeasuredRegions) {
    // Box centred at (640, 360) of a 1280 x 720 frame: rx = 128, ry = 0.5 * 720 * 0.55 = 198.
    auto h = makeHarness({contourOnlyFace({0.4, 0.25, 0.2, 0.5}, {{0, 0}, {0.5f, 0.5f}, {1, 1}})});
    const auto landmarks = h.detect(1280, 720);
    ASSERT_TRUE(landmarks);
    EXPECT_EQ(landmarks->coordinateSpace, FaceLandmarkCoordinateSpace::framePixels);
    // Frame-pixel centre and half-extents of the box that every expected point below is built
    // from.
    const float cx = 640, cy = 360, rx = 128, ry = 198;
    const struct {
        std::size_t index;
        glm::vec2 expected;
    } cases[] = {
        {0, {cx - rx, cy}},           {8, {cx, cy + ry}},           {16, {cx + rx, cy}},
        {68, {cx - 0.88f * rx, cy - 0.72f * ry}}, {74, {cx + 0.88f * rx, cy - 0.72f * ry}}, {71, {cx, cy - 0.78f * ry}},
        {70, {cx - 0.44f * rx, cy - 0.5814359f * ry}}, {72, {cx + 0.44f * rx, cy - 0.5814359f * ry}},
        // Default eye loops around (cx -/+ 0.38 rx, cy - 0.08 ry), 0.13 rx wide.
        {36, {cx - 0.38f * rx - 0.13f * rx, cy - 0.08f * ry}}, {45, {cx + 0.38f * rx + 0.13f * rx, cy - 0.08f * ry}},
        // Mouth without lips: extents of 0.4 rx by 0.08 ry, at least 8 by 4.
        {48, {cx + 0.55f * 0.4f * rx, cy + 0.42f * ry}}, {62, {cx, cy + 0.42f * ry - 0.35f * 0.55f * 15.84f}},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(landmarks->points[c.index].x, c.expected.x, 1e-2f) << c.index;
        EXPECT_NEAR(landmarks->points[c.index].y, c.expected.y, 1e-2f) << c.index;
    }
    // The eye groups ring the eyes.
    EXPECT_NEAR(landmarks->points[75].x, cx - 0.38f * rx + 0.035f * rx, 1e-2f);
}

TEST(VisionFaceLandmarker, MeasuredOutlinesAreUsed) {
    auto h = makeHarness({fullFace()});
    // The box spans x 300..700 and y 300..800 in a 1000 x 1000 frame.
    const auto landmarks = h.detect(1000, 1000);
    ASSERT_TRUE(landmarks);
    // Box (300, 300) to (700, 800) in pixels: contour point (0, 0.7) -> (300, 800 - 350).
    EXPECT_NEAR(landmarks->points[0].x, 300, 1e-2f);
    EXPECT_NEAR(landmarks->points[0].y, 450, 1e-2f);
    // 17 jaw entries over 7 contour points: entry 8 takes point round(0.5 * 6) = 3, the chin.
    EXPECT_NEAR(landmarks->points[8].x, 500, 1e-2f);
    EXPECT_NEAR(landmarks->points[8].y, 800, 1e-2f);
    // Eye corners: the image-left eye's leftmost point is (0.2, 0.65) -> (380, 475).
    EXPECT_NEAR(landmarks->points[36].x, 380, 1e-2f);
    EXPECT_NEAR(landmarks->points[36].y, 475, 1e-2f);
    EXPECT_NEAR(landmarks->points[45].x, 620, 1e-2f);
}

TEST(VisionFaceLandmarker, MirroredOutputFlipsEveryX) {
    // A contour point at the frame's left edge lands on its last column.
    auto h = makeHarness({contourOnlyFace({0, 0.25, 0.5, 0.5}, {{0, 0.5f}, {0.3f, 0}, {0.6f, 0}, {1, 0.5f}})}, true);
    const auto landmarks = h.detect(1280, 720);
    ASSERT_TRUE(landmarks);
    EXPECT_NEAR(landmarks->points[0].x, 1279, 1e-3f);
    // The face centre is mirrored too: midX 0.25 -> 1279 - 320.
    EXPECT_NEAR(landmarks->points[71].x, 959, 1e-3f);
    // Eye loops are sorted by x after mirroring: 36-41 stay image-left.
    EXPECT_LT(eyeCentre(*landmarks, 36).x, eyeCentre(*landmarks, 42).x);
}

TEST(VisionFaceLandmarker, EyeCalibrationMovesTheEyesOntoTheCalibratedPair) {
    auto plain = makeHarness({fullFace()});
    // The same observation with fitted calibration, so any difference from plain comes from the
    // calibration alone.
    auto calibrated = makeHarness({fullFace()}, false, EyeCalibration::fitted);
    const auto before = plain.detect(1000, 1000);
    const auto after = calibrated.detect(1000, 1000);
    ASSERT_TRUE(before && after);
    // The calibration must change the result; otherwise the checks below could pass with it
    // ignored.
    EXPECT_NE(before, after);
    // The eye contours' centres land on the calibrated pair of the measured loops' means, (409, 475)
    // and (591, 475) in pixels.
    const auto target = EyeCalibration::fitted.apply({409, 475}, {591, 475});
    EXPECT_NEAR(eyeCentre(*after, 36).x, target.left.x, 1e-2f);
    EXPECT_NEAR(eyeCentre(*after, 36).y, target.left.y, 1e-2f);
    EXPECT_NEAR(eyeCentre(*after, 42).x, target.right.x, 1e-2f);
    EXPECT_NEAR(eyeCentre(*after, 42).y, target.right.y, 1e-2f);
}

TEST(VisionFaceLandmarker, NoFaceOrAFailedRequest) {
    auto h = makeHarness({});
    EXPECT_EQ(h.detect(640, 480), std::nullopt);
    // Setting fails makes the fake throw from the request, and the landmarker lets that error
    // through.
    h.handler->fails = true;
    EXPECT_THROW(h.detect(640, 480), std::runtime_error);
    // A null frame is rejected with invalid_argument before any request is made.
    EXPECT_THROW(h.landmarker.detectLandmarks(nullptr, video::MediaTime::invalid()), std::invalid_argument);
}
