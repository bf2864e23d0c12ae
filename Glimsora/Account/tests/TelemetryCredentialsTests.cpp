/*
 * Tests the on-disk telemetry credentials kept in a Telemetry folder under a fresh temporary root:
 * an install identifier, a user identifier and a JSON token file. The store reads a fixed now_
 * through a lambda, so expiry arithmetic in the cases is exact. Tests write files directly or
 * through the store, then check when telemetryTokenNeedsRefresh reports due, the exact JSON and
 * file mode written, and what the clear calls remove.
 */
#include "Glimsora/Account/TelemetryCredentials.hpp"

#include "Platform/Foundation/FileIO.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace glimsora;
using namespace std::chrono;
using nlohmann::json;

namespace {

class TelemetryCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array; each test
        // gets its own directory.
        char pattern[] = "/tmp/glimsora-credentials-XXXXXX";
        root_ = mkdtemp(pattern);
        // The store keeps its files here, matching the "Telemetry" name passed in credentials().
        directory_ = root_ / "Telemetry";
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    TelemetryCredentials credentials() const {
        // Builds a new store on each call; the lambda reads now_ through this, so it always sees
        // the fixture's current time.
        return TelemetryCredentials([this] { return now_; }, {{std::make_shared<foundation::HeldContainer>(root_), "Telemetry"}});
    }
    // A token valid for user-1 on INSTALL-1, expiring `left` after now_, with the expiry written
    // with milliseconds.
    json validToken(std::chrono::seconds left) const {
        return {{"schemaVersion", 1},       {"uid", "user-1"},         {"installId", "INSTALL-1"},
                {"platform", "linux"},      {"telemetryToken", "tok"},
                {"expiresAt", foundation::formatISO8601WithMilliseconds(now_ + left)}};
    }
    void writeToken(const json& token) const {
        foundation::writeFileAtomically(directory_ / "telemetry-token.json", token.dump());
    }

    std::filesystem::path root_;
    std::filesystem::path directory_;
    foundation::Date now_ = sys_days(year(2026) / 12 / 14) + hours(9);
};

} // namespace

TEST_F(TelemetryCredentialsTest, ATokenIsDueWithinThirtyDaysOfItsExpiry) {
    // Exactly 30 days left is not due, one second less is due, and an already-expired token is
    // due.
    const std::pair<seconds, bool> cases[] = {
        {days(31), false}, {days(30), false}, {days(30) - seconds(1), true}, {days(29), true}, {-hours(1), true},
    };
    for (const auto& [left, due] : cases) {
        writeToken(validToken(left));
        EXPECT_EQ(credentials().telemetryTokenNeedsRefresh("user-1", "INSTALL-1"), due) << left.count();
    }
}

TEST_F(TelemetryCredentialsTest, AnyMismatchOrDamageMakesTheTokenDue) {
    // With no token file yet, a refresh is due.
    EXPECT_TRUE(credentials().telemetryTokenNeedsRefresh("user-1", "INSTALL-1"));
    const json fresh = validToken(days(60));
    writeToken(fresh);
    EXPECT_FALSE(credentials().telemetryTokenNeedsRefresh("user-1", "INSTALL-1"));
    EXPECT_TRUE(credentials().telemetryTokenNeedsRefresh("user-2", "INSTALL-1"));
    EXPECT_TRUE(credentials().telemetryTokenNeedsRefresh("user-1", "INSTALL-2"));

    // Each change is applied alone to an otherwise fresh token: a wrong schema version or its
    // type, another platform, an empty or non-string token, an unparseable expiry, or a null uid.
    const std::pair<const char*, json> changes[] = {
        {"schemaVersion", 2}, {"schemaVersion", "1"}, {"platform", "macos"}, {"telemetryToken", ""},
        {"telemetryToken", 5}, {"expiresAt", "soon"}, {"uid", nullptr},
    };
    for (const auto& [key, value] : changes) {
        json token = fresh;
        token[key] = value;
        writeToken(token);
        EXPECT_TRUE(credentials().telemetryTokenNeedsRefresh("user-1", "INSTALL-1")) << key << "=" << value;
    }
    json withoutFraction = fresh;
    // An expiry without fractional seconds is still read, so the token is not due.
    withoutFraction["expiresAt"] = foundation::formatISO8601(now_ + days(60));
    writeToken(withoutFraction);
    EXPECT_FALSE(credentials().telemetryTokenNeedsRefresh("user-1", "INSTALL-1"));
    // Valid JSON that isn't an object is treated as damage.
    foundation::writeFileAtomically(directory_ / "telemetry-token.json", "[1]");
    EXPECT_TRUE(credentials().telemetryTokenNeedsRefresh("user-1", "INSTALL-1"));
}

TEST_F(TelemetryCredentialsTest, FilesAreWrittenPrivatelyAndClearedAtSignOut) {
    const auto& store = credentials();
    // A whitespace-only install-id file doesn't count: a new 36-character identifier is generated,
    // and the second read returns the same one.
    foundation::writeFileAtomically(directory_ / "install-id.txt", " \n");
    const std::string installID = store.telemetryInstallID();
    EXPECT_EQ(installID.size(), 36u);
    EXPECT_EQ(store.telemetryInstallID(), installID);

    store.writeTelemetryUserID("user-1");
    store.writeTelemetryToken(TelemetryTokenResult{"tok", "user-1", installID, "linux", "local",
                                                   now_ + days(90) + milliseconds(250)});
    EXPECT_EQ(foundation::readFile(directory_ / "user-id.txt"), "user-1");
    const json written = json::parse(foundation::readFile(directory_ / "telemetry-token.json"));
    EXPECT_EQ(written, json({{"schemaVersion", 1},
                             {"uid", "user-1"},
                             {"installId", installID},
                             {"platform", "linux"},
                             {"telemetryToken", "tok"},
                             {"expiresAt", "2027-03-14T09:00:00.250Z"}}));
    struct stat status {};
    ASSERT_EQ(stat((directory_ / "telemetry-token.json").c_str(), &status), 0);
    // Only the owner may read or write the token file.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_FALSE(store.telemetryTokenNeedsRefresh("user-1", installID));

    store.clearTelemetryUserID();
    store.clearTelemetryToken();
    // Clearing an already-missing token file doesn't throw.
    store.clearTelemetryToken();
    EXPECT_FALSE(std::filesystem::exists(directory_ / "user-id.txt"));
    EXPECT_FALSE(std::filesystem::exists(directory_ / "telemetry-token.json"));
    // Clearing at sign-out leaves the install identifier in place.
    EXPECT_EQ(store.telemetryInstallID(), installID);
}
