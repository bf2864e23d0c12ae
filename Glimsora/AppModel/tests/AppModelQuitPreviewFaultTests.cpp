// The end of the process waits for a preview start that is still loading its models. Quitting
// stops the preview before it waits for the last upload, so that start ends during that wait
// rather than after it, and nothing starts the preview again meanwhile.
#include "AppModelTestSupport.hpp"

#include <condition_variable>

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

// Preview starts that wait, as one loading its models does, until they are let go.
class HeldPreviewStarts {
public:
    // Called by each start for its model folders.
    std::vector<std::filesystem::path> modelFolders() {
        std::unique_lock lock(mutex_);
        ++begun_;
        letGoChanged_.wait(lock, [this] { return letGo_; });
        return {};
    }
    void letGo() {
        {
            std::lock_guard lock(mutex_);
            letGo_ = true;
        }
        letGoChanged_.notify_all();
    }
    int begun() const {
        std::lock_guard lock(mutex_);
        return begun_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable letGoChanged_;
    bool letGo_ = false;
    int begun_ = 0;
};

class QuitPreviewFaults : public SettingsFaultFixture {
protected:
    void SetUp() override {
        SettingsFaultFixture::SetUp();
        adjustEnvironment_ = [starts = starts_](GlimsoraAppModelEnvironment& environment) {
            environment.preview.modelFolders = [starts] { return starts->modelFolders(); };
        };
    }
    void TearDown() override {
        // The preview's start queue serves the whole process: nothing may stay held on it.
        starts_->letGo();
        SettingsFaultFixture::TearDown();
    }

    std::shared_ptr<HeldPreviewStarts> starts_ = std::make_shared<HeldPreviewStarts>();
};

TEST_F(QuitPreviewFaults, QuittingStopsThePreviewBeforeItWaitsForTheUploadAndNothingStartsItAgain) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    // The start's state reaches the model after the start began loading its models.
    ASSERT_TRUE(runEventsUntil([&] {
        return starts_->begun() == 1 && model().preview().status().state == PreviewStatusState::starting;
    })) << "the preview's start loads its models";

    backend_.hold(commitPath);
    model().changeTone(ToneId::warm);
    std::vector<PreviewStatusState> shownWhileQuitting;
    QObject::connect(&model().preview(), &PreviewEngine::statusChanged,
                     [&] { shownWhileQuitting.push_back(model().preview().status().state); });
    // While the upload is waited for, the preview's Retry is pressed.
    QTimer::singleShot(0, [&] { model().startPreview(); });
    model().finishSavingBeforeQuit(300ms);
    EXPECT_EQ(shownWhileQuitting, std::vector{PreviewStatusState::idle}) << "stopped as the quit began";

    // The start that was loading its models ends, and no other follows it.
    starts_->letGo();
    EXPECT_FALSE(runEventsUntil([&] { return starts_->begun() > 1; }, 2s)) << "the preview started again";
    EXPECT_EQ(model().preview().status().state, PreviewStatusState::idle);
    backend_.release(commitPath);
}

} // namespace
} // namespace glimsora::testing
