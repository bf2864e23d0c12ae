/*
 * End-to-end tests of the preview engine with synthetic cameras. They check that a started preview
 * shows the retouched, mirrored image beside the raw one and stops cleanly, that it stalls when
 * its camera goes quiet, and that of two quick starts only the latest is kept. They also cover
 * stops and engine teardown while the start task is held at a Gate. Further cases check permission
 * refusals, missing models, frame dropping under a fast camera, and what reaches telemetry. Each
 * test changes dependencies_ or the camera variable before its first engine() call, then waits on
 * published states.
 */
#include "Glimsora/Preview/tests/PreviewEngineFixture.hpp"
#include "Platform/Capture/CaptureError.hpp"

#include <regex>

using namespace glimsora;
using namespace preview_test;
using namespace std::chrono_literals;

namespace {

// The parameter is the camera's width and height.
class PreviewEngineCameraSizeTest : public PreviewEngineTest,
                                    public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(PreviewEngineCameraSizeTest, ShowsTheCameraRetouchedAndMirroredBesideTheRawImage) {
    // Replaces SetUp's camera before engine() builds the engine.
    useCamera(GetParam().first, GetParam().second, 30);
    EXPECT_EQ(engine().status(), (PreviewStatus{PreviewStatusState::idle, "Preview ready", false}));
    // Set before the start. Telemetry is later expected to report 1.0, so values above 1 are held
    // at 1.
    engine().updatePerspectiveStrength(1.7f);
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    // Waits for three processed frames, so the frame read next comes from a settled run.
    ASSERT_TRUE(waitFor([&] { return telemetry_->framesSoFar().size() >= 3; }));

    ASSERT_TRUE(engine().frame());
    const PreviewFrame frame = *engine().frame();
    // The output stays 1280 wide even for a 1920x1080 camera.
    EXPECT_EQ(frame.processed.width(), 1280);
    EXPECT_EQ(frame.raw.height(), 720);
    // The difference with the last argument true must be under a third of the difference with it
    // false; given the test's name, this is where the mirroring is checked.
    EXPECT_LT(meanDifference(frame.processed, frame.raw, true), meanDifference(frame.processed, frame.raw, false) / 3);
    // The watchdog looks once a second and calls a camera stalled that is silent for four seconds
    // after its start, as a camera starved by a loaded machine can be. A camera that delivers well
    // before that never stalls, and one that delivers after the watchdog has surely looked always
    // does; in between, it depends on where the watchdog's look fell.
    const auto firstFrameAfter = cameras_.back()->firstDeliveryAfter();
    ASSERT_TRUE(firstFrameAfter);
    const std::vector withoutStall{PreviewStatusState::starting, PreviewStatusState::running};
    const std::vector withStall{PreviewStatusState::starting, PreviewStatusState::stalled, PreviewStatusState::running};
    // Traced: a first frame at 3.2 s comes before the four seconds, so there is no stall. A first
    // frame at 6.5 s comes after four seconds and at least one further look, so there is exactly
    // one stall.
    if (*firstFrameAfter < 3500ms) {
        EXPECT_EQ(states(), withoutStall);
    } else if (*firstFrameAfter > 6s) {
        EXPECT_EQ(states(), withStall);
    } else {
        EXPECT_TRUE(states() == withoutStall || states() == withStall) << ::testing::PrintToString(states());
    }
    EXPECT_EQ(statuses_.back(), (PreviewStatus{PreviewStatusState::running, "Preview running", false}));
    EXPECT_EQ(frames_.front(), false); // the start clears the last run's frame

    const auto reported = telemetry_->framesSoFar();
    EXPECT_EQ(reported.back().kind, PreviewTelemetryOutput::retouched);
    EXPECT_EQ(reported.back().cameraID, photoCamera);
    // The strength of 1.7 is reported as 1.0.
    EXPECT_EQ(reported.back().perspectiveStrength, 1.0f);
    EXPECT_EQ(telemetry_->sessionsStarted, 1);

    // The argument becomes the message of the idle status.
    engine().stop("Preview paused");
    ASSERT_TRUE(waitForState(PreviewStatusState::idle));
    EXPECT_EQ(engine().status().message, "Preview paused");
    EXPECT_FALSE(engine().frame());
    // Frames still in processing when the preview stopped show nothing afterwards.
    runEventsFor(1s);
    EXPECT_EQ(engine().status().state, PreviewStatusState::idle);
    EXPECT_FALSE(engine().frame());
}

// Turns each pair into a test name such as 1920x1080.
INSTANTIATE_TEST_SUITE_P(CameraSizes, PreviewEngineCameraSizeTest,
                         ::testing::Values(std::pair{1280, 720}, std::pair{1920, 1080}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

TEST_F(PreviewEngineTest, ACameraThatStopsDeliveringStallsAndClearsTheFrame) {
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    // Stops the capture without the engine asking, as if another app had taken the camera.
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
    // A ScriptedCamera with no failure opens but never sends a frame.
    dependencies_.makeCamera = [](const std::string&, std::weak_ptr<pallavorn::CameraCaptureDelegate> delegate) {
        return std::make_shared<ScriptedCamera>(std::move(delegate), nullptr);
    };
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return !statuses_.empty(); }));
    // The clock starts at the first published status, so it leaves out engine construction but
    // includes model loading.
    const auto startedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitForState(PreviewStatusState::stalled));
    // The models load before the watchdog starts, so at least its four seconds have passed.
    EXPECT_GT(std::chrono::steady_clock::now() - startedAt, 3900ms);
    // Only starting and then stalled: without any frame, running never appears.
    EXPECT_EQ(states(), (std::vector{PreviewStatusState::starting, PreviewStatusState::stalled}));
}

