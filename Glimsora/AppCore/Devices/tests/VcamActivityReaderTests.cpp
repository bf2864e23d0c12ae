/*
 * Exercises the reader of the virtual camera's activity file. Each test gets a fresh temporary
 * directory named in GLIMSORA_CONTAINER and writes activity.json beneath it. The file is read
 * through a reader whose clock is fixed and whose running-application lookup is a map that logs
 * every pid it is asked for. The cases cover unreadable files, the heartbeat's freshness window,
 * odd numbers in counts and pids, how clients get their display names, and the summaries shown to
 * the user.
 */
#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"
#include "Platform/Foundation/tests/TurkishLocale.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace glimsora;
namespace fs = std::filesystem;

namespace {

// The reader's clock stands at 09:30:05 UTC; heartbeats are written relative to it.
const foundation::Date now = *foundation::parseISO8601("2026-03-01T09:30:05Z");

class ActivityReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable array
        // rather than a string literal.
        char pattern[] = "/tmp/glimsora-activity-XXXXXX";
        container_ = mkdtemp(pattern);
        // Overwrite is 1, so each test's own directory replaces one left by an earlier test; the
        // idle results below carry path_, so the reader is expected to find its file under this
        // variable.
        setenv("GLIMSORA_CONTAINER", container_.c_str(), 1);
        path_ = container_ / "Library/Application Support/Glimsora/activity.json";
    }
    // remove_all deletes the fifo and the symlink themselves without following the link.
    void TearDown() override { fs::remove_all(container_); }

    VcamActivity readFile(const std::string& text) {
        fs::create_directories(path_.parent_path());
        // The stream is a temporary destroyed at the end of this statement, so the text is flushed
        // and the file closed before the read; the default mode truncates, so each call replaces
        // the previous contents.
        std::ofstream(path_) << text;
        return reader().read();
    }
    // A fresh reader per call, so nothing carries over between reads except the file itself.
    VcamActivityReader reader() {
        VcamActivityReader::Environment environment;
        environment.now = [] { return now; };
        // Every pid the reader asks about is logged before the answer, so tests can check which
        // pids were handed to the lookup.
        environment.runningApplicationName = [this](std::int64_t pid) -> std::optional<std::string> {
            lookedUp_.push_back(pid);
            const auto found = runningApps_.find(pid);
            return found == runningApps_.end() ? std::nullopt : std::optional(found->second);
        };
        return VcamActivityReader(SettingsStore(), VcamActivityReader::defaultStaleInterval, environment);
    }

    fs::path container_;
    fs::path path_;
    // Regular applications by pid; background agents are absent, as the system reports them.
    std::map<std::int64_t, std::string> runningApps_;
    std::vector<std::int64_t> lookedUp_;
};

std::string activeFile(const std::string& heartbeat, const std::string& extra = "") {
    // Uses the one timestamp for both updatedAt and heartbeatAt, with two clients, one with a
    // signing ID and one without; extra is pasted before the closing brace, so it must start with
    // a comma.
    return R"({"active": true, "clientCount": 2, "updatedAt": ")" + heartbeat + R"(", "heartbeatAt": ")" + heartbeat +
           R"(", "streamStatus": "live", "clients": [{"pid": 10, "signingID": "us.zoom.xos"}, {"pid": 11}])" + extra +
           "}";
}

} // namespace

TEST_F(ActivityReaderTest, MissingOrDamagedFilesReadAsAnIdleCamera) {
    const auto idle = VcamActivity::inactive(path_);
    EXPECT_EQ(reader().read(), idle);
    // A top-level array, invalid text, an empty file, a bare string, and an "active" given as the
    // string "true" rather than a boolean all read as idle.
    for (const char* text : {"[1, 2]", "not json", "", "\"active\"", R"({"active": "true", "clientCount": 0})"}) {
        EXPECT_EQ(readFile(text), idle) << text;
    }
}

TEST_F(ActivityReaderTest, AnActivityFileThatIsNoRegularFileReadsAsIdleWithoutWaiting) {
    fs::create_directories(path_.parent_path());
    // Opening a fifo for reading would block until a writer appears, and /dev/zero never ends;
    // both must give the idle value at once.
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    EXPECT_EQ(reader().read(), VcamActivity::inactive(path_));
    fs::remove(path_);
    fs::create_symlink("/dev/zero", path_);
    EXPECT_EQ(reader().read(), VcamActivity::inactive(path_));
}

