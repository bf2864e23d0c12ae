/*
 * Tests PallavornActivityStore, which writes the camera's activity state to a JSON file that the
 * app reads. Each test reads that file back, either raw or through the app's VcamActivityReader,
 * so both its format and its meaning are checked. The fixture relies on the store handling calls
 * in order: a call to currentStreamingClients returns only after every earlier write has finished.
 * The cases cover the written fields, key order and pretty printing, counts across starts and
 * stops, the heartbeat while active, client names that are not UTF-8, and logging when every write
 * fails.
 */
#include "GlimsoraCameraExtension/Services/PallavornActivityStore.hpp"

#include "GlimsoraCameraExtension/Provider/tests/CapturedLog.hpp"
#include "GlimsoraCameraExtension/Provider/tests/TemporaryContainer.hpp"
#include "Glimsora/AppCore/Devices/VcamActivityReader.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/Log.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace pallavorn {
namespace {

using namespace std::chrono_literals;

class ActivityStoreTest : public ::testing::Test {
protected:
    // The file after every operation queued so far (the store answers in call order).
    nlohmann::json file() {
        store.currentStreamingClients();
        const auto path = PallavornActivityStore::activityURL();
        if (!std::filesystem::exists(path)) {
            // Null stands for no file at all, which the tests use to check that nothing was
            // written.
            return nullptr;
        }
        return nlohmann::json::parse(foundation::readFile(path));
    }

    glimsora::VcamActivity readWithTheAppsReader() {
        store.currentStreamingClients();
        glimsora::VcamActivityReader::Environment environment;
        // Names no running application for any pid, so the reader works from the file alone.
        environment.runningApplicationName = [](std::int64_t) { return std::nullopt; };
        return glimsora::VcamActivityReader(glimsora::SettingsStore(), 3.0, environment).read();
    }

