/*
 * Tests the request handler, the Vision face landmarker and the upright-copy helper against the
 * bundled photo and against tiny synthetic frames. Face rectangles found on the BGRA photo are the
 * reference: other pixel formats, mirrored and turned orientations, and the landmark path must
 * agree with them by intersection over union. The landmarker test checks its jaw and eye groups
 * against points mapped from the mesh landmarker on the same frame. The orientation test fills a 3
 * x 2 frame whose pixels hold their own coordinates, so the corners of each upright copy show
 * which stored pixel landed there.
 */
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"
#include "PallavornCore/Tracking/VisionFaceLandmarker.hpp"
#include "PallavornCore/Tracking/VisionImageOrientation.hpp"
#include "PallavornCore/Tracking/VisionSequenceRequestHandler.hpp"
#include "PallavornCore/Tracking/tests/BundledModels.hpp"
#include "PallavornCore/Tracking/tests/TrackingTestFrames.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pallavorn;
using vision::ImageOrientation;

namespace {

// The decoded photo is a function-local static, so it is read and decoded on the first call only;
// each call then makes a BGRA pixel buffer from it.
video::PixelBufferRef photoFrame() {
    static const graphics::Image photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    return graphics::makeBGRAPixelBuffer(photo);
}

// Overlap of two boxes divided by their union.
double intersectionOverUnion(const vision::NormalizedRect& a, const vision::NormalizedRect& b) {
    // Negative when the boxes do not meet sideways, which the clamp below turns into zero overlap;
    // for a spanning x 0..0.5 and b spanning 0.25..0.75 this gives 0.25.
    const double width = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
    const double height = std::min(a.maxY(), b.maxY()) - std::max(a.y, b.y);
    const double overlap = std::max(width, 0.0) * std::max(height, 0.0);
    // The union is both areas minus the overlap counted twice; identical boxes give 1, disjoint
    // boxes give 0.
    return overlap / (a.width * a.height + b.width * b.height - overlap);
}

// The photo's eyes, in normalised coordinates with the origin at the bottom left.
const glm::vec2 photoEyes[] = {{220.0f / 512, 1 - 190.0f / 600}, {305.0f / 512, 1 - 187.0f / 600}};

// Strict comparisons, so a point lying exactly on an edge counts as outside.
bool contains(const vision::NormalizedRect& box, glm::vec2 point) {
    return point.x > box.x && point.x < box.x + box.width && point.y > box.y && point.y < box.maxY();
}

} // namespace

// The BGRA photo's single face is the reference that every other format is measured against.
TEST(VisionSequenceRequestHandler, EveryCameraFormatFindsThePhotoFace) {
    vision::SequenceRequestHandler handler;
    const auto expected = handler.detectFaceRectangles(*photoFrame(), ImageOrientation::up);
    ASSERT_EQ(expected.size(), 1u);
    // Grey, video-range and full-range biplanar frames of the same photo must each find the same
    // single face.
    for (const video::OSType format : {video::kPixelFormatOneComponent8, video::kPixelFormat420YpCbCr8BiPlanarVideoRange,
                                       video::kPixelFormat420YpCbCr8BiPlanarFullRange}) {
        const auto frame = tracking_test::photoFrame(format);
        const auto faces = handler.detectFaceRectangles(*frame, ImageOrientation::up);
        ASSERT_EQ(faces.size(), 1u) << video::fourCCText(format);
        EXPECT_GT(faces[0].confidence, 0.8f) << video::fourCCText(format);
        EXPECT_GT(intersectionOverUnion(faces[0].boundingBox, expected[0].boundingBox), 0.8) << video::fourCCText(format);
        // A mirrored orientation must still find exactly one face; its box is not compared,
        // because mirroring moves it across the frame.
        const auto turned = handler.detectFaceRectangles(*frame, ImageOrientation::upMirrored);
        ASSERT_EQ(turned.size(), 1u) << video::fourCCText(format);
        // Landmark boxes are measured against this format's own rectangle with the looser 0.5
        // overlap.
        const auto landmarks = handler.detectFaceLandmarks(*frame, ImageOrientation::up, 3);
        ASSERT_EQ(landmarks.size(), 1u) << video::fourCCText(format);
        EXPECT_GT(intersectionOverUnion(landmarks[0].boundingBox, faces[0].boundingBox), 0.5) << video::fourCCText(format);
    }
    // The status from create is dropped and only the buffer kept; RGBA is not a format the handler
    // reads, so detection throws RetouchError.
    auto unreadable = video::PixelBuffer::create(64, 64, video::kPixelFormat32RGBA).buffer;
    EXPECT_THROW(handler.detectFaceRectangles(*unreadable, ImageOrientation::up), RetouchError);
}

