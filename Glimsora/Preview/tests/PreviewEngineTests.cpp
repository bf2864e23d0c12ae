#include "Glimsora/Preview/PreviewEngine.hpp"
#include "Glimsora/Preview/PreviewModelLocations.hpp"
#include "Glimsora/Preview/tests/PreviewTestSupport.hpp"
#include "Platform/Capture/CaptureError.hpp"
#include "Platform/Capture/SyntheticCameras.hpp"

#include <gtest/gtest.h>

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <regex>
#include <thread>

using namespace glimsora;
using namespace preview_test;
using namespace std::chrono_literals;

namespace {

// What the engine reported to its telemetry.
class RecordingTelemetry final : public PreviewTelemetryRecording {
public:
    struct Frame {
        FilterSettings filter;
        std::optional<std::string> cameraID;
        PreviewTelemetryOutput kind;
        std::optional<float> perspectiveStrength;
    };

    void startSession() override { ++sessionsStarted; }
    void endSession() override { ++sessionsEnded; }
    void recordProcessedFrame(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                              PreviewTelemetryOutput kind, std::optional<float> perspectiveStrength) override {
        std::lock_guard lock(mutex);
        frames.push_back({filter, cameraID, kind, perspectiveStrength});
    }
    void recordPreviewOff(const FilterSettings& filter, const std::optional<std::string>& cameraID,
                          std::optional<float> perspectiveStrength) override {
        std::lock_guard lock(mutex);
        previewOffs.push_back({filter, cameraID, PreviewTelemetryOutput::retouched, perspectiveStrength});
    }
    std::vector<Frame> framesSoFar() {
        std::lock_guard lock(mutex);
        return frames;
    }

    std::atomic<int> sessionsStarted = 0;
    std::atomic<int> sessionsEnded = 0;
    std::mutex mutex;
    std::vector<Frame> frames;
    std::vector<Frame> previewOffs;
};

// A camera that the test stops behind the engine's back, as a camera taken by another program.
// Its frames reach the engine through it, so that the test knows when the last one came.
class StoppableCamera final : public PreviewCamera {
public:
    StoppableCamera(const std::string& cameraID, std::weak_ptr<pallavorn::CameraCaptureDelegate> engine)
        : relay_(std::make_shared<Relay>(std::move(engine))), camera_(makeCapturePreviewCamera(cameraID, relay_)) {}
    void start() override { camera_->start(); }
    void stop() override { camera_->stop(); }
    void stopDelivering() { camera_->stop(); }
    std::chrono::steady_clock::time_point lastDeliveryAt() const { return relay_->lastDeliveryAt; }

private:
    struct Relay final : pallavorn::CameraCaptureDelegate {
        explicit Relay(std::weak_ptr<pallavorn::CameraCaptureDelegate> engine) : engine(std::move(engine)) {}
        void cameraCapture(pallavorn::CameraCapture& capture, const video::PixelBufferRef& frame,
                           video::MediaTime timestamp) override {
            lastDeliveryAt = std::chrono::steady_clock::now();
            if (auto target = engine.lock()) {
                target->cameraCapture(capture, frame, timestamp);
            }
        }
        void cameraCapture(pallavorn::CameraCapture& capture, std::exception_ptr failure) override {
            if (auto target = engine.lock()) {
                target->cameraCapture(capture, failure);
            }
        }
        void cameraCapture(pallavorn::CameraCapture& capture,
                           const pallavorn::CameraSourceDiagnostics& diagnostics) override {
            if (auto target = engine.lock()) {
                target->cameraCapture(capture, diagnostics);
            }
        }

        std::weak_ptr<pallavorn::CameraCaptureDelegate> engine;
        std::atomic<std::chrono::steady_clock::time_point> lastDeliveryAt{};
    };

    std::shared_ptr<Relay> relay_;
    std::shared_ptr<PreviewCamera> camera_;
};

// A camera that never delivers, or fails as soon as it starts.
class ScriptedCamera final : public PreviewCamera {
public:
    ScriptedCamera(std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate, std::exception_ptr failure)
        : delegate_(std::move(delegate)), failure_(std::move(failure)) {}
    void start() override {
        if (auto delegate = delegate_.lock(); delegate && failure_) {
            auto capture = pallavorn::CameraCapture::create(std::nullopt, 1280, 720, 30, true);
            delegate->cameraCapture(*capture, failure_);
        }
    }
    void stop() override {}

private:
    std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate_;
    std::exception_ptr failure_;
};

// One closed door that a thread waits at until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex_);
        arrived_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool arrived_ = false;
    bool open_ = false;
};

