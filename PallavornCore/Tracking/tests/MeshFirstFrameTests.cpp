#include "PallavornCore/Retouch/tests/GraceHopperLandmarks.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/MeshLandmarkMapping.hpp"
#include "PallavornCore/Tracking/tests/BundledModels.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <algorithm>

using namespace pallavorn;
using namespace tracking_test;

namespace {

constexpr auto computeUnits = ml::MLComputeUnits::cpuAndNeuralEngine;

struct Scene {
    video::PixelBufferRef frame;
    std::vector<glm::vec2> landmarks; // the photo's hand-placed landmarks, moved into the frame
};

// The test portrait scaled to fit a W x H frame and centred on grey, as a camera of that shape
// would show a face.
Scene portraitIn(int width, int height) {
    const graphics::Image photo = graphics::readJPEG(graphics::graceHopperPhotoPath);
    const float scale = std::min(float(width) / float(photo.width), float(height) / float(photo.height));
    const glm::vec2 offset((float(width) - float(photo.width) * scale) / 2, (float(height) - float(photo.height) * scale) / 2);
    graphics::Image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 128)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int sx = int((float(x) - offset.x) / scale);
            const int sy = int((float(y) - offset.y) / scale);
            if (sx >= 0 && sx < photo.width && sy >= 0 && sy < photo.height) {
                std::copy_n(photo.pixel(sx, sy), 4, image.pixel(x, y));
            }
        }
    }
    std::vector<glm::vec2> landmarks = graceHopperLandmarks();
    for (auto& point : landmarks) {
        point = point * scale + offset;
    }
    return {graphics::makeBGRAPixelBuffer(image), landmarks};
}

// Mean distance of the 68 face points from where they belong, in frame pixels.
float meanError(const FaceMesh& mesh, const std::vector<glm::vec2>& expected) {
    const FaceLandmarks landmarks = MeshLandmarkMapping::makeFaceLandmarks(mesh);
    float sum = 0;
    for (std::size_t i = 0; i < 68; ++i) {
        sum += glm::distance(landmarks.points[i], expected[i]);
    }
    return sum / 68;
}

} // namespace

// The detector sees the frame stretched to a square, so its box is widened along the longer side
// of the frame; the first region must not be sized from that side, or the first mesh is made on a
// crop far larger than the face and lands worse than the tracked ones.
TEST(MeshFaceLandmarker, TheFirstMeshOnAWideOrTallFrameIsAsGoodAsTheTrackedOnes) {
    auto detector =
        std::make_shared<BlazeFaceDetector>(requiredModelPackage("BlazeFaceDetector_ane_fp16"), computeUnits, 0.5f);
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{720, 1280}}) {
        const Scene scene = portraitIn(width, height);
        MeshFaceLandmarker landmarker(meshModelPackage(), detector, computeUnits, 0.5f);
        std::vector<float> errors;
        for (int frame = 0; frame < 3; ++frame) {
            const auto mesh = landmarker.detectMesh(scene.frame, video::MediaTime::invalid());
            ASSERT_TRUE(mesh) << width << "x" << height << " frame " << frame;
            errors.push_back(meanError(*mesh, scene.landmarks));
        }
        const float tracked = std::max(errors[1], errors[2]);
        EXPECT_LE(errors[0], tracked * 1.15f + 0.5f)
            << width << "x" << height << ": first " << errors[0] << ", tracked " << errors[1] << " and " << errors[2];
    }
}
