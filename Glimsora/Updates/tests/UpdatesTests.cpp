/*
 * Tests the update checker and its model against a local back end that serves the feed, inside a
 * temporary shared container named by GLIMSORA_CONTAINER. The fixture creates the container and
 * starts the back end; each test builds a SoftwareUpdater or an UpdaterModel, starts checks, and
 * pumps the Qt event loop with waitFor until the results arrive on the main thread. An activity
 * file written into the container decides whether the delegate lets a scheduled check run. A
 * user-defaults file shared by every model made in one test stands for what persists between runs
 * of the app.
 */
#include "Glimsora/Updates/UpdaterError.hpp"
#include "Glimsora/Updates/UpdaterModel.hpp"
#include "Platform/Workspace/tests/DesktopToolStandIns.hpp"
#include "tools/LocalBackend/UpdateRoutes.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace glimsora;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The activity reader's clock; heartbeats are written relative to it.
const foundation::Date now = *foundation::parseISO8601("2026-03-01T09:30:05Z");

// Creates one QCoreApplication for the whole test process, which is never deleted; argc and argv
// are static because Qt keeps referring to them for the application's lifetime.
void ensureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "tests";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

// Runs the main thread's events until `done` holds, for at most a generous minute.
bool waitFor(const std::function<bool()>& done) {
    // A deadline turns a hang into a false result, which the callers assert on.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // Queued signals and timers are delivered only while this thread runs its events; the
        // short sleep keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The real delegate on a fixed clock, counting how often it was asked.
class CountingDelegate : public SoftwareUpdaterDelegate {
public:
    // Counts before delegating, so a refused check, which throws from the inner delegate, is
    // counted too.
    void mayPerformUpdateCheck(UpdateCheckKind kind) const override {
        ++asked;
        inner_.mayPerformUpdateCheck(kind);
    }
    // Mutable because the override is const.
    mutable int asked = 0;

private:
    // With the clock fixed at 09:30:05, a heartbeat at 09:30:04 counts as fresh and one at
    // 09:30:01 as too old, as the postponement cases expect.
    UpdaterDelegate inner_{VcamActivityReader(SettingsStore(), 3.0, {.now = [] { return now; }, .runningApplicationName = {}})};
};

// A shared container with an activity file, a local back end serving the feed, and an updater of
// version 1.4.0 whose schedule the test drives.
class UpdaterFixture : public ::testing::Test {
protected:
    // Each test gets its own container and sets the environment before any updater or reader is
    // built, so the activity and settings they look for are the ones this test writes.
    void SetUp() override {
        ensureApplication();
        char pattern[] = "/tmp/glimsora-updates-XXXXXX";
        container_ = mkdtemp(pattern);
        setenv("GLIMSORA_CONTAINER", container_.c_str(), 1);
        backend_.start();
    }
    void TearDown() override {
        // The back end stops before its folder is removed.
        backend_.stop();
        fs::remove_all(container_);
    }

    // The default hour keeps the schedule from firing during a test; only a test that passes a
    // short delay sees a scheduled check on its own.
    SoftwareUpdaterConfiguration configuration(std::chrono::milliseconds firstScheduledCheck = 1h) const {
        return SoftwareUpdaterConfiguration{
            .feedURL = *foundation::URL::parse(backend_.baseURL() + "/updates/feed.json"),
            .currentVersion = "1.4.0",
            .firstScheduledCheck = firstScheduledCheck,
        };
    }

    void writeActivity(const std::string& text) {
        // The same place, relative to the container, that the camera daemon writes its activity.
        const fs::path file = container_ / "Library/Application Support/Glimsora/activity.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    void setFeed(const json& feed) { backend_.routes<localbackend::UpdateRoutes>().setFeed(feed); }
    // The number of feed requests the back end received; tests use it to prove that a check did or
    // did not reach the network.
    std::size_t feedRequests() const { return backend_.requests("/updates/feed.json").size(); }

    // A user's check, waited for.
    std::optional<UpdateCheckResult> checkByHand(SoftwareUpdater& updater) {
        // The handler is connected before the check starts, so a result that arrives quickly is
        // not missed.
        std::optional<UpdateCheckResult> finished;
        auto connection = QObject::connect(&updater, &SoftwareUpdater::updateCheckFinished,
                                           [&](const UpdateCheckResult& result) { finished = result; });
        updater.checkForUpdates();
        // The updater must report itself busy as soon as checkForUpdates returns, before any
        // answer.
        EXPECT_FALSE(updater.canCheckForUpdates());
        EXPECT_TRUE(waitFor([&] { return finished.has_value(); }));
        // The handler writes to a local of this function, so it must be disconnected before
        // returning.
        QObject::disconnect(connection);
        return finished;
    }

    // The updater model of one run of the app, with the user defaults every run shares.
    std::unique_ptr<UpdaterModel> makeModel() {
        // Each run gets a new delegate but the same defaults file, so a later model sees what an
        // earlier one stored under announcedVersionKey.
        return std::make_unique<UpdaterModel>(configuration(), std::make_unique<CountingDelegate>(),
                                              foundation::UserDefaults(container_ / "user-defaults.json"));
    }

    fs::path container_;
    // Mutable so the const helpers can query the back end.
    mutable localbackend::LocalBackend backend_;
    CountingDelegate delegate_;
};

std::string activeFile(const std::string& heartbeat, const std::string& clients) {
    // The clients text is spliced in raw and must be valid JSON members; for example
    // activeFile("T", "\"clientCount\": 0") gives {"active": true, "heartbeatAt": "T",
    // "updatedAt": "T", "clientCount": 0}.
    return R"({"active": true, "heartbeatAt": ")" + heartbeat + R"(", "updatedAt": ")" + heartbeat + "\", " + clients + "}";
}

} // namespace

