#include "Glimsora/Account/AuthSessionStore.hpp"

#include "AccountTestSupport.hpp"
#include "Platform/Foundation/ReferenceDate.hpp"

#include <nlohmann/json.hpp>

using namespace glimsora;
using namespace std::chrono;

namespace {

AuthSession sampleSession(std::optional<std::string> email = "ada@example.org") {
    return AuthSession{
        .uid = "user-1",
        .idToken = "id-token-1",
        .refreshToken = "refresh-token-1",
        .expiresAt = *foundation::dateFromSecondsSinceReferenceDate(818'917'357.25),
        .email = std::move(email),
    };
}

class AuthSessionStoreTest : public glimsora::testing::KeyringFixture {
protected:
    void SetUp() override {
        KeyringFixture::SetUp();
        if (!IsSkipped()) {
            secrets::deleteGenericPassword(AuthSessionStore(defaults()).baseQuery());
        }
    }

    const secrets::ReadResult storedItem() const {
        return secrets::readGenericPassword(AuthSessionStore(defaults()).baseQuery());
    }
};

} // namespace

TEST(AuthSessionCoding, WritesTheDesignsMembersAndReadsLooseForms) {
    const auto json = nlohmann::json::parse(*encodeAuthSession(sampleSession(std::nullopt)));
    EXPECT_EQ(json, (nlohmann::json{{"uid", "user-1"}, {"idToken", "id-token-1"}, {"refreshToken", "refresh-token-1"},
                                    {"expiresAt", 818'917'357.25}}));

    struct Case {
        const char* data;
        std::optional<AuthSession> expected;
    };
    const auto reference = *foundation::dateFromSecondsSinceReferenceDate(0);
    const AuthSession plain{"u", "i", "r", reference, std::nullopt};
    const Case cases[] = {
        {R"({"uid":"u","idToken":"i","refreshToken":"r","expiresAt":0})", plain},
        {R"({"uid":"u","idToken":"i","refreshToken":"r","expiresAt":0,"email":null,"extra":[1]})", plain},
        {R"({"uid":"u","idToken":"i","refreshToken":"r","expiresAt":0,"email":"e@x"})",
         AuthSession{"u", "i", "r", reference, "e@x"}},
        {R"({"uid":"u","idToken":"i","refreshToken":"r","expiresAt":"0"})", std::nullopt},
        {R"({"uid":"u","idToken":"i","expiresAt":0})", std::nullopt},
        {R"({"uid":"u","idToken":"i","refreshToken":"r","expiresAt":0,"email":5})", std::nullopt},
        {R"({"uid":"u","idToken":"i","refreshToken":"r","expiresAt":1e300})", std::nullopt},
        {R"(["uid"])", std::nullopt},
        {"not json", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeAuthSession(c.data), c.expected) << c.data;
    }
    EXPECT_EQ(decodeAuthSession(*encodeAuthSession(sampleSession())), sampleSession());
}

