// Starts of the real program, under openbox, while the Glimsora that runs is frozen (SIGSTOP):
// the first start to wait speaks for all, and once their wait is over and Glimsora answers after
// all, every start ends by itself and takes its window with it.
#include "Glimsora/Desktop/Shell/InstanceStart.hpp"
#include "Glimsora/Desktop/Shell/tests/SilentInstanceProcess.hpp"
#include "Glimsora/Desktop/TestSupport/WidgetTestEnvironment.hpp"
#include "Glimsora/Desktop/TestSupport/XDesktop.hpp"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>
#include <thread>
#include <vector>

using namespace glimsora;
using namespace glimsora::testing;
using namespace std::chrono_literals;

TEST(StartWaitFaults, StartsWaitingForAFrozenGlimsoraShowOneBoxThatGoesWhenItAnswers) {
    QTemporaryDir runtime;
    SilentInstanceProcess frozen(runtime.filePath("glimsora/app.sock"), /*stopped=*/true, /*answersOnceGoing=*/true);
    ASSERT_TRUE(frozen.listening());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    // A person's starts, a second apart, as on a launcher that seems to do nothing: more than the
    // few that Glimsora takes at once when it answers again.
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int made = 0; made < 5; ++made) {
        starts.push_back(std::make_unique<QProcess>());
        starts.back()->setProcessEnvironment(environment);
        starts.back()->setProcessChannelMode(QProcess::ForwardedChannels);
        starts.back()->start(GLIMSORA_APP_PROGRAM, {});
        std::this_thread::sleep_for(1s);
    }
    // Past every start's wait: each has given up.
    std::this_thread::sleep_for(quittingInstanceWait + 3s);
    const std::size_t windowsWhileFrozen = glimsoraWindows().size();

    frozen.thaw();
    for (const auto& start : starts) {
        EXPECT_TRUE(start->waitForFinished(15000)) << "a start waits on after Glimsora answered";
        EXPECT_EQ(start->exitCode(), 0) << "Glimsora took it";
    }
    EXPECT_EQ(windowsWhileFrozen, 1u) << "one box for all the starts";
    EXPECT_TRUE(glimsoraWindows().empty()) << "a window of a start stayed";
}