// One started updater runs every case in turn, so each case also shows that the updater is free
// again after the previous result.
TEST_F(UpdaterFixture, AChecksResultFollowsTheFeed) {
    struct Case {
        const char* name;
        std::optional<json> feed;
        std::optional<localbackend::ScriptedAnswer> answer;
        UpdateCheckResult::Outcome outcome;
        std::string title;
        std::string message;
    };
    // 1.10.0 is newer than 1.4.0 because the parts compare as numbers, 10 against 4; compared as
    // text it would seem older.
    const json newer{{"version", "1.10.0"}, {"downloadPage", "https://glimsora.app/download?v=1.10"}, {"notes", "Faster."}};
    const auto page = [](const char* url) { return json{{"version", "2.0"}, {"downloadPage", url}}; };
    using Outcome = UpdateCheckResult::Outcome;
    const std::string failed = "Couldn't check for updates";
    const std::string upToDate = "Glimsora is up to date";
    const std::string newest = "Version 1.4.0 is the newest version.";
    const std::vector<Case> cases{
        {"newer", newer, std::nullopt, Outcome::updateAvailable, "Glimsora 1.10.0 is available", "You have version 1.4.0."},
        {"equal, written shorter", json{{"version", "1.4"}, {"downloadPage", "https://glimsora.app/download"}},
         std::nullopt, Outcome::upToDate, upToDate, newest},
        {"older", json{{"version", "1.3.99"}, {"downloadPage", "https://glimsora.app/download"}}, std::nullopt,
         Outcome::upToDate, upToDate, newest},
        {"no version", json{{"downloadPage", "https://glimsora.app/download"}}, std::nullopt, Outcome::failed, failed,
         "The update information is damaged: no \"version\" text."},
        {"version that is no version", json{{"version", "v2"}, {"downloadPage", "https://glimsora.app/download"}},
         std::nullopt, Outcome::failed, failed, "The update information is damaged: \"v2\" is not a version."},
        {"a program for a page", page("file:///usr/bin/xterm"), std::nullopt, Outcome::failed, failed,
         "The update information is damaged: the download page is not a web address."},
        {"plain http elsewhere", page("http://glimsora.app/download"), std::nullopt, Outcome::failed, failed,
         "The update information is damaged: the download page is not a web address."},
        {"not JSON", std::nullopt, localbackend::ScriptedAnswer::html(200), Outcome::failed, failed,
         "The update information is damaged: not a JSON object."},
        {"server error", std::nullopt, localbackend::ScriptedAnswer::withStatus(503), Outcome::failed, failed,
         "The update server answered HTTP 503. Try again later."},
        {"no answer at all", std::nullopt, localbackend::ScriptedAnswer::dropped(), Outcome::failed, failed,
         net::netErrorDescription(net::NetError::Code::networkConnectionLost)},
    };
    // The delegate is the fixture's counting delegate; no activity file exists here, so it lets
    // every check run.
    SoftwareUpdater updater(configuration(), delegate_);
    updater.startUpdater();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.feed) setFeed(*c.feed);
        if (c.answer) backend_.script("/updates/feed.json", *c.answer);
        const auto result = checkByHand(updater);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, c.outcome);
        EXPECT_EQ(result->title, c.title);
        EXPECT_EQ(result->message, c.message);
        // A release is attached only to an updateAvailable result.
        EXPECT_EQ(result->update.has_value(), c.outcome == Outcome::updateAvailable);
        EXPECT_TRUE(updater.canCheckForUpdates());
        if (c.outcome != Outcome::updateAvailable) {
            // With no release offered, there is no download page to open.
            EXPECT_FALSE(updater.openDownloadPage());
        }
    }
}