TEST_F(AuthSessionStoreTest, NothingStoredReadsAsNoneWithoutALogLine) {
    glimsora::testing::LogCapture log;
    EXPECT_EQ(AuthSessionStore(defaults()).read(), std::nullopt);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(AuthSessionStoreTest, SavesReplacesAndRemoves) {
    const AuthSessionStore store(defaults());
    store.save(sampleSession());
    EXPECT_EQ(store.read(), sampleSession());

    AuthSession renewed = sampleSession(std::nullopt);
    renewed.idToken = "id-token-2";
    store.save(renewed);
    EXPECT_EQ(AuthSessionStore(defaults()).read(), renewed);
    EXPECT_EQ(nlohmann::json::parse(*storedItem().data()).count("email"), 0u);

    defaults().setData(store.legacyKey, *encodeAuthSession(sampleSession()));
    store.remove();
    EXPECT_TRUE(storedItem().isNotFound());
    EXPECT_FALSE(defaults().dataValue(store.legacyKey).has_value());
    EXPECT_EQ(store.read(), std::nullopt);
    // Removing again, with nothing stored, is quiet.
    store.remove();
}

TEST_F(AuthSessionStoreTest, ALegacySessionMovesIntoTheSecretStoreOnce) {
    const AuthSessionStore store(defaults());
    defaults().setData(store.legacyKey, *encodeAuthSession(sampleSession()));

    glimsora::testing::LogCapture log;
    EXPECT_EQ(store.read(), sampleSession());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Migrated Firebase session from the user defaults to the Secret Service"});
    EXPECT_EQ(decodeAuthSession(*storedItem().data()), sampleSession());
    EXPECT_FALSE(defaults().dataValue(store.legacyKey).has_value());

    EXPECT_EQ(store.read(), sampleSession());
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(AuthSessionStoreTest, UndecodableDataReadsAsNoneAndStaysWhereItIs) {
    const AuthSessionStore store(defaults());
    ASSERT_FALSE(secrets::saveGenericPassword(store.baseQuery(), "{\"uid\":1}", "test").has_value());
    defaults().setData(store.legacyKey, *encodeAuthSession(sampleSession()));

    glimsora::testing::LogCapture log;
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_TRUE(log.messages().empty());
    EXPECT_EQ(*storedItem().data(), "{\"uid\":1}");
    EXPECT_TRUE(defaults().dataValue(store.legacyKey).has_value());

    // An undecodable legacy value is not migrated and stays too.
    secrets::deleteGenericPassword(store.baseQuery());
    defaults().setData(store.legacyKey, "garbage");
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_EQ(defaults().dataValue(store.legacyKey), "garbage");
    EXPECT_TRUE(storedItem().isNotFound());
}

TEST_F(AuthSessionStoreTest, PendingSignInIsKeptUntilClearedWhateverItsAge) {
    const PendingAuthStateStore store(defaults());
    EXPECT_EQ(store.read(), std::nullopt);
    const PendingAuthState old{"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "microsoft",
                               *foundation::dateFromSecondsSinceReferenceDate(1000)};
    store.save(old);
    EXPECT_EQ(PendingAuthStateStore(defaults()).read(), old);
    const PendingAuthState newer{"0F1E2D3C-C36C-495A-93FC-0C247A3E6E5F", "google",
                                 *foundation::dateFromSecondsSinceReferenceDate(2000.5)};
    store.save(newer);
    EXPECT_EQ(store.read(), newer);
    store.clear();
    EXPECT_EQ(store.read(), std::nullopt);

    defaults().setData(store.key, R"({"state":"s","provider":"google"})");
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_TRUE(defaults().dataValue(store.key).has_value());
}

// With no Secret Service on the bus, a failed read falls back to the legacy value, which stays
// because it could not be moved; the log says once that sessions last for this run only.
TEST(AuthSessionStoreWithoutSecretService, KeepsTheLegacyValueAndSaysSessionsLastThisRunOnly) {
    // The session bus is chosen at a process's first call, so this runs only alone in its
    // process (as ctest runs every test), before anything else reached the bus.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1) {
        GTEST_SKIP() << "runs only alone in its process";
    }
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glimsora-no-bus", 1);
    char pattern[] = "/tmp/glimsora-account-XXXXXX";
    const std::filesystem::path root = mkdtemp(pattern);
    const foundation::UserDefaults defaults(root / "user-defaults.json");
    const AuthSessionStore store(defaults);
    defaults.setData(store.legacyKey, *encodeAuthSession(sampleSession()));

    glimsora::testing::LogCapture log;
    EXPECT_EQ(store.read(), sampleSession());
    store.save(sampleSession());
    EXPECT_TRUE(defaults.dataValue(store.legacyKey).has_value());
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 4u) << log.text();
    EXPECT_EQ(messages[0].rfind("Secret Service read failed with error ", 0), 0u) << messages[0];
    EXPECT_NE(messages[1].find("kept in memory for this run only"), std::string::npos) << messages[1];
    EXPECT_EQ(messages[2].rfind("Secret Service save failed with error ", 0), 0u) << messages[2];
    EXPECT_EQ(messages[3].rfind("Secret Service save failed with error ", 0), 0u) << messages[3];
    EXPECT_EQ(log.text().find("refresh-token-1"), std::string::npos);
    std::filesystem::remove_all(root);
}
