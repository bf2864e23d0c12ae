/*
 * Tests the analytics set-up against a local back end: most tests build an AnalyticsService on a
 * temporary folder, user defaults of their own and a client pointed at the back end's capture
 * route, then read back the messages the back end accepted. Delivery happens in the background, so
 * the fixture polls: awaitMessages waits for a count, and settle sends a marker and waits for it
 * so that the absence of a message can be asserted. The cases cover the identity and common
 * properties of every event, the one-time first-launch event, malformed and lower-case
 * identifiers, silence before set-up or without a token, and failing endpoints.
 */
#include "Glimsora/Analytics/AnalyticsService.hpp"
#include "Platform/Foundation/FileIO.hpp"
#include "Platform/Foundation/UUID.hpp"
#include "tools/LocalBackend/AnalyticsRoutes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using glimsora::AnalyticsClient;
using glimsora::AnalyticsService;
using nlohmann::json;

namespace {

// A local back end, a telemetry folder and user defaults of the test's own, and a client set up
// by an AnalyticsService on them.
class AnalyticsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the Xs in place, so the pattern must be a writable array; each test
        // gets a new folder, removed again in TearDown.
        char pattern[] = "/tmp/glimsora-analytics-XXXXXX";
        root_ = mkdtemp(pattern);
        backend_.start();
    }
    void TearDown() override {
        backend_.stop();
        fs::remove_all(root_);
    }

    fs::path telemetryDirectory() const { return root_ / "Telemetry"; }
    foundation::UserDefaults defaults() const { return foundation::UserDefaults(root_ / "user-defaults.json"); }

    // The telemetry folder is "Telemetry" in a container at root_, so telemetryDirectory() is
    // where the service reads and writes "install-id.txt". The service keeps a pointer to client_,
    // which lives as long as the fixture.
    AnalyticsService makeService() {
        return AnalyticsService({
            .telemetryFolder = {std::make_shared<foundation::HeldContainer>(root_), "Telemetry"},
            .defaults = defaults(),
            .endpoint = glimsora::AnalyticsEndpoint::localBackend(*foundation::URL::parse(backend_.baseURL())),
            .client = &client_,
        });
    }

    void writeInstallID(const std::string& text) {
        // The folder is made here because the service has not yet run to create it.
        foundation::createDirectories(telemetryDirectory());
        foundation::writeFileAtomically(telemetryDirectory() / "install-id.txt", text);
    }

    std::vector<json> messages() { return backend_.routes<localbackend::AnalyticsRoutes>().messages(); }

    // The accepted messages once there are `count` (waiting up to ten seconds).
    std::vector<json> awaitMessages(std::size_t count) {
        // 1000 tries of 10 ms give the ten seconds; after a timeout it still returns what arrived,
        // and the caller's comparison reports the shortfall.
        for (int i = 0; i < 1000 && messages().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return messages();
    }

    // Sends a marker event of its own and waits for it: every message sent before it has been
    // answered too. Returns what came before it.
    std::vector<json> settle() {
        // The counter gives each marker in a test its own name, so a marker from an earlier
        // settle() is never taken for the new one.
        const std::string marker = "settled-" + std::to_string(++markers_);
        client_.capture(marker);
        for (int i = 0; i < 1000; ++i) {
            auto all = messages();
            if (!all.empty() && all.back().value("event", "") == marker) {
                // Dropping the marker leaves only the messages the test is about.
                all.pop_back();
                return all;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the marker event never arrived";
        return messages();
    }

    fs::path root_;
    localbackend::LocalBackend backend_;
    AnalyticsClient client_;
    int markers_ = 0;
};

std::vector<std::string> eventNames(const std::vector<json>& messages) {
    std::vector<std::string> names;
    // Messages without an "event" field, such as an identify, are named by their type in
    // parentheses: type "identify" gives "(identify)".
    for (const auto& message : messages) names.push_back(message.value("event", "(" + message.value("type", "") + ")"));
    return names;
}

} // namespace

TEST_F(AnalyticsFixture, AFreshInstallationSendsItsSessionWithTheInstallIdentity) {
    auto service = makeService();
    service.setup();
    service.captureFirstLaunchIfNeeded();
    const std::string installID = foundation::readFile(telemetryDirectory() / "install-id.txt");
    ASSERT_TRUE(foundation::isUUIDString(installID));
    EXPECT_EQ(defaults().boolValue(AnalyticsService::firstLaunchSentKey), true);

    client_.capture("app_started");
    // The "platform" given here replaces the common "linux" value for this event only.
    client_.capture("sign_in_started", {{"provider", "google"}, {"platform", "overridden"}});
    // From here distinctId is "user-1", for the identify message itself and the next two events;
    // reset() returns it to the install identifier.
    client_.identify("user-1");
    client_.capture("sign_in_completed");
    client_.capture("sign_out");
    client_.reset();
    client_.capture("app_started");
    const auto sent = awaitMessages(7);

    ASSERT_EQ(eventNames(sent), (std::vector<std::string>{"app_first_launch", "app_started", "sign_in_started",
                                                           "(identify)", "sign_in_completed", "sign_out", "app_started"}));
    const std::vector<std::string> distinctIDs{installID, installID, installID, "user-1", "user-1", "user-1", installID};
    for (std::size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i]["distinctId"], distinctIDs[i]);
        EXPECT_EQ(sent[i]["anonymousId"], installID);
        EXPECT_EQ(sent[i]["properties"]["install_id"], installID);
        EXPECT_TRUE(foundation::isUUIDString(sent[i]["messageId"]));
    }
    EXPECT_EQ(sent[0]["properties"]["platform"], "linux");
    EXPECT_EQ(sent[6]["properties"]["platform"], "linux");
    // An event's own properties win over the super-properties.
    EXPECT_EQ(sent[2]["properties"], (json{{"platform", "overridden"}, {"install_id", installID}, {"provider", "google"}}));
}