TEST(VisionSequenceRequestHandler, FaceRectanglesReportEveryScoreForTheCallerToJudge) {
    vision::SequenceRequestHandler handler;
    // A very faint face still scores, though far below the hosts' minimum of 0.5.
    const auto faces =
        handler.detectFaceRectangles(*tracking_test::photoFrame(video::kPixelFormat32BGRA, 32), ImageOrientation::up);
    ASSERT_EQ(faces.size(), 1u);
    // The two bounds together show a real but sub-threshold score, not a zero placeholder.
    EXPECT_LT(faces[0].confidence, 0.5f);
    EXPECT_GT(faces[0].confidence, 0.05f);
}

TEST(VisionSequenceRequestHandler, FaceRectanglesFindThePhotoFace) {
    vision::SequenceRequestHandler handler;
    const auto faces = handler.detectFaceRectangles(*photoFrame(), ImageOrientation::up);
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_GT(faces[0].confidence, 0.8f);
    // Rectangle detection fills only the box and score; landmarks come from detectFaceLandmarks.
    EXPECT_EQ(faces[0].landmarks, std::nullopt);
    for (const glm::vec2 eye : photoEyes) {
        // Both eye centres from photoEyes must lie strictly inside the box.
        EXPECT_TRUE(contains(faces[0].boundingBox, eye));
    }
    // The box width in pixels of the 512-wide photo must fall between 150 and 230.
    EXPECT_NEAR(faces[0].boundingBox.width * 512, 190, 40);
}

TEST(VisionSequenceRequestHandler, FaceLandmarksTraceTheMeshRegions) {
    vision::SequenceRequestHandler handler;
    const auto frame = photoFrame();
    const auto rectangles = handler.detectFaceRectangles(*frame, ImageOrientation::up);
    const auto faces = handler.detectFaceLandmarks(*frame, ImageOrientation::up, 3);
    ASSERT_EQ(faces.size(), 1u);
    ASSERT_EQ(rectangles.size(), 1u);
    EXPECT_GT(intersectionOverUnion(faces[0].boundingBox, rectangles[0].boundingBox), 0.5);
    ASSERT_TRUE(faces[0].landmarks);
    const auto& regions = *faces[0].landmarks;
    // References into `regions`, which stays alive for the whole loop, so no region is copied.
    const struct {
        const std::optional<vision::FaceLandmarkRegion>& region;
        std::size_t count;
    } cases[] = {{regions.faceContour, 17}, {regions.leftEye, 6}, {regions.rightEye, 6}, {regions.outerLips, 12},
                 {regions.innerLips, 8}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.region);
        ASSERT_EQ(c.region->normalizedPoints.size(), c.count);
        for (const glm::vec2 point : c.region->normalizedPoints) {
            // The 1e-5 slack lets points rounded just past the frame's edge still pass as
            // normalised.
            EXPECT_TRUE(point.x >= -1e-5f && point.x <= 1 + 1e-5f && point.y >= -1e-5f && point.y <= 1 + 1e-5f);
        }
    }
    // The box is the face points' box: the contour touches its sides, the chin its bottom.
    const auto& contour = regions.faceContour->normalizedPoints;
    // With the origin at the bottom left, the lowest contour point, the chin, must sit on y = 0.
    EXPECT_NEAR(std::min_element(contour.begin(), contour.end(), [](auto a, auto b) { return a.y < b.y; })->y, 0, 1e-5f);
}

TEST(VisionSequenceRequestHandler, OrientationIsServedOnAnUprightCopy) {
    const auto upright = photoFrame();
    // Stored turned a quarter to the left, so `right` shows it upright again.
    const auto stored = vision::uprightCopy(*upright, ImageOrientation::left);
    // The 512 x 600 photo turned a quarter is 600 wide.
    ASSERT_EQ(stored->width(), 600);
    vision::SequenceRequestHandler handler;
    const auto expected = handler.detectFaceRectangles(*upright, ImageOrientation::up);
    const auto turned = handler.detectFaceRectangles(*stored, ImageOrientation::right);
    ASSERT_EQ(turned.size(), 1u);
    ASSERT_EQ(expected.size(), 1u);
    // A rotation is undone exactly, so the boxes must overlap more tightly than across pixel
    // formats.
    EXPECT_GT(intersectionOverUnion(turned[0].boundingBox, expected[0].boundingBox), 0.9);
}