TEST_F(PreviewEngineTest, OfTwoQuickStartsOnlyTheSecondOpensItsCamera) {
    useCamera(1280, 720, 30);
    // Two cameras: index 0 is the photo and index 1 the pattern, which matches the ID
    // synthetic-1-pattern.
    setenv(capture::syntheticCamerasVariable,
           ("photo:1280x720@30:" + graphics::graceHopperPhotoPath.string() + ";pattern:1280x720@30").c_str(), 1);
    engine().start(photoCamera, FilterSettings());
    engine().start("synthetic-1-pattern", FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    // Gives any camera the first start might still open time to show up before the IDs are
    // checked.
    runEventsFor(500ms);
    ASSERT_TRUE(waitFor([&] { return !telemetry_->framesSoFar().empty(); }));
    // Only the second start's camera was ever opened.
    EXPECT_EQ(openedCameraIDs(), std::vector<std::string>{"synthetic-1-pattern"});
    EXPECT_EQ(telemetry_->framesSoFar().back().cameraID, "synthetic-1-pattern");
    EXPECT_EQ(telemetry_->framesSoFar().back().kind, PreviewTelemetryOutput::passthroughNoFace);
}

TEST_F(PreviewEngineTest, AStopWhileTheStartTaskBuildsInstallsNothing) {
    auto gate = std::make_shared<Gate>();
    // modelFolders runs inside the start task, so the gate holds that task partway through its
    // build until it is opened.
    dependencies_.modelFolders = [gate] {
        gate->wait();
        return previewModelFolders();
    };
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return gate->arrived(); }));
    // The stop arrives while the task is held. Opening the gate lets the task finish, and it must
    // then install nothing.
    engine().stop("Preview stopped");
    gate->open();
    // A later start runs after the first task on the same queue: once it has opened its camera,
    // the first task has long finished.
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return !openedCameraIDs().empty(); }));
    // Exactly one camera, the second start's; the stopped task opened none.
    EXPECT_EQ(openedCameraIDs().size(), 1u);
    const std::vector expected{PreviewStatusState::starting, PreviewStatusState::idle, PreviewStatusState::starting};
    ASSERT_TRUE(waitFor([&] { return statuses_.size() >= expected.size(); }));
    const auto published = states();
    // The first three statuses are the held start, the stop and the new start. Any later statuses
    // depend on timing.
    EXPECT_EQ(std::vector(published.begin(), published.begin() + 3), expected);
}

TEST_F(PreviewEngineTest, LettingTheEngineGoWaitsForItsStartTask) {
    auto gate = std::make_shared<Gate>();
    // Shared, so the start task and the test both own the flag.
    auto passedGate = std::make_shared<std::atomic<bool>>(false);
    dependencies_.modelFolders = [gate, passedGate] {
        gate->wait();
        *passedGate = true;
        return previewModelFolders();
    };
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitFor([&] { return gate->arrived(); }));

    // Opens the gate from another thread after 300 ms, because the reset below blocks until the
    // task gets past the gate.
    std::thread opener([gate] {
        std::this_thread::sleep_for(300ms);
        gate->open();
    });
    // A task left running would load models on while the process ends and tears their tables down.
    engine_.reset();
    // Read right after the reset returns; it is true only if the destructor waited for the task to
    // get past the gate.
    const bool taskDone = *passedGate;
    opener.join();
    EXPECT_TRUE(taskDone) << "the engine was let go while its start task still ran";
}