    testing::TemporaryContainer container;
    PallavornActivityStore store;
};

TEST_F(ActivityStoreTest, TheAppReadsWhatTheDaemonWrites) {
    store.setStreamingClientsProvider([] {
        // Three clients: one named, one with no name, and one with an empty name, which the reader
        // should see as having no name.
        return std::vector<PallavornStreamingClient>{{"zoom", 42}, {std::nullopt, 7}, {"", 8}};
    });
    store.setStreamStatus("starting");
    // While the store is inactive, a status change writes nothing.
    EXPECT_TRUE(file().is_null()) << "nothing is written while inactive";

    // The count is 2 though the provider lists three clients: clientCount comes from markActive,
    // and the list comes from the provider.
    store.markActive(2);
    const auto activity = readWithTheAppsReader();
    EXPECT_TRUE(activity.active);
    EXPECT_FALSE(activity.stale);
    EXPECT_EQ(activity.clientCount, 2);
    EXPECT_EQ(activity.streamStatus, "starting");
    ASSERT_EQ(activity.clients.size(), 3u);
    EXPECT_EQ(activity.clients[0].signingID, "zoom");
    EXPECT_EQ(activity.clients[0].pid, 42);
    EXPECT_FALSE(activity.clients[1].signingID);
    EXPECT_FALSE(activity.clients[2].signingID) << "an empty name is left out";
    // A write made on activation stamps the heartbeat and the update with the same time.
    EXPECT_EQ(activity.heartbeatAt, activity.updatedAt);

    store.markInactive();
    const auto idle = readWithTheAppsReader();
    EXPECT_FALSE(idle.active);
    EXPECT_FALSE(idle.stale);
}

TEST_F(ActivityStoreTest, TheFileIsPrettyWithSortedKeysAndAWholeSecondTime) {
    store.setStreamStatus("live");
    store.markActive(1);
    store.currentStreamingClients();
    const std::string text = foundation::readFile(PallavornActivityStore::activityURL());
    const nlohmann::json parsed = nlohmann::json::parse(text);
    // Comparing with dump(2) plus a newline checks the indentation and the trailing newline in one
    // step; the scan below checks that the keys appear in sorted order.
    EXPECT_EQ(text, parsed.dump(2) + "\n") << "pretty-printed, keys in order";
    const std::vector<std::string> keys = {"active", "clientCount", "clients", "heartbeatAt", "streamStatus", "updatedAt"};
    std::size_t position = 0;
    for (const auto& key : keys) {
        const auto found = text.find("\"" + key + "\"");
        ASSERT_NE(found, std::string::npos) << key;
        EXPECT_GT(found, position) << key;
        position = found;
    }
    EXPECT_EQ(parsed["clients"], nlohmann::json::array()) << "no provider: no clients";
    // Only the length is compared: 20 characters, a time in whole seconds ending in Z.
    EXPECT_EQ(parsed["heartbeatAt"].get<std::string>().size(), std::string("2026-01-31T14:05:09Z").size());
    store.markInactive();
}

TEST_F(ActivityStoreTest, CountsAndStatusesFollowTheStreamAndStopWritesTheIdleState) {
    const struct {
        const char* name;
        std::function<void(PallavornActivityStore&)> operation;
        nlohmann::json expected; // members that must match; null: no file change expected
    } steps[] = {
        {"a count of 0 counts as 1", [](auto& s) { s.markActive(0); }, {{"active", true}, {"clientCount", 1}}},
        {"a second start", [](auto& s) { s.markActive(2); }, {{"clientCount", 2}}},
        {"a status", [](auto& s) { s.setStreamStatus("live"); }, {{"streamStatus", "live"}}},
        {"one of two stops", [](auto& s) { s.markActive(1); }, {{"clientCount", 1}, {"streamStatus", "live"}}},
        {"the last stop", [](auto& s) { s.markInactive(); },
         {{"active", false}, {"clientCount", 0}, {"clients", nlohmann::json::array()}}},
    };
    for (const auto& step : steps) {
        step.operation(store);
        const auto written = file();
        for (const auto& [key, value] : step.expected.items()) {
            EXPECT_EQ(written[key], value) << step.name << ": " << key;
        }
    }
    // The idle file carries no stream status.
    EXPECT_FALSE(file().contains("streamStatus"));

    // A late status is remembered for the next activity, not written now.
    std::filesystem::remove(PallavornActivityStore::activityURL());
    store.setStreamStatus("no-camera");
    EXPECT_TRUE(file().is_null());
    store.markActive(1);
    EXPECT_EQ(file()["streamStatus"], "no-camera");
    store.markInactive();
}

TEST_F(ActivityStoreTest, AHeartbeatRewritesTheFileEverySecondWhileActiveOnly) {
    std::mutex clientsMutex;
    std::vector<PallavornStreamingClient> clients{{"zoom", 42}};
    // The store also calls the provider from its heartbeat, so the shared list is guarded by a
    // mutex.
    store.setStreamingClientsProvider([&] {
        std::lock_guard lock(clientsMutex);
        return clients;
    });
    store.markActive(1);
    const auto first = file()["heartbeatAt"].get<std::string>();
    {
        std::lock_guard lock(clientsMutex);
        clients.push_back({"teams", 43});
    }

    // A later beat has a new time and asked for the clients afresh.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    nlohmann::json later = file();
    while (later["heartbeatAt"].get<std::string>() == first && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        later = file();
    }
    EXPECT_NE(later["heartbeatAt"], first);
    EXPECT_EQ(later["updatedAt"], later["heartbeatAt"]);
    // Two clients show that the beat asked the provider again after the second client was added.
    EXPECT_EQ(later["clients"].size(), 2u);
    EXPECT_EQ(later["active"], true);

    store.markInactive();
    store.currentStreamingClients();
    const auto stopped = foundation::readFile(PallavornActivityStore::activityURL());
    // 1.5 s is longer than the one-second beat, so a beat after the stop would have changed the
    // file.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(foundation::readFile(PallavornActivityStore::activityURL()), stopped) << "no beat after the stop";
}

class ActivityPeerFault : public ActivityStoreTest {};

TEST_F(ActivityPeerFault, AClientNameThatIsNotUTF8NeitherStopsTheFileNorHidesTheOthers) {
    store.setStreamingClientsProvider([] {
        // The first name ends in two bytes that are not valid UTF-8.
        return std::vector<PallavornStreamingClient>{{"cam\xff\xfe", 42}, {"zoom", 7}};
    });
    store.markActive(2);
    const auto activity = readWithTheAppsReader();
    EXPECT_TRUE(activity.active);
    ASSERT_EQ(activity.clients.size(), 2u);
    // Each invalid byte comes back as the same three-byte sequence, and the second client still
    // arrives unchanged.
    EXPECT_EQ(activity.clients[0].signingID, "cam\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(activity.clients[1].signingID, "zoom");
    store.markInactive();
    EXPECT_FALSE(readWithTheAppsReader().active);
}

TEST_F(ActivityPeerFault, WritesThatKeepFailingAreOneSpellOfTheLog) {
    // Every write fails, as on a full disk: a file where the folder should be, so that no folder
    // can be made, whoever runs the test.
    foundation::writeFileAtomically(container.supportFolder(), "");
    std::optional<testing::CapturedLog> log(std::in_place, "default");
    {
        // A store of its own, destroyed at the end of this scope, which is when the second log
        // line appears.
        PallavornActivityStore looping;
        for (int cycle = 0; cycle < 100; ++cycle) {
            looping.markActive(1);
            looping.setStreamStatus("live");
            looping.markInactive();
        }
        looping.currentStreamingClients();
        // Three hundred failed writes give just one line while the store lives.
        ASSERT_EQ(log->lines().size(), 1u) << log->last();
        EXPECT_TRUE(log->last().starts_with("Failed to write Glimsora activity state: ")) << log->last();
    }
    const std::vector<std::string> lines = log->lines();
    // Destroying the store ends the spell and adds one summary line with the count of failures.
    ASSERT_EQ(lines.size(), 2u);
    // Each cycle's three writes, and any heartbeat that came between them.
    unsigned failures = 0;
    // sscanf returns 1 only when the line has exactly this shape and carries a count.
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "Failed to write Glimsora activity state %u times over", &failures), 1)
        << lines[1];
    EXPECT_GE(failures, 300u);
}

} // namespace
} // namespace pallavorn
