// The end of the process: the Quit commands and SIGTERM (sent at logout) end the event loop, and
// a change of the last half second is saved and pushed before the process ends.
#include "Glimsora/Desktop/Main/ApplicationExit.hpp"
#include "Glimsora/Desktop/Main/tests/DesktopModelFixture.hpp"

#include <QTimer>

#include <csignal>

using namespace glimsora;
using namespace glimsora::testing;

namespace {

class AppQuitFaults : public DesktopModelFixture {};

TEST_F(AppQuitFaults, AChangeJustBeforeTheEndIsSavedAndPushed) {
    struct Case {
        const char* name;
        std::function<void()> end;
    };
    const std::vector<Case> cases = {
        {"Ctrl+Q or the tray's Quit", [] { QCoreApplication::quit(); }},
        {"SIGTERM at logout", [] { std::raise(SIGTERM); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        model_.reset();
        startSignedInAndWait(LoadState::ready);
        model().changeTone(ToneId::warm);
        QTimer::singleShot(0, test.end);
        EXPECT_EQ(runUntilQuit(model()), 0);
        EXPECT_EQ(settingsFile().filter.tone, ToneId::warm);
        const auto cloud = documents().documentFields("local-user");
        ASSERT_TRUE(cloud.has_value());
        // The account had no copy: this computer's settings became its first one, the change on top.
        EXPECT_EQ(cloud->at("/settings"_json_pointer), firestore::firestoreValue(settingsFile()));
    }
}

TEST_F(AppQuitFaults, AQuitWithAnUploadHeldEndsWithinTheQuitsLimit) {
    struct Case {
        const char* name;
        // Leaves an upload of the change held at the back end.
        std::function<void()> holdTheUpload;
        std::function<void()> end;
    };
    std::size_t sent = 0;
    const auto changeWithItsUploadHeld = [&] {
        sent = backend_.requests(commitPath).size();
        backend_.hold(commitPath);
        model().changeTone(ToneId::warm);
        ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == sent + 1; }));
    };
    const std::vector<Case> cases = {
        {"Ctrl+Q or the tray's Quit", changeWithItsUploadHeld, [] { QCoreApplication::quit(); }},
        {"SIGTERM at logout", changeWithItsUploadHeld, [] { std::raise(SIGTERM); }},
        {"Quit after a sign-out, whose upload is held",
         [&] {
             changeWithItsUploadHeld();
             model().signOut();
             ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(commitPath).size() == sent + 2; }));
         },
         [] { QCoreApplication::quit(); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        model_.reset();
        backend_.release(commitPath);
        startSignedInAndWait(LoadState::ready);
        test.holdTheUpload();
        if (HasFatalFailure()) {
            return;
        }
        QTimer::singleShot(0, test.end);
        // From the quit to the model's end, its jobs cancelled; what the windows and the process
        // take after that is what the limit keeps beside the upload's wait.
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(runUntilQuit(model()), 0);
        model_.reset();
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_GE(took, quitPushLimit) << "the upload was given its time";
        EXPECT_LT(took, quitLimit) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
                                   << " ms: nothing is left of the quit's limit for the end of the process";
    }
    backend_.release(commitPath);
}

} // namespace