TEST_F(AnalyticsFixture, TheFirstLaunchEventGoesOnlyWithANewIdentifierAndOnlyOnce) {
    struct Case {
        const char* name;
        std::optional<std::string> installIDFile;
        bool flagAlreadySet;
        bool firstLaunchSent;
        // The identifier used; empty: a new one.
        std::string installID;
    };
    // Written in upper case, the canonical form, so the identifier used equals the file's text
    // once trimmed.
    const std::string existing = "2B7E6C1A-5D0F-4E3B-9A8C-1F2E3D4C5B6A";
    const std::vector<Case> cases{
        {"fresh installation", std::nullopt, false, true, ""},
        {"identifier left by the camera daemon", "  " + existing + "\n", false, false, existing},
        {"flag already set", std::nullopt, true, false, ""},
        {"blank identifier file", " \n\t", false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, empty defaults and an emptied back end, so
        // nothing from the previous case carries over.
        fs::remove_all(root_);
        fs::create_directories(root_);
        backend_.reset();
        if (c.installIDFile) writeInstallID(*c.installIDFile);
        if (c.flagAlreadySet) defaults().setBool(AnalyticsService::firstLaunchSentKey, true);

        auto service = makeService();
        service.setup();
        service.captureFirstLaunchIfNeeded();
        const auto sent = settle();

        EXPECT_EQ(!sent.empty() && sent.front()["event"] == "app_first_launch", c.firstLaunchSent);
        // The flag ends up set in every case, including those that sent no event.
        EXPECT_EQ(defaults().boolValue(AnalyticsService::firstLaunchSentKey), true);
        const std::string used = service.resolveInstallID();
        if (c.installID.empty()) {
            EXPECT_TRUE(foundation::isUUIDString(used)) << used;
            EXPECT_EQ(foundation::readFile(telemetryDirectory() / "install-id.txt"), used);
        } else {
            EXPECT_EQ(used, c.installID);
        }
        // The second start of the same installation sends nothing of the kind.
        backend_.reset();
        // A new service on the same folder and defaults sees the flag and sends nothing, even
        // without setup().
        makeService().captureFirstLaunchIfNeeded();
        EXPECT_EQ(eventNames(settle()), std::vector<std::string>{});
    }
}

TEST_F(AnalyticsFixture, AnIdentifierThatIsNoUUIDIsSentButNotUsedAsIdentity) {
    writeInstallID("edited-by-hand");
    auto service = makeService();
    service.setup();
    const auto sent = settle();
    // Exactly one message, the marker: setup() sends no event of its own.
    ASSERT_EQ(backend_.routes<localbackend::AnalyticsRoutes>().messages().size(), 1u);
    const auto marker = backend_.routes<localbackend::AnalyticsRoutes>().messages().front();
    EXPECT_TRUE(sent.empty());
    // The file's text still goes out unchanged as the install_id property.
    EXPECT_EQ(marker["properties"]["install_id"], "edited-by-hand");
    EXPECT_TRUE(foundation::isUUIDString(marker["anonymousId"]));
}

TEST_F(AnalyticsFixture, ALowerCaseIdentifierIsTheIdentityInItsCanonicalForm) {
    // The property keeps the file's lower-case text while the identity is upper-cased.
    writeInstallID("2b7e6c1a-5d0f-4e3b-9a8c-1f2e3d4c5b6a");
    makeService().setup();
    client_.capture("app_started");
    const auto sent = awaitMessages(1);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["anonymousId"], "2B7E6C1A-5D0F-4E3B-9A8C-1F2E3D4C5B6A");
    EXPECT_EQ(sent[0]["properties"]["install_id"], "2b7e6c1a-5d0f-4e3b-9a8c-1f2e3d4c5b6a");
}