TEST_F(ActivityReaderTest, DecidesFreshnessFromTheHeartbeat) {
    struct Case {
        std::string file;
        bool active;
        bool stale;
    };
    // With now at 09:30:05, heartbeats up to 3 s old or 3 s ahead count as fresh; the +01:00 case
    // is 09:30:08 UTC, 3 s ahead. A fractional-second stamp is stale although only 0.25 s off, and
    // a missing or unparsable heartbeat is stale. A file marked inactive is neither active nor
    // stale.
    const Case cases[] = {
        {activeFile("2026-03-01T09:30:03Z"), true, false},
        {activeFile("2026-03-01T09:30:02Z"), true, false},  // exactly 3 s old
        {activeFile("2026-03-01T10:30:08+01:00"), true, false},
        {activeFile("2026-03-01T09:30:01Z"), false, true},  // 4 s old
        {activeFile("2026-03-01T09:30:10Z"), false, true},  // 5 s ahead
        {activeFile("2026-03-01T09:30:05.250Z"), false, true},
        {activeFile("yesterday"), false, true},
        {activeFile("9999-12-31T23:59:59Z"), false, true}, // beyond the clock's range
        {activeFile("1700-01-01T00:00:00Z"), false, true}, // within it, but centuries away
        {R"({"active": true, "clientCount": 1})", false, true},
        {R"({"active": false, "heartbeatAt": "2026-03-01T09:30:05Z", "streamStatus": "live",
             "clients": [{"pid": 10}]})",
         false, false},
    };
    for (const auto& c : cases) {
        const auto activity = readFile(c.file);
        EXPECT_EQ(activity.active, c.active) << c.file;
        EXPECT_EQ(activity.stale, c.stale) << c.file;
        // Whenever the result is not active, the clients and stream status from the file are
        // dropped, stale or not.
        if (!activity.active) {
            EXPECT_TRUE(activity.clients.empty()) << c.file;
            EXPECT_EQ(activity.streamStatus, std::nullopt) << c.file;
        }
    }
}

TEST_F(ActivityReaderTest, AFreshFileGivesClientsAndStatus) {
    runningApps_[11] = "Firefox";
    // pid 10 is named from its signing ID alone, and pid 11, which has no signing ID, from the
    // running-application map; the summary names the first client and counts the rest.
    const auto activity = readFile(activeFile("2026-03-01T09:30:03Z"));
    EXPECT_EQ(activity.clientCount, 2);
    EXPECT_EQ(activity.streamStatus, "live");
    EXPECT_EQ(activity.updatedAt, "2026-03-01T09:30:03Z");
    EXPECT_EQ(activity.clients, (std::vector<VcamClient>{{"us.zoom.xos", 10, "Zoom"}, {std::nullopt, 11, "Firefox"}}));
    EXPECT_EQ(activity.consumerSummary(), "In use by Zoom +1 more");
    EXPECT_EQ(reader().read(), activity) << "an unchanged file reads the same";

    // With a heartbeat 4 s old, the count and timestamp survive, but a stale activity is not
    // active, so there is no summary.
    const auto stale = readFile(activeFile("2026-03-01T09:30:01Z"));
    EXPECT_EQ(stale.clientCount, 2) << "the count is kept when stale";
    EXPECT_EQ(stale.heartbeatAt, "2026-03-01T09:30:01Z");
    EXPECT_EQ(stale.consumerSummary(), std::nullopt);
}

TEST_F(ActivityReaderTest, ToleratesOddNumbersAndClients) {
    struct Case {
        const char* countAndClients;
        std::int64_t clientCount;
        std::vector<std::int64_t> pids;
    };
    // A negative count becomes 0, and fractions are cut toward zero (2.9 to 2, -2.5 to -2). A
    // number given as a string gives a count of 0 or drops that client, as does a missing pid.
    // Values beyond 64 bits saturate to INT64_MAX or INT64_MIN. One non-object element, or an
    // object in place of the array, leaves no clients while the count stays.
    const Case cases[] = {
        {R"("clientCount": -3, "clients": [])", 0, {}},
        {R"("clientCount": 2.9, "clients": [{"pid": 7.8}, {"pid": -2.5}])", 2, {7, -2}},
        {R"("clientCount": "4", "clients": [{"signingID": "x"}, {"pid": "5"}, {"pid": 6}])", 0, {6}},
        {R"("clientCount": 1e300, "clients": [{"pid": 1e300}, {"pid": -1e300}])", INT64_MAX, {INT64_MAX, INT64_MIN}},
        {R"("clientCount": 18446744073709551615, "clients": [{"pid": 18446744073709551615}])", INT64_MAX, {INT64_MAX}},
        {R"("clientCount": 3, "clients": [{"pid": 1}, 5, {"pid": 2}])", 3, {}},
        {R"("clientCount": 3, "clients": {"pid": 1})", 3, {}},
    };
    for (const auto& c : cases) {
        const auto activity = readFile(std::string(R"({"active": true, "heartbeatAt": "2026-03-01T09:30:05Z", )") +
                                       c.countAndClients + "}");
        ASSERT_TRUE(activity.active) << c.countAndClients;
        EXPECT_EQ(activity.clientCount, c.clientCount) << c.countAndClients;
        std::vector<std::int64_t> pids;
        for (const auto& client : activity.clients) pids.push_back(client.pid);
        EXPECT_EQ(pids, c.pids) << c.countAndClients;
    }
    // Only real process ids were handed to the system.
    for (const auto pid : lookedUp_) {
        // pids such as -2 and the saturated extremes must be filtered out before the lookup, which
        // only ever sees values from 1 to INT32_MAX.
        EXPECT_TRUE(pid >= 1 && pid <= 2147483647) << pid;
    }
}