TEST_F(UpdaterFixture, ANewerReleaseIsOfferedThroughItsDownloadPage) {
    DesktopToolStandIns tools;
    tools.install("xdg-open", 0);
    setFeed({{"version", "1.5.0"}, {"downloadPage", "https://glimsora.app/download?v=1.5"}, {"notes", "Faster."}});
    SoftwareUpdater updater(configuration(), delegate_);
    EXPECT_FALSE(updater.canCheckForUpdates());
    // Asked before startUpdater, the check must not reach the feed.
    updater.checkForUpdates();
    EXPECT_EQ(feedRequests(), 0u) << "no check before the updater starts";
    updater.startUpdater();
    const auto result = checkByHand(updater);
    ASSERT_TRUE(result && result->update);
    EXPECT_EQ(result->update->notes, "Faster.");
    EXPECT_TRUE(updater.openDownloadPage());
    EXPECT_EQ(tools.awaitArguments("xdg-open"), "https://glimsora.app/download?v=1.5\n");
}

// Calls the delegate directly: an allowed check returns normally, and a postponed one throws
// UpdaterError with code checkPostponed and the refusal's text.
TEST_F(UpdaterFixture, ScheduledChecksWaitWhileTheVirtualCameraIsInUse) {
    struct Case {
        const char* name;
        std::optional<std::string> activity;
        UpdateCheckKind kind;
        // The refusal's text; none when the check may run.
        std::optional<std::string> refusal;
    };
    const std::string fresh = "2026-03-01T09:30:04Z";
    const std::vector<Case> cases{
        {"streaming to Zoom", activeFile(fresh, R"("clientCount": 1, "clients": [{"pid": 10, "signingID": "us.zoom.xos"}])"),
         UpdateCheckKind::scheduledInBackground,
         "Postponing scheduled update check: virtual camera is in use (In use by Zoom)."},
        {"active without clients", activeFile(fresh, R"("clientCount": 0, "clients": [])"),
         UpdateCheckKind::scheduledInBackground, "Postponing scheduled update check: virtual camera is in use (active)."},
        {"heartbeat too old", activeFile("2026-03-01T09:30:01Z", R"("clientCount": 1, "clients": [{"pid": 10}])"),
         UpdateCheckKind::scheduledInBackground, std::nullopt},
        {"no activity file", std::nullopt, UpdateCheckKind::scheduledInBackground, std::nullopt},
        {"the user asks during a call", activeFile(fresh, R"("clientCount": 1, "clients": [{"pid": 10}])"),
         UpdateCheckKind::userInitiated, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the whole folder keeps one case's activity file from reaching the next.
        fs::remove_all(container_ / "Library");
        if (c.activity) writeActivity(*c.activity);
        try {
            delegate_.mayPerformUpdateCheck(c.kind);
            // Fails when a refusal was expected but the check was allowed.
            EXPECT_FALSE(c.refusal) << "allowed";
        } catch (const UpdaterError& error) {
            EXPECT_EQ(error.code(), UpdaterError::Code::checkPostponed);
            // Pins the enumerator's numeric value as well as its name.
            EXPECT_EQ(static_cast<int>(error.code()), 1);
            // When no refusal was expected, the placeholder never matches a real message, so an
            // unexpected refusal fails here.
            EXPECT_EQ(std::string(error.what()), c.refusal.value_or("(allowed)"));
        }
    }
}

TEST_F(UpdaterFixture, TheScheduleAsksFirstAndTellsOnlyOfNewerReleases) {
    // A fresh heartbeat with a client makes the delegate refuse the first scheduled check, which
    // the 10 ms delay brings on at once.
    writeActivity(activeFile("2026-03-01T09:30:04Z", R"("clientCount": 1, "clients": [{"pid": 10}])"));
    SoftwareUpdater updater(configuration(10ms), delegate_);
    std::vector<UpdateCheckResult> told;
    QObject::connect(&updater, &SoftwareUpdater::updateCheckFinished,
                     [&](const UpdateCheckResult& result) { told.push_back(result); });
    updater.startUpdater();
    ASSERT_TRUE(waitFor([&] { return delegate_.asked > 0; }));
    // The refused check sends no request, leaves the updater free and leaves no result.
    EXPECT_EQ(feedRequests(), 0u);
    EXPECT_TRUE(updater.canCheckForUpdates());
    EXPECT_FALSE(updater.lastResult());

    fs::remove_all(container_ / "Library");
    // With the activity file gone, a background check runs; finding nothing new, it stores a
    // result but emits nothing.
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitFor([&] { return updater.lastResult().has_value(); }));
    EXPECT_EQ(updater.lastResult()->outcome, UpdateCheckResult::Outcome::upToDate);
    EXPECT_TRUE(told.empty()) << "a scheduled check that finds nothing new stays silent";

    setFeed({{"version", "1.4.1"}, {"downloadPage", "https://glimsora.app/download"}});
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(waitFor([&] { return !told.empty(); }));
    EXPECT_EQ(told[0].kind, UpdateCheckKind::scheduledInBackground);
    EXPECT_EQ(told[0].outcome, UpdateCheckResult::Outcome::updateAvailable);
}