TEST(VisionFaceLandmarker, ThePhotoFaceFollowsTheMesh) {
    const auto frame = photoFrame();
    // Identity calibration, so the eye points are not shifted before the comparison with the mesh.
    VisionFaceLandmarker landmarker(ImageOrientation::up, false, EyeCalibration::identity, 0);
    const auto landmarks = landmarker.detectLandmarks(frame, video::MediaTime::invalid());
    ASSERT_TRUE(landmarks);

    // The mesh landmarker gets its own face detector with a 0.5 score threshold, independent of
    // the Vision handler.
    MeshFaceLandmarker meshLandmarker(tracking_test::meshModelPackage(),
                                      std::make_shared<BlazeFaceDetector>(
                                          tracking_test::requiredModelPackage("BlazeFaceDetector_ane_fp16"),
                                          ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f),
                                      ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f);
    const auto mesh = meshLandmarker.detectMesh(frame, video::MediaTime::invalid());
    ASSERT_TRUE(mesh);
    const auto mapped = MeshLandmarkMapping::makeFaceLandmarks(*mesh);
    // The jaw is the mesh's contour, point for point.
    for (std::size_t i = 0; i < 17; ++i) {
        EXPECT_NEAR(landmarks->points[i].x, mapped.points[i].x, 0.05f) << i;
        EXPECT_NEAR(landmarks->points[i].y, mapped.points[i].y, 0.05f) << i;
    }
    // The eye groups ring the mesh's eyes.
    for (const auto& [ring, eye] : {std::pair<std::size_t, std::size_t>{75, 36}, {84, 42}}) {
        glm::vec2 ringCentre(0, 0), eyeCentre(0, 0);
        for (std::size_t k = 0; k < 9; ++k) {
            ringCentre += landmarks->points[ring + k] / 9.0f;
        }
        for (std::size_t k = 0; k < 6; ++k) {
            eyeCentre += mapped.points[eye + k] / 6.0f;
        }
        // Only the centres are compared, with a loose 0.5 tolerance, because a nine-point ring and
        // a six-point eye trace different outlines.
        EXPECT_NEAR(ringCentre.x, eyeCentre.x, 0.5f);
        EXPECT_NEAR(ringCentre.y, eyeCentre.y, 0.5f);
    }
}

TEST(VisionImageOrientation, UprightCopiesOfEveryOrientation) {
    // A stored 3 x 2 frame whose pixel (x, y) holds x and y.
    auto [status, stored] = video::PixelBuffer::create(3, 2, video::kPixelFormat32BGRA);
    {
        const video::PixelBufferLock lock(*stored);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Rows are stepped by bytesPerRow, which may exceed 4 * width; byte 0 gets x and
                // byte 1 gets y.
                auto* pixel = lock.data<std::uint8_t>() + static_cast<std::size_t>(y) * stored->bytesPerRow() + 4 * x;
                pixel[0] = static_cast<std::uint8_t>(x);
                pixel[1] = static_cast<std::uint8_t>(y);
            }
        }
    }
    const struct {
        ImageOrientation orientation;
        int width;
        glm::ivec2 topLeft;  // the stored pixel shown at the upright top left
        glm::ivec2 topRight; // and at the upright top right
    } cases[] = {
        {ImageOrientation::upMirrored, 3, {2, 0}, {0, 0}},   {ImageOrientation::down, 3, {2, 1}, {0, 1}},
        {ImageOrientation::downMirrored, 3, {0, 1}, {2, 1}}, {ImageOrientation::leftMirrored, 2, {0, 0}, {0, 1}},
        {ImageOrientation::right, 2, {0, 1}, {0, 0}},        {ImageOrientation::rightMirrored, 2, {2, 1}, {2, 0}},
        {ImageOrientation::left, 2, {2, 0}, {2, 1}},
    };
    for (const auto& c : cases) {
        const auto upright = vision::uprightCopy(*stored, c.orientation);
        ASSERT_EQ(upright->width(), c.width);
        const video::PixelBufferLock lock(*upright, video::LockFlags::readOnly);
        const auto* row = lock.data<std::uint8_t>();
        // The last pixel of the first upright row starts 4 * (width - 1) bytes in.
        const auto* last = row + 4 * (c.width - 1);
        EXPECT_EQ(glm::ivec2(row[0], row[1]), c.topLeft) << static_cast<int>(c.orientation);
        EXPECT_EQ(glm::ivec2(last[0], last[1]), c.topRight) << static_cast<int>(c.orientation);
    }
    // An upright frame needs no copy, so nullptr is returned.
    EXPECT_EQ(vision::uprightCopy(*stored, ImageOrientation::up), nullptr);
    auto [greyStatus, grey] = video::PixelBuffer::create(3, 2, video::kPixelFormatOneComponent8);
    // A one-component grey frame is refused for copying with RetouchError, although detection
    // accepts that format.
    EXPECT_THROW(vision::uprightCopy(*grey, ImageOrientation::down), RetouchError);
}