constexpr const char* photoCamera = "synthetic-0-photo";

class PreviewEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApplication();
        useCamera(1280, 720, 30);
        dependencies_ = PreviewEngineDependencies::standard();
        dependencies_.telemetry = telemetry_;
        dependencies_.makeCamera = [this](const std::string& cameraID,
                                          std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
            std::lock_guard lock(camerasMutex_);
            openedCameraIDs_.push_back(cameraID);
            auto camera = std::make_shared<StoppableCamera>(cameraID, std::move(delegate));
            cameras_.push_back(camera);
            return camera;
        };
    }
    void TearDown() override {
        engine_.reset();
        unsetenv(capture::syntheticCamerasVariable);
    }

    static void useCamera(int width, int height, int fps) {
        const std::string entry = "photo:" + std::to_string(width) + "x" + std::to_string(height) + "@" +
                                  std::to_string(fps) + ":" + graphics::graceHopperPhotoPath.string();
        setenv(capture::syntheticCamerasVariable, entry.c_str(), 1);
    }

    // Makes the engine and records every status it publishes, checking the thread.
    PreviewEngine& engine() {
        if (!engine_) {
            engine_ = std::make_unique<PreviewEngine>(dependencies_);
            QObject::connect(engine_.get(), &PreviewEngine::statusChanged, [this] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                statuses_.push_back(engine_->status());
            });
            QObject::connect(engine_.get(), &PreviewEngine::frameChanged, [this] {
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                frames_.push_back(engine_->frame().has_value());
            });
        }
        return *engine_;
    }
    bool waitForState(PreviewStatusState state, std::chrono::milliseconds timeout = 60s) {
        return waitFor([&] { return engine().status().state == state; }, timeout);
    }
    std::vector<PreviewStatusState> states() const {
        std::vector<PreviewStatusState> result;
        for (const auto& status : statuses_) {
            result.push_back(status.state);
        }
        return result;
    }
    std::vector<std::string> openedCameraIDs() {
        std::lock_guard lock(camerasMutex_);
        return openedCameraIDs_;
    }

    std::shared_ptr<RecordingTelemetry> telemetry_ = std::make_shared<RecordingTelemetry>();
    PreviewEngineDependencies dependencies_;
    std::unique_ptr<PreviewEngine> engine_;
    std::vector<PreviewStatus> statuses_;
    std::vector<bool> frames_;
    std::mutex camerasMutex_;
    std::vector<std::string> openedCameraIDs_;
    std::vector<std::shared_ptr<StoppableCamera>> cameras_;
};

class PreviewEngineCameraSizeTest : public PreviewEngineTest,
                                    public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(PreviewEngineCameraSizeTest, ShowsTheCameraRetouchedAndMirroredBesideTheRawImage) {
    useCamera(GetParam().first, GetParam().second, 30);
    EXPECT_EQ(engine().status(), (PreviewStatus{PreviewStatusState::idle, "Preview ready", false}));
    engine().updatePerspectiveStrength(1.7f);
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    ASSERT_TRUE(waitFor([&] { return telemetry_->framesSoFar().size() >= 3; }));

    ASSERT_TRUE(engine().frame());
    const PreviewFrame frame = *engine().frame();
    EXPECT_EQ(frame.processed.width(), 1280);
    EXPECT_EQ(frame.raw.height(), 720);
    EXPECT_LT(meanDifference(frame.processed, frame.raw, true), meanDifference(frame.processed, frame.raw, false) / 3);
    EXPECT_EQ(states(), (std::vector{PreviewStatusState::starting, PreviewStatusState::running}));
    EXPECT_EQ(statuses_.back(), (PreviewStatus{PreviewStatusState::running, "Preview running", false}));
    EXPECT_EQ(frames_.front(), false); // the start clears the last run's frame

    const auto reported = telemetry_->framesSoFar();
    EXPECT_EQ(reported.back().kind, PreviewTelemetryOutput::retouched);
    EXPECT_EQ(reported.back().cameraID, photoCamera);
    EXPECT_EQ(reported.back().perspectiveStrength, 1.0f);
    EXPECT_EQ(telemetry_->sessionsStarted, 1);

    engine().stop("Preview paused");
    ASSERT_TRUE(waitForState(PreviewStatusState::idle));
    EXPECT_EQ(engine().status().message, "Preview paused");
    EXPECT_FALSE(engine().frame());
    // Frames still in processing when the preview stopped show nothing afterwards.
    runEventsFor(1s);
    EXPECT_EQ(engine().status().state, PreviewStatusState::idle);
    EXPECT_FALSE(engine().frame());
}