// The model's published value follows the updater's through the main loop.
TEST_F(UpdaterFixture, TheModelPublishesWhetherACheckCanStartOnTheMainLoop) {
    auto made = makeModel();
    UpdaterModel& model = *made;
    int changes = 0;
    QObject::connect(&model, &UpdaterModel::canCheckForUpdatesChanged, [&] { ++changes; });
    EXPECT_FALSE(model.canCheckForUpdates());
    ASSERT_TRUE(waitFor([&] { return model.canCheckForUpdates(); }));

    // The silent answer keeps the request in flight long enough for the waits below to see the
    // value turn false.
    backend_.script("/updates/feed.json", localbackend::ScriptedAnswer::silentFor(300ms));
    model.controller().checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return !model.canCheckForUpdates(); }));
    ASSERT_TRUE(waitFor([&] { return model.canCheckForUpdates(); }));
    // Three changes: false to true when the updater starts, true to false when the check begins,
    // and false to true when it ends.
    EXPECT_EQ(changes, 3);
    // Reads the value through the Q_PROPERTY declaration, as a QML binding would.
    EXPECT_EQ(model.property("canCheckForUpdates").toBool(), true);
}

// What the user is shown of each check: the model hands the desktop every result a user asked for,
// and a newer release that the schedule finds the first time only.
class UpdateResultMends : public UpdaterFixture {
protected:
    // Every result the model hands over from now on.
    std::vector<UpdateCheckResult>& record(UpdaterModel& model) {
        // Every recorded model appends to the same vector, so a test can count results across two
        // runs.
        QObject::connect(&model, &UpdaterModel::resultReady,
                         [this](const UpdateCheckResult& result) { shown_.push_back(result); });
        return shown_;
    }
    // Runs one scheduled check to its end.
    void scheduledCheck(UpdaterModel& model) {
        // A scheduled check that shows nothing emits no signal, so the wait is for exactly one
        // more request and for the controller to be free again.
        const std::size_t before = feedRequests();
        model.controller().checkForUpdatesInBackground();
        ASSERT_TRUE(waitFor([&] { return feedRequests() == before + 1 && model.controller().canCheckForUpdates(); }));
    }

