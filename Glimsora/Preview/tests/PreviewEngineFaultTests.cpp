// The preview when its camera goes away, is missing from the start, or is replaced while frames
// of the old one are still on their way.
#include "Glimsora/Preview/tests/HandCamera.hpp"
#include "Glimsora/Preview/tests/PreviewEngineFixture.hpp"
#include "Platform/Capture/CaptureError.hpp"

#include <filesystem>

using namespace glimsora;
using namespace preview_test;
using namespace std::chrono_literals;

namespace {

// A photo camera whose photo the test takes away and puts back, as a webcam unplugged and
// plugged in again, optionally beside a pattern camera that is always there.
class PreviewEngineFaultTest : public PreviewEngineTest {
protected:
    // Makes a fresh temporary folder for each test. mkdtemp fills in the six X's in place, so the
    // pattern must be a writable char array, not a string literal.
    void SetUp() override {
        PreviewEngineTest::SetUp();
        char pattern[] = "/tmp/glimsora-preview-unplug-XXXXXX";
        folder_ = mkdtemp(pattern);
    }
    // The base TearDown resets the engine and clears the camera variable before the folder holding
    // the photo is deleted.
    void TearDown() override {
        PreviewEngineTest::TearDown();
        std::filesystem::remove_all(folder_);
    }

    // Points the synthetic photo camera at a file in the test folder that may not exist yet. With
    // besidePattern set, a pattern camera follows after a semicolon and stays available
    // throughout.
    void useUnpluggableCamera(bool besidePattern) {
        const std::string cameras = "photo:1280x720@30:" + photo().string() + (besidePattern ? ";pattern:1280x720@30" : "");
        setenv(capture::syntheticCamerasVariable, cameras.c_str(), 1);
    }
    std::filesystem::path photo() const { return folder_ / "face.jpg"; }
    // Copying the photo in stands for plugging the camera in. copy_file throws if the file already
    // exists, so plugIn must follow an unplug or come on a fresh folder.
    void plugIn() { std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo()); }
    void unplug() { std::filesystem::remove(photo()); }

    // The camera counts as missing only when the status flag is set and no frame is shown.
    bool waitForCameraMissing() {
        return waitFor([&] { return engine().status().cameraMissing && !engine().frame(); }, 20s);
    }
    // Searches every status published so far, not only the current one, so a brief stall is caught
    // even if it has already passed.
    bool stalledAtSomePoint() const {
        const auto published = states();
        return std::find(published.begin(), published.end(), PreviewStatusState::stalled) != published.end();
    }

    std::filesystem::path folder_;
};

// The expected status for a missing camera: an error that does not ask for camera permission and
// that marks the camera missing.
const PreviewStatus cameraMissing{PreviewStatusState::error, "No camera found.", false, true};

TEST_F(PreviewEngineFaultTest, ACameraUnpluggedWhileRunningIsMissingAndResumesWhenPluggedInAgain) {
    useUnpluggableCamera(false);
    plugIn();
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;

    // Deleting the photo while the preview runs must never be read as another app holding the
    // camera, so no stalled state may appear.
    unplug();
    ASSERT_TRUE(waitForCameraMissing()) << engine().status().message;
    EXPECT_EQ(engine().status(), cameraMissing);
    EXPECT_FALSE(stalledAtSomePoint()) << "an unplugged camera is not one in use by another app";

    // Plugging the camera back in must resume the chosen camera itself, leaving standInCamera
    // empty.
    plugIn();
    ASSERT_TRUE(waitFor([&] { return engine().status().state == PreviewStatusState::running && engine().frame(); }))
        << engine().status().message;
    EXPECT_FALSE(engine().standInCamera());
    EXPECT_FALSE(stalledAtSomePoint());
}

TEST_F(PreviewEngineFaultTest, NoCameraAtTheStartIsMissingAndResumesWhenOneIsPluggedIn) {
    useUnpluggableCamera(false);
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForCameraMissing()) << engine().status().message;
    EXPECT_EQ(engine().status(), cameraMissing);

    plugIn();
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
}

// When the photo is missing, the pattern camera beside it takes over as the second synthetic
// camera. Its image has no face, so its frames pass through without retouching.
TEST_F(PreviewEngineFaultTest, AnotherCameraStandsInForAMissingChoiceUntilTheChoiceIsBack) {
    useUnpluggableCamera(true);
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    ASSERT_TRUE(waitFor([&] { return engine().standInCamera().has_value(); }));
    EXPECT_EQ(*engine().standInCamera(), "Synthetic pattern camera 2");
    EXPECT_EQ(telemetry_->framesSoFar().back().kind, PreviewTelemetryOutput::passthroughNoFace);

    plugIn();
    // The chosen camera again: the face of its photo is retouched.
    ASSERT_TRUE(waitFor([&] {
        const auto frames = telemetry_->framesSoFar();
        return !engine().standInCamera() && !frames.empty() && frames.back().kind == PreviewTelemetryOutput::retouched &&
               engine().status().state == PreviewStatusState::running;
    })) << engine().status().message;
}

// HandCameras gives the engine cameras that deliver only when told, so the first run's camera can
// send a late frame and a failure after the second start.
TEST_F(PreviewEngineFaultTest, WhatTheLastRunsCameraSendsLateNeverShowsInTheNextRun) {
    HandCameras cameras;
    dependencies_.makeCamera = cameras.factory();
    const auto camera = [&](std::size_t index) { return cameras.at(index); };
    PublishedColours published(engine());

    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return camera(0) != nullptr; }));
    // Colours are given in BGRA order, so (0, 0, 255) is pure red, and PublishedColours records
    // 255 for it.
    camera(0)->deliver(solidFrame(0, 0, 255));
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;

    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return camera(1) != nullptr; }));
    // The first run's camera still had a red frame and a failure on their way.
    camera(0)->deliver(solidFrame(0, 0, 255));
    camera(0)->fail(std::make_exception_ptr(
        capture::CaptureError(capture::CaptureError::Code::deviceFailure, "The camera failed (VIDIOC_DQBUF: EIO).")));
    // This frame is blue, with red 0, so published reds of {255, 0} mean the first run's frame
    // followed by the second's, with the late red frame never shown.
    camera(1)->deliver(solidFrame(255, 0, 0));
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    ASSERT_TRUE(engine().frame());
    EXPECT_EQ(published.reds(), (std::vector<int>{255, 0})) << "the second run showed the first run's frame";
    const auto publishedStates = states();
    // The old camera's late failure must not appear as an error in any published status.
    EXPECT_EQ(std::count(publishedStates.begin(), publishedStates.end(), PreviewStatusState::error), 0);
}

} // namespace