TEST_F(ActivityReaderTest, NamesClientsByIdentifierThenProcessThenLeaf) {
    runningApps_[42] = "Camera Tool";
    runningApps_[43] = "";
    struct Case {
        std::int64_t pid;
        std::optional<std::string> signingID;
        std::string name;
    };
    // A known signing ID wins first, even over a running process; next comes the running
    // application's name if not empty. After that comes the signing ID's last meaningful component
    // with helper pieces such as .helper.GPU or " Helper (GPU)" stripped, so com.acme.agent gives
    // acme, while a lone "helper" or "..." is kept as is; otherwise the name is "Unknown app". A
    // near miss of a known ID, such as one extra trailing letter, is not known.
    const Case cases[] = {
        {42, "us.zoom.xos", "Zoom"},
        {42, "com.microsoft.teams2.helper", "Microsoft Teams"},
        {42, "teams-for-linux", "Microsoft Teams"},
        {42, "firefox-esr", "Firefox"},
        {42, "com.microsoft.teamsX", "Camera Tool"},
        {42, "", "Camera Tool"},
        {99, "com.acme.Widget.helper.GPU", "Widget"},
        {99, "com.google.Chrome.helper.Renderer", "Google Chrome"},
        {99, "com.acme.Other.Helper (GPU)", "Other"},
        {99, "com.acme.agent", "acme"},
        {99, "helper", "helper"},
        {99, "...", "..."},
        {99, "obs-studio", "obs-studio"},
        {99, std::nullopt, "Unknown app"},
        {43, "", "Unknown app"},
        {4294967296, "com.acme.Tool", "Tool"},
        {0, std::nullopt, "Unknown app"},
    };
    const auto activityReader = reader();
    for (const auto& c : cases) {
        EXPECT_EQ(activityReader.displayName(c.pid, c.signingID), c.name) << c.pid << " " << c.signingID.value_or("-");
    }
    // pid 0, and 4294967296, which lies beyond the 32-bit range, never reach the lookup and fall
    // through to the signing ID or the fallback name.
    EXPECT_EQ(std::count(lookedUp_.begin(), lookedUp_.end(), 4294967296), 0);
    EXPECT_EQ(std::count(lookedUp_.begin(), lookedUp_.end(), 0), 0);
}

TEST(VcamActivity, SummariesForTheUser) {
    VcamActivity activity;
    activity.streamStatus = "camera-busy";
    activity.clientCount = 1;
    // An inactive activity gives no summaries, whatever its count and status.
    EXPECT_EQ(activity.consumerSummary(), std::nullopt);
    EXPECT_EQ(activity.feedIssueSummary(), std::nullopt);

    activity.active = true;
    // Active with a count but no named clients gives the bare text; with a count of 0 and no
    // clients, nothing.
    EXPECT_EQ(activity.consumerSummary(), "In use");
    EXPECT_EQ(activity.feedIssueSummary(), "Your camera is in use by another app \u2014 Glimsora will resume when it's free");
    activity.clientCount = 0;
    EXPECT_EQ(activity.consumerSummary(), std::nullopt);

    activity.clients = {{std::nullopt, 1, "Zoom"}};
    EXPECT_EQ(activity.consumerSummary(), "In use by Zoom");
    activity.clients.push_back({std::nullopt, 2, "Slack"});
    activity.clients.push_back({std::nullopt, 3, "Slack"});
    // Every client after the first is counted, duplicate names included, so three clients give +2.
    EXPECT_EQ(activity.consumerSummary(), "In use by Zoom +2 more");

    // Status matching is case-sensitive: "Camera-Busy" is not "camera-busy" and gives no feed
    // issue.
    for (const char* quiet : {"live", "starting", "Camera-Busy"}) {
        activity.streamStatus = quiet;
        EXPECT_EQ(activity.feedIssueSummary(), std::nullopt) << quiet;
    }
    activity.streamStatus = "no-camera";
    EXPECT_EQ(activity.feedIssueSummary(), "No camera found \u2014 connect a camera and Glimsora will resume");
}

TEST(ClientNames, HelperPiecesAreFoundWhateverTheUsersLocale) {
    // Under the Turkish locale, lowercasing 'I' does not give 'i', yet PLUGIN and HELPER must
    // still be recognised as helper pieces; the test is skipped when the locale cannot be built.
    ScopedTurkishLocale turkish;
    if (!turkish.active()) {
        GTEST_SKIP() << "localedef could not make the Turkish locale";
    }
    EXPECT_EQ(cleanedSigningIDLeaf("com.acme.Viewer.PLUGIN"), "Viewer");
    EXPECT_EQ(cleanedSigningIDLeaf("com.acme.Viewer.HELPER"), "Viewer");
}