    std::vector<UpdateCheckResult> shown_;
};

TEST_F(UpdateResultMends, EveryResultTheUserAskedForIsShown) {
    auto model = makeModel();
    const auto& shown = record(*model);
    model->controller().checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return shown.size() == 1; }));
    EXPECT_EQ(shown[0].title, "Glimsora is up to date");

    backend_.script("/updates/feed.json", localbackend::ScriptedAnswer::withStatus(500));
    model->controller().checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return shown.size() == 2; }));
    EXPECT_EQ(shown[1].outcome, UpdateCheckResult::Outcome::failed);
    EXPECT_EQ(shown[1].message, "The update server answered HTTP 500. Try again later.");

    // The tray's entry is never disabled: asked during a scheduled check, the user gets its result.
    backend_.script("/updates/feed.json",
                    localbackend::ScriptedAnswer::json(200, localbackend::UpdateRoutes::defaultFeed()).after(300ms));
    model->controller().checkForUpdatesInBackground();
    ASSERT_FALSE(model->controller().canCheckForUpdates());
    model->controller().checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown[2].kind, UpdateCheckKind::userInitiated);
    EXPECT_EQ(shown[2].outcome, UpdateCheckResult::Outcome::upToDate);
    // The user's check during the scheduled one is answered from that same request; the three
    // requests are one per check asked of the back end in this test.
    EXPECT_EQ(feedRequests(), 3u) << "no second request for the same answer";
}

// The first run shows 1.5.0 once; a second run with the same defaults does not show it again, but
// does show 1.6.0 and, when asked, shows it once more.
TEST_F(UpdateResultMends, TheScheduleShowsEachNewerReleaseOnceAcrossRuns) {
    setFeed({{"version", "1.5.0"}, {"downloadPage", "https://glimsora.app/download"}, {"notes", "Faster."}});
    auto firstRun = makeModel();
    const auto& shown = record(*firstRun);
    scheduledCheck(*firstRun);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Glimsora 1.5.0 is available");
    EXPECT_EQ(shown[0].update->notes, "Faster.");
    scheduledCheck(*firstRun);
    EXPECT_EQ(shown.size(), 1u) << "the next day's check does not ask again";
    firstRun.reset();

    auto nextRun = makeModel();
    record(*nextRun);
    scheduledCheck(*nextRun);
    EXPECT_EQ(shown.size(), 1u);
    setFeed({{"version", "1.6.0"}, {"downloadPage", "https://glimsora.app/download"}});
    scheduledCheck(*nextRun);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].update->version, "1.6.0");
    // Asked for, a release already shown is shown again.
    nextRun->controller().checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return shown.size() == 3; }));
    EXPECT_EQ(shown[2].update->version, "1.6.0");
}

// A check the user asks for says at once that it is on its way: its answer may take as long as
// the request's time-out. The schedule's own checks say nothing until they find a release.
class UserUpdateCheckTest : public UpdaterFixture {};

// checkStarted is emitted within checkForUpdates itself, before any answer, and only for a check
// the user asked for.
TEST_F(UserUpdateCheckTest, IsToldAtOnceAndOnlyForTheUsersChecks) {
    const struct {
        const char* name;
        bool scheduledCheckRunning;
        bool userAsks;
        int told;
    } cases[] = {
        {"the user asks", false, true, 1},
        {"the user asks during a scheduled check", true, true, 1},
        {"the schedule alone", true, false, 0},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto model = makeModel();
        int told = 0;
        int results = 0;
        QObject::connect(model.get(), &UpdaterModel::checkStarted, [&] { ++told; });
        QObject::connect(model.get(), &UpdaterModel::resultReady, [&] { ++results; });
        // Started first, the scheduled check is still running when the user asks.
        if (test.scheduledCheckRunning) model->controller().checkForUpdatesInBackground();
        if (test.userAsks) model->controller().checkForUpdates();
        EXPECT_EQ(told, test.told) << "told before the answer comes";
        EXPECT_EQ(results, 0);
        // Waits until the controller is free, when every started check has ended, before counting
        // results.
        ASSERT_TRUE(waitFor([&] { return model->controller().canCheckForUpdates(); }));
        EXPECT_EQ(results, test.told);
    }
}
