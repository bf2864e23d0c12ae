#include "PallavornCore/Capture/CameraCapture.hpp"
#include "PallavornCore/Retouch/RetouchError.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/DeviceDiscovery.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"
#include "Platform/Graphics/TestImages.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace pallavorn;
using namespace std::chrono_literals;

namespace {

// Records what a capture reports.
class Recorder : public CameraCaptureDelegate {
public:
    void cameraCapture(CameraCapture&, const video::PixelBufferRef& frame, video::MediaTime timestamp) override {
        std::lock_guard lock(mutex_);
        frameSizes_.emplace_back(frame->width(), frame->height());
        EXPECT_EQ(frame->pixelFormat(), video::kPixelFormat32BGRA);
        EXPECT_TRUE(timestamp.isValid());
        changed_.notify_all();
    }

    void cameraCapture(CameraCapture&, std::exception_ptr error) override {
        std::lock_guard lock(mutex_);
        failures_.push_back(error);
        changed_.notify_all();
    }

    void cameraCapture(CameraCapture& capture, const CameraSourceDiagnostics& diagnostics) override {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(capture.sourceDiagnostics(), diagnostics);
        diagnostics_.push_back(diagnostics);
    }

    // Up to a minute, time enough on a loaded machine.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 60s, condition);
    }
    bool waitForFrames(std::size_t count) {
        return waitFor([&] { return frameSizes_.size() >= count; });
    }
    bool waitForFailure() {
        return waitFor([&] { return !failures_.empty(); });
    }
    // Waits until no frame has come for `quiet`; false when frames still flow after 10 s.
    bool waitForQuiet(std::chrono::milliseconds quiet) {
        std::unique_lock lock(mutex_);
        const auto giveUp = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < giveUp) {
            const std::size_t count = frameSizes_.size();
            if (!changed_.wait_for(lock, quiet, [&] { return frameSizes_.size() > count; })) {
                return true;
            }
        }
        return false;
    }

    std::size_t frameCount() {
        std::lock_guard lock(mutex_);
        return frameSizes_.size();
    }
    std::pair<int, int> lastFrameSize() {
        std::lock_guard lock(mutex_);
        return frameSizes_.back();
    }
    std::vector<CameraSourceDiagnostics> diagnostics() {
        std::lock_guard lock(mutex_);
        return diagnostics_;
    }
    std::vector<std::exception_ptr> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, int>> frameSizes_;
    std::vector<std::exception_ptr> failures_;
    std::vector<CameraSourceDiagnostics> diagnostics_;
};

// Captures from the synthetic cameras: a 640x480 pattern at up to 30 frames a second, a 1280x720
// one at up to 15, and a photo camera whose photo is no JPEG, so that it cannot be opened.
class CameraCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string cameras = "pattern:640x480@30;pattern:1280x720@15;photo:320x240@30:" + notAPhoto_.string();
        setenv(capture::syntheticCamerasVariable, cameras.c_str(), 1);
    }
    void TearDown() override {
        if (capture_) {
            capture_->stop();
        }
        unsetenv(capture::syntheticCamerasVariable);
    }

    // Any file that is not a JPEG: this test program itself.
    const std::filesystem::path notAPhoto_ = std::filesystem::read_symlink("/proc/self/exe");

    std::shared_ptr<CameraCapture> start(std::optional<std::string> cameraID) {
        capture_ = CameraCapture::create(std::move(cameraID), 1280, 720, 30, true);
        capture_->setDelegate(recorder_);
        capture_->start();
        return capture_;
    }

    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    std::shared_ptr<CameraCapture> capture_;
};

template <typename Error>
Error failureAs(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
    throw std::logic_error("not the expected error");
}

} // namespace

TEST_F(CameraCaptureTest, DeliversTheChosenCameraAndPublishesDiagnosticsOnce) {
    start("synthetic-0-pattern");
    ASSERT_TRUE(recorder_->waitForFrames(5));
    EXPECT_EQ(recorder_->lastFrameSize(), std::make_pair(640, 480));
    EXPECT_TRUE(recorder_->failures().empty());

    // Identical frames do not publish again.
    const auto diagnostics = recorder_->diagnostics();
    ASSERT_EQ(diagnostics.size(), 1u);
    const CameraSourceDiagnostics& d = diagnostics.front();
    EXPECT_EQ(d.deviceName, "Synthetic pattern camera 1");
    EXPECT_EQ(d.deviceUniqueID, "synthetic-0-pattern");
    EXPECT_EQ(d.devicePosition, "unspecified");
    EXPECT_EQ(d.pixelFormat, video::kPixelFormat32BGRA);
    EXPECT_EQ(d.frameWidth, 640);
    EXPECT_EQ(d.frameHeight, 480);
    EXPECT_EQ(d.requestedWidth, 1280);
    EXPECT_EQ(d.requestedHeight, 720);
    EXPECT_EQ(d.requestedFPS, 30);
    EXPECT_EQ(d.activeFormatWidth, 640);
    EXPECT_EQ(d.activeFormatHeight, 480);
    EXPECT_DOUBLE_EQ(d.activeFPS, 30);
    EXPECT_FALSE(d.connectionMirrored);
    EXPECT_EQ(d.displayMirroring, "render-only");
}