TEST_F(AnalyticsFixture, NothingIsSentBeforeSetUpOrWithoutAProjectToken) {
    // Capture and identify come before the client has been set up; the later capture has an empty
    // token.
    client_.capture("too_early");
    client_.identify("user-1");
    client_.setup({.projectToken = "", .ingestionEndpoint = *foundation::URL::parse(backend_.baseURL() + "/analytics/capture"),
                   .anonymousIdentifier = {}});
    client_.capture("no_token");
    // Give a wrongly sent message every chance to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // requests() holds every request the back end received, not only accepted messages, so any
    // attempt at all would show here.
    EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(AnalyticsFixture, AFailingEndpointNeverReachesTheCaller) {
    // The address is kept before stopping, so the client sends to a port where nothing listens.
    const std::string deadAddress = backend_.baseURL();
    backend_.stop();
    {
        AnalyticsClient client;
        client.setup({.projectToken = "local-analytics-token",
                      .ingestionEndpoint = *foundation::URL::parse(deadAddress + "/analytics/capture"),
                      .anonymousIdentifier = {}});
        EXPECT_NO_THROW(client.capture("app_started"));
        EXPECT_NO_THROW(client.identify("user-1"));
        // Destroyed with the messages still on their way.
    }
    backend_.start();
    // A server error, a dropped connection and a wrong token, in the order the messages go.
    backend_.script("/analytics/capture", localbackend::ScriptedAnswer::withStatus(500));
    backend_.script("/analytics/capture", localbackend::ScriptedAnswer::dropped());
    backend_.script("/analytics/capture", localbackend::ScriptedAnswer::jsonError(401, "Unknown project token."));
    auto service = makeService();
    service.setup();
    client_.capture("answered_500");
    client_.capture("dropped");
    client_.capture("refused");
    // The client goes on sending after every kind of failure.
    client_.capture("delivered");
    EXPECT_EQ(eventNames(awaitMessages(1)), std::vector<std::string>{"delivered"});
}
