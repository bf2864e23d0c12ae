/*
 * Tests the refresh-failure classifier against a table of status and detail pairs. Tests the local
 * back-end loader against files written to a fresh temporary folder for each test. Accepted files
 * are checked for the URLs built from them, and malformed or non-loopback files must yield
 * nothing.
 */
#include "PallavornCore/Services/AuthFailureClassifier.hpp"
#include "PallavornCore/Services/LocalBackendConfig.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

using namespace pallavorn;

TEST(AuthFailureClassifier, DecidesWhichRefreshFailuresAreDefinitive) {
    struct Case {
        int status;
        std::optional<std::string> detail;
        bool definitive;
    };
    // Mixed case and extra text around a code still match. An empty or unknown detail, no detail,
    // or a listed code under a status other than 400, 401 or 403 is not definitive.
    const Case cases[] = {
        {400, "invalid_grant", true},
        {400, "TOKEN_EXPIRED : the token expired", true},
        {400, "credential_too_old_login_again", true},
        {400, "", false},
        {400, "QUOTA_EXCEEDED", false},
        {400, std::nullopt, false},
        {401, std::nullopt, true},
        {403, "anything", true},
        {500, "USER_DISABLED", false},
        {429, "INVALID_GRANT", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AuthFailureClassifier::isDefinitiveRefreshTokenFailure(c.status, c.detail), c.definitive)
            << c.status << " " << c.detail.value_or("<none>");
    }
}

class LocalBackendConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/glimsora-backend-XXXXXX";
        // mkdtemp replaces the XXXXXX in the buffer and returns the folder it created. Each test
        // gets its own folder, which TearDown removes along with its contents.
        directory_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    std::optional<LocalBackendConfig> loadWith(const std::string& json) {
        // The temporary stream is flushed and closed at the end of this statement, so load reads
        // the whole text.
        std::ofstream(directory_ / "local-backend.json") << json;
        return LocalBackendConfig::load(directory_);
    }

    std::filesystem::path directory_;
};

TEST_F(LocalBackendConfigTest, AcceptsPlainHttpLoopbackAddresses) {
    const auto config = loadWith(R"({"backendBaseUrl": "  http://localhost:5001 \n", "other": 1})");
    ASSERT_TRUE(config.has_value());
    EXPECT_EQ(config->telemetryTokenURL().absoluteString(), "http://localhost:5001/api/telemetryToken");
    EXPECT_EQ(config->telemetryBatchURL().absoluteString(), "http://localhost:5001/api/telemetryBatch");
    EXPECT_EQ(config->authLoginURL().absoluteString(), "http://localhost:5001/desktop-login");
    EXPECT_EQ(config->servicesBaseURL().absoluteString(), "http://localhost:5001");
    EXPECT_EQ(config->webAPIKey, std::nullopt);
    EXPECT_EQ(loadWith(R"({"backendBaseUrl": "http://127.0.0.1:9", "webApiKey": "local-key"})")->webAPIKey, "local-key");

    for (const char* url : {"HTTP://LOCALHOST:5001", "http://127.0.0.1/base", "http://[::1]:8080"}) {
        EXPECT_TRUE(loadWith(std::string(R"({"backendBaseUrl": ")") + url + "\"}").has_value()) << url;
    }
}

TEST_F(LocalBackendConfigTest, RefusesEverythingElse) {
    // The entries cover a non-http scheme, non-loopback hosts, a host after "@", full-form IPv6, a
    // missing scheme, blank text, a non-string value, a key with the wrong case, a non-object
    // document and unterminated JSON.
    for (const char* json : {
             R"({"backendBaseUrl": "https://localhost:5001"})",
             R"({"backendBaseUrl": "http://192.168.1.10:5001"})",
             R"({"backendBaseUrl": "http://localhost.example.org"})",
             R"({"backendBaseUrl": "http://localhost@example.org"})",
             R"({"backendBaseUrl": "http://[0:0:0:0:0:0:0:1]"})",
             R"({"backendBaseUrl": "localhost:5001"})",
             R"({"backendBaseUrl": "   "})",
             R"({"backendBaseUrl": 5001})",
             R"({"backendBaseURL": "http://localhost"})",
             R"(["http://localhost"])",
             R"({"backendBaseUrl": "http://localhost")",
         }) {
        EXPECT_FALSE(loadWith(json).has_value()) << json;
    }
    // With no file at all, reading fails and load returns nothing instead of passing on the error.
    std::filesystem::remove(directory_ / "local-backend.json");
    EXPECT_FALSE(LocalBackendConfig::load(directory_).has_value());
}