TEST_F(CameraCaptureTest, RunsTheOtherCameraAtItsBestRate) {
    start("synthetic-1-pattern");
    ASSERT_TRUE(recorder_->waitForFrames(2));
    EXPECT_EQ(recorder_->lastFrameSize(), std::make_pair(1280, 720));
    ASSERT_FALSE(recorder_->diagnostics().empty());
    EXPECT_DOUBLE_EQ(recorder_->diagnostics().front().activeFPS, 15);
}

TEST_F(CameraCaptureTest, AnUnknownIdentifierFallsBackWithoutAnError) {
    const capture::DiscoverySession discovery(
        {capture::DeviceType::builtInWideAngleCamera, capture::DeviceType::external}, capture::DevicePosition::unspecified);
    start("unplugged-camera");
    ASSERT_TRUE(recorder_->waitForFrames(1));
    EXPECT_TRUE(recorder_->failures().empty());
    ASSERT_FALSE(recorder_->diagnostics().empty());
    EXPECT_EQ(recorder_->diagnostics().front().deviceUniqueID, discovery.devices().front()->uniqueID());
}

TEST_F(CameraCaptureTest, StopsAndStartsAgainWithTheSameConfiguration) {
    const auto capture = start("synthetic-0-pattern");
    capture->start(); // configures once; only starts the running session again
    ASSERT_TRUE(recorder_->waitForFrames(2));
    capture->stop();
    // The stop waits its turn on the capture queue behind the frames already handed over; once
    // they are through, nothing arrives.
    ASSERT_TRUE(recorder_->waitForQuiet(300ms));
    const std::size_t stoppedAt = recorder_->frameCount();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(recorder_->frameCount(), stoppedAt);

    capture->start();
    ASSERT_TRUE(recorder_->waitForFrames(stoppedAt + 2));
    EXPECT_TRUE(recorder_->failures().empty());
    EXPECT_EQ(recorder_->diagnostics().size(), 1u);
}

TEST_F(CameraCaptureTest, ACameraThatCannotBeOpenedReportsTheLayersErrorUnchanged) {
    start("synthetic-2-photo");
    ASSERT_TRUE(recorder_->waitForFailure());
    const auto error = failureAs<capture::CaptureError>(recorder_->failures().front());
    EXPECT_EQ(error.code(), capture::CaptureError::Code::deviceFailure);
    EXPECT_EQ(recorder_->frameCount(), 0u);
}

TEST_F(CameraCaptureTest, NoCameraAtAllIsReported) {
    unsetenv(capture::syntheticCamerasVariable);
    if (capture::defaultDevice() != nullptr) {
        GTEST_SKIP() << "this machine has a camera";
    }
    start(std::nullopt);
    ASSERT_TRUE(recorder_->waitForFailure());
    EXPECT_EQ(failureAs<RetouchError>(recorder_->failures().front()),
              RetouchError::modelNotConfigured("No camera device found."));
}

// Cameras that go away while they run.
class CameraCaptureFailureTest : public CameraCaptureTest {};

TEST_F(CameraCaptureFailureTest, ACameraUnpluggedWhileRunningIsReportedToTheDelegate) {
    char pattern[] = "/tmp/glimsora-unplug-XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const auto photo = folder / "face.jpg";
    std::filesystem::copy_file(graphics::graceHopperPhotoPath, photo);
    setenv(capture::syntheticCamerasVariable, ("photo:320x240@30:" + photo.string()).c_str(), 1);
    start("synthetic-0-photo");
    ASSERT_TRUE(recorder_->waitForFrames(3));

    std::filesystem::remove(photo);
    ASSERT_TRUE(recorder_->waitForFailure());
    EXPECT_EQ(failureAs<capture::CaptureError>(recorder_->failures().front()).code(),
              capture::CaptureError::Code::deviceNotFound);
    EXPECT_TRUE(recorder_->waitForQuiet(300ms));
    EXPECT_EQ(recorder_->failures().size(), 1u);
    std::filesystem::remove_all(folder);
}
