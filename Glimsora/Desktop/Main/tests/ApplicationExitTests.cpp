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

} // namespace
