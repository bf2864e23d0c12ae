/*
 * Exercises the client's state files in its telemetry folder: damaged or oversized queue, policy
 * and back-off files, the 200-event queue cap, the install identifier, an unwritable folder, and
 * how often the policy file is opened. Most tests build on TelemetryFixture. They write files
 * before the client first runs, record frames, wait with settle() and then read the files back.
 * The os-release test needs no fixture.
 */
#include "PallavornCore/Telemetry/RuntimeInfo.hpp"
#include "PallavornCore/Telemetry/TelemetryEventQueue.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "Platform/Foundation/tests/ForeignTree.hpp"
#include "TelemetryFixture.hpp"

#include <algorithm>
#include <fstream>

using namespace telemetrytest;
using localbackend::ScriptedAnswer;

namespace {

class TelemetryFilesTest : public TelemetryFixture {};

} // namespace

TEST_F(TelemetryFilesTest, DamagedFilesReadAsEmptyAndAreRewritten) {
    // The same damaged text goes into all three files. Client and back end are reset and the
    // folder is deleted first, so every pass starts from the same disk state.
    for (const char* damage : {"not json", "{\"events\": []}", "[1, 2]", "[{\"a\":1}, 3]", ""}) {
        SCOPED_TRACE(damage);
        client_.reset();
        backend_.reset();
        fs::remove_all(directory_);
        writeFile("usage-queue.json", damage);
        writeFile("telemetry-policy.json", damage);
        writeFile("backend-backoff.json", damage);
        // A 503 keeps the event queued and writes a back-off, which shows that the back-off file
        // was rewritten. The policy object in the answer shows that the policy file was replaced.
        backend_.script("/api/telemetryBatch", ScriptedAnswer::json(503, {{"policy", {{"drop_all", false}}}}));

        record(15);
        settle();

        // The queue started empty, the policy did not drop, the back-off did not hold back.
        ASSERT_EQ(backend_.requests("/api/telemetryBatch").size(), 1u);
        EXPECT_EQ(json::parse(backend_.requests("/api/telemetryBatch")[0].body)["events"].size(), 1u);
        EXPECT_EQ(queuedCount(), 1u);
        // 66 s is the 60 s base plus the fixture's jitter of 0.5, taken as half of a 20 % spread
        // (6 s).
        EXPECT_EQ(backoff(), std::make_pair(66.0, 1)) << "the back-off file is rewritten";
        // The answer gave no ttl_seconds, so the stored policy gets an expiresAt one day after the
        // test clock's time.
        EXPECT_EQ(readFile("telemetry-policy.json"),
                  json({{"drop_all", false}, {"expiresAt", foundation::formatISO8601(clock_.now() + 24h)}}));
    }
}

TEST_F(TelemetryFilesTest, TheQueueKeepsTheNewestTwoHundredEvents) {
    pallavorn::telemetry::TelemetryStore store(folder(), clock_.function(), foundation::Logger("test", "test"),
                                               "write failed: ");
    pallavorn::telemetry::TelemetryEventQueue queue(store);
    // 205 appends against a cap of 200 drop the five oldest, so n runs from 5 to 204.
    for (int i = 0; i < 205; ++i) queue.append({{"n", i}});
    const auto events = queue.events();
    ASSERT_EQ(events.size(), 200u);
    EXPECT_EQ(events.front()["n"], 5);
    EXPECT_EQ(events.back()["n"], 204);

    // A queue that shrank under an answer: success and refusal empty it, other statuses leave it.
    writeFile("usage-queue.json", R"([{"n":1}])");
    EXPECT_TRUE(queue.removeFront(20, true));
    EXPECT_EQ(queue.events().size(), 1u);
    EXPECT_TRUE(queue.removeFront(20, false));
    EXPECT_TRUE(queue.events().empty());
}

TEST_F(TelemetryFilesTest, TheInstallIdentifierIsCreatedOnceAndSharedWithTheApp) {
    pallavorn::telemetry::TelemetryStore store(folder(), clock_.function(), foundation::Logger("test", "test"),
                                               "write failed: ");
    // A file of whitespace counts as no identifier, so a new UUID is made and written back to the
    // file.
    writeFile("install-id.txt", " \n\t");
    const std::string created = store.installID();
    EXPECT_TRUE(foundation::isUUIDString(created));
    EXPECT_EQ(foundation::readFile(directory_ / "install-id.txt"), created);
    // Repeated calls give the stored value. The file is consulted again, so text written there
    // later wins once trimmed.
    EXPECT_EQ(store.installID(), created);
    writeFile("install-id.txt", "  from-the-app\n");
    EXPECT_EQ(store.installID(), "from-the-app");
}

TEST_F(TelemetryFilesTest, AFailedWriteIsLoggedAndTheClientCarriesOn) {
    std::vector<foundation::LogRecord> records;
    std::mutex mutex;
    // The sink and the checks below share records, so both take the mutex.
    foundation::Logger::setSink([&](const foundation::LogRecord& record) {
        std::lock_guard lock(mutex);
        records.push_back(record);
    });
    // The folder's place is taken by a file: nothing can be written inside it.
    fs::create_directories(root_);
    std::ofstream(directory_) << "in the way";
    record(15);
    settle();
    // The sink is cleared before the checks so that later logging no longer reaches locals that go
    // out of scope.
    foundation::Logger::setSink({});

    // Nothing reaches the back end, and the first log record is an error with the fixed prefix.
    EXPECT_EQ(received().size(), 0u);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].level, foundation::LogLevel::error);
    EXPECT_TRUE(records[0].message.starts_with("Failed to write Glimsora telemetry state: ")) << records[0].message;
}