TEST_F(PreviewEngineTest, WithoutACameraIdTheRunningPreviewKeepsRunning) {
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    // An empty ID sets idle with a prompt to select a camera, yet the running camera is neither
    // closed nor reopened.
    engine().start(std::string(), FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::idle));
    EXPECT_EQ(engine().status().message, "Select a camera to start preview.");
    // The next processed frame says it runs again; the camera was opened once.
    ASSERT_TRUE(waitForState(PreviewStatusState::running));
    // The camera was opened only once.
    EXPECT_EQ(openedCameraIDs().size(), 1u);
}

struct RefusalCase {
    const char* name;
    std::optional<capture::AuthorizationStatus> authorization; // none: the camera itself refuses
};

class PreviewEngineRefusalTest : public PreviewEngineTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PreviewEngineRefusalTest, ACameraTheUserMayNotOpenAsksForPermission) {
    const RefusalCase c = GetParam();
    // With an authorization status set, only the permission check refuses. Otherwise the camera
    // opens and fails at start with accessDenied.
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
    // Both paths lead to the same error status, with the permission flag set to true.
    EXPECT_EQ(engine().status(),
              (PreviewStatus{PreviewStatusState::error, "Camera permission is required for preview.", true}));
    EXPECT_FALSE(engine().frame());
}

// The case names give the test names: denied, restricted and cameraRefuses.
INSTANTIATE_TEST_SUITE_P(Refusals, PreviewEngineRefusalTest,
                         ::testing::Values(RefusalCase{"denied", capture::AuthorizationStatus::denied},
                                           RefusalCase{"restricted", capture::AuthorizationStatus::restricted},
                                           RefusalCase{"cameraRefuses", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreviewEngineTest, MissingModelsShowTheSetUpError) {
    // The folder does not exist, so no model is found and the engine stops before it opens any
    // camera.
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
    // Full HD at 60 fps, a faster camera than the processing keeps up with.
    useCamera(1920, 1080, 60);
    std::mutex linesMutex;
    std::vector<std::string> lines;
    // Collects PreviewPerf log lines under linesMutex. The sink captures locals by reference, so
    // it is cleared further down, before they go out of scope.
    foundation::Logger::setSink([&](const foundation::LogRecord& record) {
        if (record.category == "PreviewPerf") {
            std::lock_guard lock(linesMutex);
            lines.push_back(record.message);
        }
    });
    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    // Expects lines like "preview in 60.0fps  out 20.5fps  drop 39.5/s | …", with two spaces
    // between the fields. Group 2 is the output rate and group 3 the drop rate.
    const std::regex figures(R"(preview in ([0-9.]+)fps  out ([0-9.]+)fps  drop ([0-9.]+)/s \| .*)");
    double dropped = 0;
    double processed = 0;
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard lock(linesMutex);
        for (const auto& line : lines) {
            std::smatch match;
            // Every PreviewPerf line must match the format, including lines logged before any
            // drops begin.
            EXPECT_TRUE(std::regex_match(line, match, figures)) << line;
            // The wait ends at the first line whose output rate and drop rate are both above zero.
            if (match.size() == 4 && std::stod(match[2]) > 0 && std::stod(match[3]) > 0) {
                processed = std::stod(match[2]);
                dropped = std::stod(match[3]);
                return true;
            }
        }
        return false;
    }));
    engine().stop("Preview stopped");
    // Cleared before the locals the sink refers to are destroyed.
    foundation::Logger::setSink({});
    EXPECT_GT(dropped, 0.0);
    EXPECT_GT(processed, 0.0);
}

TEST_F(PreviewEngineTest, SettingsAndThePreviewOffReachTelemetry) {
    FilterSettings off;
    off.enabled = false;
    engine().updateSettings(off); // without a run: only the filter reported
    engine().updatePerspectiveStrength(-0.2f);
    // Reported without any run, with the strength of −0.2 held at 0.0.
    engine().recordPreviewOff(off, std::nullopt);
    ASSERT_EQ(telemetry_->previewOffs.size(), 1u);
    EXPECT_EQ(telemetry_->previewOffs[0].perspectiveStrength, 0.0f);
    EXPECT_FALSE(telemetry_->previewOffs[0].filter.enabled);

    engine().start(photoCamera, FilterSettings());
    ASSERT_TRUE(waitForState(PreviewStatusState::running)) << engine().status().message;
    // Turning the filter off while the preview runs makes frames pass through as
    // passthroughBypass, each reported with the disabled filter.
    engine().updateSettings(off);
    ASSERT_TRUE(waitFor([&] {
        const auto frames = telemetry_->framesSoFar();
        return !frames.empty() && frames.back().kind == PreviewTelemetryOutput::passthroughBypass;
    }));
    EXPECT_FALSE(telemetry_->framesSoFar().back().filter.enabled);
}

} // namespace