INSTANTIATE_TEST_SUITE_P(CameraSizes, PreviewEngineCameraSizeTest,
                         ::testing::Values(std::pair{1280, 720}, std::pair{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST_F(PreviewEngineTest, ACameraThatStopsDeliveringStallsAndClearsTheFrame) {
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    cameras_.back()->stopDelivering();
    // A frame still in processing at the stall may show once more; the watchdog's next look
    // stalls again and clears it.
    ASSERT_TRUE(waitFor([&] { return engine().status().state == PreviewStatusState::stalled && !engine().frame(); }))
        << engine().status().message;
    // Stalled only once two seconds passed without a frame.
    EXPECT_GE(std::chrono::steady_clock::now() - cameras_.back()->lastDeliveryAt(), 2s);
    EXPECT_EQ(engine().status().message, "Another app may be using your camera.");
}

TEST_F(PreviewEngineTest, ACameraThatNeverDeliversStallsAfterFourSeconds) {
    dependencies_.makeCamera = [](const std::string&, std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
        return std::make_shared<ScriptedCamera>(std::move(delegate), nullptr);
    };
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return !statuses_.empty(); }));
    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForState(PreviewStatusState::stalled));
    // The models load before the watchdog starts, so at least its four seconds have passed.
    EXPECT_GT(std::chrono::steady_clock::now() - startedAt, 3900ms);
    EXPECT_EQ(states(), (std::vector{PreviewStatusState::starting, PreviewStatusState::stalled}));
}

TEST_F(PreviewEngineTest, OfTwoQuickStartsOnlyTheSecondOpensItsCamera) {
    useCamera(1280, 720, 30);
    setenv(capture::syntheticCamerasVariable,
           ("photo:1280x720@30:" + graphics::graceHopperPhotoPath.string() + ";pattern:1280x720@30").c_str(), 1);
    engine().start(photoCamera, FilterSettings());
    engine().start("synthetic-1-pattern", FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    runEventsFor(500ms);
    EXPECT_EQ(openedCameraIDs(), std::vector<std::string>{"synthetic-1-pattern"});
    EXPECT_EQ(telemetry_->framesSoFar().back().cameraID, "synthetic-1-pattern");
    EXPECT_EQ(telemetry_->framesSoFar().back().kind, PreviewTelemetryOutput::passthroughNoFace);
}

TEST_F(PreviewEngineTest, AStopWhileTheStartTaskBuildsInstallsNothing) {
    auto gate = std::make_shared<Gate>();
    dependencies_.modelFolders = [gate] {
        gate->wait();
        return previewModelFolders();
    };
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return gate->arrived(); }));
    engine().stop("Preview stopped");
    gate->open();
    // A later start runs after the first task on the same queue: once it has opened its camera,
    // the first task has long finished.
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return !openedCameraIDs().empty(); }));
    EXPECT_EQ(openedCameraIDs().size(), 1u);
    const std::vector expected{PreviewStatusState::starting, PreviewStatusState::idle, PreviewStatusState::starting};
    ASSERT_TRUE(waitFor([&] { return statuses_.size() >= expected.size(); }));
    const auto published = states();
    EXPECT_EQ(std::vector(published.begin(), published.begin() + 3), expected);
}

TEST_F(PreviewEngineTest, LettingTheEngineGoWaitsForItsStartTask) {
    auto gate = std::make_shared<Gate>();
    auto passedGate = std::make_shared<std::atomic<bool>>(false);
    dependencies_.modelFolders = [gate, passedGate] {
        gate->wait();
        *passedGate = true;
        return previewModelFolders();
    };
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return gate->arrived(); }));

    std::thread opener([gate] {
        std::this_thread::sleep_for(300ms);
        gate->open();
    });
    // A task left running would load models on while the process ends and tears their tables down.
    engine_.reset();
    const bool taskDone = *passedGate;
    opener.join();
    EXPECT_TRUE(taskDone) << "the engine was let go while its start task still ran";
}