TEST(TelemetryRuntime, NamesTheSystemFromOsReleaseAndTheKernel) {
    // mkdtemp replaces the trailing XXXXXX in place to give a unique folder.
    char pattern[] = "/tmp/glimsora-os-release-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    std::ofstream(folder / "pretty") << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
    std::ofstream(folder / "plain") << "# comment\nNAME=Fedora\nVERSION='40 (Workstation)'\n";
    // PRETTY_NAME is used when present. Otherwise NAME and VERSION are joined with a space, with
    // quotes of either kind removed. A missing file leaves only the kernel part starting "Linux ".
    EXPECT_TRUE(pallavorn::telemetry::operatingSystemVersion(folder / "pretty")
                    .starts_with("Debian GNU/Linux 12 (bookworm); Linux "));
    EXPECT_TRUE(pallavorn::telemetry::operatingSystemVersion(folder / "plain").starts_with("Fedora 40 (Workstation); Linux "));
    EXPECT_TRUE(pallavorn::telemetry::operatingSystemVersion(folder / "missing").starts_with("Linux "));
    fs::remove_all(folder);
}

namespace {

// Telemetry files as a peer of the user's, or a damaged back end answer, could leave them.
class TelemetryFilesPeerFault : public TelemetryFixture {
protected:
    // `object` with a string member that brings its text to `bytes`.
    static std::string paddedTo(json object, std::size_t bytes) {
        // The key is inserted empty first so the dumped size already counts its name and quotes.
        // The second assignment then adds enough 'x' to reach bytes, or none if the object is
        // already that long.
        object["padding"] = "";
        object["padding"] = std::string(bytes - std::min(bytes, object.dump().size()), 'x');
        return object.dump();
    }
};

} // namespace

TEST_F(TelemetryFilesPeerFault, FilesBeyondAMegabyteAreNotRead) {
    const auto farAhead = foundation::formatISO8601(clock_.now() + 24h);
    // heeded means the file took effect and the event was held back, so nothing reaches the back
    // end.
    const struct {
        const char* file;
        json contents;
        std::size_t bytes;
        bool heeded;  // the event is then held back
    } cases[] = {
        {"telemetry-policy.json", {{"drop_all", true}}, 900'000, true},
        {"telemetry-policy.json", {{"drop_all", true}}, 1'100'000, false},
        {"backend-backoff.json", {{"backoffUntil", farAhead}, {"failureCount", 1}}, 900'000, true},
        {"backend-backoff.json", {{"backoffUntil", farAhead}, {"failureCount", 1}}, 1'100'000, false},
    };
    // Files of 900 000 bytes are read and obeyed. At 1 100 000 bytes they are skipped, and the
    // event is sent as if the file were absent.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.file) + ", " + std::to_string(testCase.bytes) + " bytes");
        client_.reset();
        backend_.reset();
        fs::remove_all(directory_);
        writeFile(testCase.file, paddedTo(testCase.contents, testCase.bytes));
        record(15);
        settle();
        EXPECT_EQ(received().size(), testCase.heeded ? 0u : 1u);
    }
}

TEST_F(TelemetryFilesPeerFault, ThePolicyIsReadOncePerChangeNotAtEveryEvent) {
    backend_.script("/api/telemetryBatch", localbackend::ScriptedAnswer::withStatus(503));
    writeFile("telemetry-policy.json", json{{"rules", json::array()}}.dump());
    // Records opens inside the folder from here on, using the inotify IN_OPEN mask.
    const foundation::testing::TouchWatch opened(directory_, IN_OPEN);
    const auto policyOpens = [&] {
        const auto names = opened.touched();
        return std::count(names.begin(), names.end(), "telemetry-policy.json");
    };
    // Alternating status card and retouched output confirms a new state on each call, so each call
    // yields one event that the policy judges.
    const auto confirmStates = [&](int count) {
        for (int state = 0; state < count; ++state) {
            record(15, state % 2 == 0 ? pallavorn::PallavornTelemetryOutput::statusCard
                                      : pallavorn::PallavornTelemetryOutput::retouched);
        }
        settle();
    };

    // The scripted 503 keeps everything queued, so the queue count shows how many events passed
    // the policy.
    confirmStates(6);
    EXPECT_EQ(policyOpens(), 1);
    EXPECT_EQ(queuedCount(), 6u);

    writeFile("telemetry-policy.json", json{{"drop_all", true}}.dump());
    confirmStates(6);
    // The file is opened once for its new contents. drop_all then keeps the six new events out,
    // leaving the queue at six.
    EXPECT_EQ(policyOpens(), 1) << "read again once it changed";
    EXPECT_EQ(queuedCount(), 6u) << "and heeded";
}
