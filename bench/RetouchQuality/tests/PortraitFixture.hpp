/*
 * Builds the shared scene of the quality checks once per test process: the test portrait decoded
 * from JPEG, and the face mesh that a mesh landmarker fed by a BlazeFace detector finds in it.
 * Every call returns the same const scene, so a test that changes the frame or mesh works on its
 * own copy.
 */
#pragma once

#include "PallavornCore/Tracking/BlazeFaceDetector.hpp"
#include "PallavornCore/Tracking/MeshFaceLandmarker.hpp"
#include "PallavornCore/Tracking/tests/BundledModels.hpp"
#include "Platform/Graphics/Image.hpp"
#include "Platform/Graphics/JPEGDecoder.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <memory>
#include <stdexcept>

// The small scene of the quality checks: the test portrait as the frame, and the face mesh that
// the bundled models find in it.
namespace quality_test {

struct Portrait {
    graphics::Image frame;
    pallavorn::FaceMesh mesh;
};

inline const Portrait& portrait() {
    // A function-local static set by an immediately invoked lambda: the models run on the first
    // call only, and if that call throws, the scene stays unbuilt and the next call tries again.
    static const Portrait scene = [] {
        using namespace pallavorn;
        auto frame = graphics::readJPEG(graphics::graceHopperPhotoPath);
        auto detector = std::make_shared<BlazeFaceDetector>(tracking_test::requiredModelPackage("BlazeFaceDetector_ane_fp16"),
                                                            ml::MLComputeUnits::cpuAndNeuralEngine, 0.5f);
        MeshFaceLandmarker landmarker(tracking_test::meshModelPackage(), detector, ml::MLComputeUnits::cpuAndNeuralEngine,
                                      0.5f);
        const auto mesh = landmarker.detectMesh(graphics::makeBGRAPixelBuffer(frame), video::MediaTime::invalid());
        // A portrait with no detected face throws rather than hand the tests an empty mesh.
        if (!mesh) {
            throw std::runtime_error("no face found in the test portrait");
        }
        return Portrait{std::move(frame), *mesh};
    }();
    return scene;
}

} // namespace quality_test