TEST_F(PreviewEngineTest, WithoutACameraIdTheRunningPreviewKeepsRunning) {
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    engine().start(std::string(), FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::idle));
    EXPECT_EQ(engine().status().message, "Select a camera to start preview.");
    // The next processed frame says it runs again; the camera was opened once.
    ASSERT_TRUE(waitForState(PreviewStatusState::running));
    EXPECT_EQ(openedCameraIDs().size(), 1u);
}

struct RefusalCase {
    const char* name;
    std::optional<capture::AuthorizationStatus> authorization; // none: the camera itself refuses
};

class PreviewEngineRefusalTest : public PreviewEngineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PreviewEngineRefusalTest, ACameraTheUserMayNotOpenAsksForPermission) {
    const RefusalCase c = GetParam();
    if (c.authorization) {
        dependencies_.cameraAuthorization = [c] { return *c.authorization; };
    } else {
        dependencies_.makeCamera = [](const std::string&, std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
            return std::make_shared<ScriptedCamera>(
                std::move(delegate),
                std::make_exception_ptr(capture::CaptureError(capture::CaptureError::Code::accessDenied,
                                                              "open /dev/video0: Permission denied")));
        };
    }
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::error));
    EXPECT_EQ(engine().status(),
              (PreviewStatus{PreviewStatusState::error, "Camera permission is required for preview.", true}));
    EXPECT_FALSE(engine().frame());
}

INSTANTIATE_TEST_SUITE_P(Refusals, PreviewEngineRefusalTest,
                         ::testing::Values(RefusalCase{"denied", capture::AuthorizationStatus::denied},
                                           RefusalCase{"restricted", capture::AuthorizationStatus::restricted},
                                           RefusalCase{"cameraRefuses", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewEngineTest, MissingModelsShowTheSetUpError) {
    dependencies_.modelFolders = [] { return std::vector<std::filesystem::path>{"/nonexistent"}; };
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::error));
    EXPECT_EQ(engine().status().message,
              "TFLite model is not configured: Missing RetouchSkin_fp16.mlpackage or RetouchTeeth_fp16.mlpackage.");
    EXPECT_FALSE(engine().status().needsCameraPermission);
    EXPECT_TRUE(openedCameraIDs().empty());
}

// A camera faster than the processing: the frames that come while one is processed are dropped
// and counted in the performance line, and the preview still runs.
TEST_F(PreviewEngineTest, ASlowConsumerDropsFramesAndCountsThem) {
    useCamera(1920, 1080, 60);
    std::mutex linesMutex;
    std::vector<std::string> lines;
    foundation::Logger::setSink([&](const foundation::LogRecord& record) {
        if (record.category == "PreviewPerf") {
            std::lock_guard lock(linesMutex);
            lines.push_back(record.message);
        }
    });
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    const std::regex figures(R"(preview in ([0-9.]+)fps  out ([0-9.]+)fps  drop ([0-9.]+)/s \| .*)");
    double dropped = 0;
    double processed = 0;
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(linesMutex);
        for (const auto& line : lines) {
            std::smatch match;
            EXPECT_TRUE(std::regex_match(line, match, figures)) << line;
            if (match.size() == 4 && std::stod(match[2]) > 0 && std::stod(match[3]) > 0) {
                processed = std::stod(match[2]);
                dropped = std::stod(match[3]);
                return true;
            }
        }
        return false;
    }));
    engine().stop("Preview stopped");
    foundation::Logger::setSink({});
    EXPECT_GT(dropped, 0.0);
    EXPECT_GT(processed, 0.0);
}

TEST_F(PreviewEngineTest, SettingsAndThePreviewOffReachTelemetry) {
    FilterSettings off;
    off.enabled = false;
    engine().updateSettings(off); // without a run: only the filter reported
    engine().updatePerspectiveStrength(-0.2f);
    engine().recordPreviewOff(off, std::nullopt);
    ASSERT_EQ(telemetry_->previewOffs.size(), 1u);
    EXPECT_EQ(telemetry_->previewOffs[0].perspectiveStrength, 0.0f);
    EXPECT_FALSE(telemetry_->previewOffs[0].filter.enabled);

    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    engine().updateSettings(off);
    ASSERT_TRUE(waitFor([&] {
        const auto frames = telemetry_->framesSoFar();
        return !frames.empty() && frames.back().kind == PreviewTelemetryOutput::passthroughBypass;
    }));
    EXPECT_FALSE(telemetry_->framesSoFar().back().filter.enabled);
}

} // namespace
