#include "CloudTestSupport.hpp"

#include "Glimsora/Account/FirestoreValues.hpp"
#include "Glimsora/Account/TelemetryCredentials.hpp"
#include "Glimsora/AppCore/Settings/SettingsFields.hpp"
#include "Platform/Foundation/FileIO.hpp"

using namespace glimsora;
using namespace std::chrono_literals;
using localbackend::ScriptedAnswer;
using nlohmann::json;

namespace {

constexpr const char* refreshPath = "/v1/token";
constexpr const char* documentPath = "/v1/projects/glimsora-b0724/databases/(default)/documents/users/local-user";
constexpr const char* commitPath = "/v1/projects/glimsora-b0724/databases/(default)/documents:commit";

class RestoreTest : public glimsora::testing::CloudFixture {
protected:
    // A session signed in by an earlier run, now expired, with a pending sign-in left over.
    void signInEarlierAndLetItExpire() {
        signIn(*makeService());
        makeService()->startLogin(AuthProvider::google);
        clock_.advance(2h);
    }
};

class DocumentTest : public glimsora::testing::CloudFixture {
protected:
    // The version of the login user's document that a read gives now.
    CloudDocumentVersion storedVersion() { return {documents().documentUpdateTime("local-user")}; }
};

} // namespace

TEST_F(RestoreTest, RejectedCredentialsSignOut) {
    const std::pair<const char*, std::function<void(localbackend::IdentityRoutes&)>> rejections[] = {
        {"TOKEN_EXPIRED", [](auto& identity) { identity.revokeTokens("local-user"); }},
        {"USER_DISABLED", [](auto& identity) { identity.setUserDisabled("local-user", true); }},
        {"USER_NOT_FOUND", [](auto& identity) { identity.deleteUser("local-user"); }},
        // The code followed by the service's explanation.
        {"USER_DISABLED",
         [this](auto&) {
             backend_.script(refreshPath,
                             ScriptedAnswer::jsonError(
                                 400, "USER_DISABLED : The user account has been disabled by an administrator."));
         }},
    };
    for (const auto& [code, reject] : rejections) {
        signInEarlierAndLetItExpire();
        reject(identity());
        glimsora::testing::LogCapture log;
        auto service = makeService();
        const RestoredSession restored = service->restoreSession();
        EXPECT_EQ(restored.signedIn, std::nullopt) << code;
        EXPECT_EQ(restored.refusal, std::string("Your session is no longer valid (HTTP 400: ") + code + "). Sign in again.");
        EXPECT_EQ(log.messages().back(), std::string("Stored session was rejected (HTTP 400: ") + code + "); signing out");
        EXPECT_EQ(service->currentSession(), std::nullopt);
        EXPECT_EQ(AuthSessionStore(defaults()).read(), std::nullopt) << code;
        EXPECT_EQ(PendingAuthStateStore(defaults()).read(), std::nullopt) << code;
        backend_.reset();
        identity().setClock(clock_.function());
    }
}

TEST_F(RestoreTest, TransientFailuresKeepTheStoredSession) {
    // Only the token service's own code for the credentials refuses them: a page from a filter on
    // the way, another code, or one that merely begins like a credentials code says nothing of
    // the account.
    const std::pair<const char*, ScriptedAnswer> failures[] = {
        {"unavailable", ScriptedAnswer::jsonError(503, "UNAVAILABLE")},
        {"a credentials code from a failing server", ScriptedAnswer::jsonError(500, "USER_DISABLED")},
        {"unknown 400", ScriptedAnswer::jsonError(400, "QUOTA_EXCEEDED")},
        {"400 INVALID_GRANT_TYPE", ScriptedAnswer::jsonError(400, "INVALID_GRANT_TYPE")},
        {"an OAuth error in lower case", ScriptedAnswer::json(400, {{"error", "invalid_grant"}})},
        {"a filter's HTML 403", ScriptedAnswer::html(403)},
        {"an HTML 401", ScriptedAnswer::html(401)},
        {"a project's 403", ScriptedAnswer::jsonError(403, "PERMISSION_DENIED")},
        {"a 401 without a code", ScriptedAnswer::json(401, {{"error", {{"code", 401}}}})},
        {"429", ScriptedAnswer::jsonError(429, "TOO_MANY_ATTEMPTS_TRY_LATER")},
        {"no answer", ScriptedAnswer::dropped()},
    };
    signInEarlierAndLetItExpire();
    const AuthSession stored = *AuthSessionStore(defaults()).read();
    for (const auto& [name, answer] : failures) {
        backend_.script(refreshPath, answer);
        glimsora::testing::LogCapture log;
        auto service = makeService();
        const RestoredSession restored = service->restoreSession();
        ASSERT_TRUE(restored.signedIn) << name;
        EXPECT_EQ(restored.signedIn->user, (GlimsoraUser{"local-user", "local-user@example.test"})) << name;
        EXPECT_EQ(service->currentSession(), stored) << name;
        EXPECT_EQ(AuthSessionStore(defaults()).read(), stored) << name;
        EXPECT_EQ(log.messages().back().rfind("Session refresh failed transiently (", 0), 0u) << log.text();
    }
    // The next use tries again and succeeds.
    auto service = makeService();
    ASSERT_TRUE(service->restoreSession().signedIn.has_value());
    EXPECT_GT(service->currentSession()->expiresAt, clock_.now() + 3000s);
}

TEST_F(RestoreTest, ARejectionOutsideRestoreReachesTheCallerAndDeletesNothing) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    clock_.advance(3600s);
    backend_.script(refreshPath, ScriptedAnswer::jsonError(400, "INVALID_REFRESH_TOKEN"));
    try {
        service->pullCloudSettings(generation);
        FAIL() << "the pull went through";
    } catch (const CloudSyncError& error) {
        EXPECT_EQ(error.kind(), CloudSyncError::Case::credentialsRejected);
        EXPECT_STREQ(error.what(), "Your session is no longer valid (HTTP 400: INVALID_REFRESH_TOKEN). Sign in again.");
    }
    EXPECT_TRUE(service->currentSession().has_value());
    EXPECT_TRUE(AuthSessionStore(defaults()).read().has_value());
}

TEST_F(RestoreTest, NothingStoredRestoresNobodyAndAStalePendingSignInGoes) {
    makeService()->startLogin(AuthProvider::google);
    clock_.advance(900s);
    EXPECT_EQ(makeService()->restoreSession(), RestoredSession{});
    EXPECT_EQ(PendingAuthStateStore(defaults()).read(), std::nullopt);
    EXPECT_TRUE(backend_.requests(refreshPath).empty());
}

TEST_F(DocumentTest, APushCommitsExactlyTheSettingsAndAPullReadsThemBack) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    VcamControlSettings settings;
    settings.source.cameraId = "usb-046d-c922";
    settings.lookPreset = LookPresetId::custom;
    settings.filter.eyeWhite = 0.3f;
    settings.filter.quality = QualityPresetId::crisp;
    settings.filter.tone = ToneId::studio;
    settings.filter.debugMode = VcamRetouchDebugMode::montage;
    settings.updatedAt = "2020-01-01T00:00:00Z";
    // Every setting, for an account without a document: the settings map whole, made only where
    // there is no document.
    const CloudUploadMark mark{"c0123456789abcdef0123456789abcdef", {7, "00112233445566778899aabbccddeeff"}};
    const CloudPushResult pushed =
        service->pushCloudSettings(settings, fieldPaths(settingsFields(settings)), {}, mark, generation);
    EXPECT_EQ(pushed, (CloudPushResult{.version = storedVersion()}));

    const auto request = backend_.requests(commitPath).at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer " + service->currentSession()->idToken);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    json write = json::object();
    write["update"]["name"] = "projects/glimsora-b0724/databases/(default)/documents/users/local-user";
    write["update"]["fields"]["uid"] = {{"stringValue", "local-user"}};
    write["update"]["fields"]["settings"] = firestore::firestoreValue(settings);
    const json markValue = {{"mapValue",
                             {{"fields",
                               {{"number", {{"integerValue", "7"}}},
                                {"run", {{"stringValue", "00112233445566778899aabbccddeeff"}}}}}}}};
    write["update"]["fields"]["uploads"] = {
        {"mapValue", {{"fields", {{"c0123456789abcdef0123456789abcdef", markValue}}}}}};
    write["updateMask"]["fieldPaths"] = json::array({"uid", "settings", "uploads.c0123456789abcdef0123456789abcdef"});
    write["updateTransforms"] = json::array({{{"fieldPath", "updatedAt"}, {"setToServerValue", "REQUEST_TIME"}}});
    write["currentDocument"] = {{"exists", false}};
    const json expected = {{"writes", json::array({write})}};
    EXPECT_EQ(json::parse(request.body), expected);
    EXPECT_EQ(request.body.find(' '), std::string::npos);
    EXPECT_EQ(request.body.find("2020-01-01"), std::string::npos);

    const CloudSettingsResult pulled = service->pullCloudSettings(generation);
    ASSERT_TRUE(pulled.exists);
    EXPECT_EQ(pulled.version, storedVersion());
    EXPECT_EQ(pulled.fields.size(), settingsFields(settings).size());
    EXPECT_EQ(pulled.uploads, (std::map<std::string, CloudUploadStamp>{{mark.computer, mark.stamp}}));
    const std::string stamp = documents().documentFields("local-user")->at("updatedAt").at("timestampValue");
    VcamControlSettings expectedBack = settings;
    expectedBack.updatedAt = stamp;
    // The sanitiser keeps gain, mask bypass and debug mode as written.
    EXPECT_EQ(*pulled.settings, expectedBack);
}

TEST_F(DocumentTest, APullReadsEachComputersMarkAndOneThatIsNotThisVersionsAsNamingNoRun) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    const auto mark = [](json number, json run) {
        return json{{"mapValue", {{"fields", {{"number", std::move(number)}, {"run", std::move(run)}}}}}};
    };
    documents().setDocumentFields(
        "local-user",
        {{"uid", {{"stringValue", "local-user"}}},
         {"settings", firestore::firestoreValue(VcamControlSettings{})},
         {"uploads",
          {{"mapValue",
            {{"fields",
              {{"cthisversion", mark({{"integerValue", "7"}}, {{"stringValue", "r7"}})},
               {"canolderversion", {{"integerValue", "4"}}},
               {"cnotanumber", {{"stringValue", "4"}}},
               {"cbelowzero", mark({{"integerValue", "-1"}}, {{"stringValue", "r7"}})},
               {"cwithoutrun", mark({{"integerValue", "7"}}, {{"integerValue", "7"}})}}}}}}}});
    const CloudSettingsResult pulled = service->pullCloudSettings(generation);
    EXPECT_EQ(pulled.uploads, (std::map<std::string, CloudUploadStamp>{{"cthisversion", {7, "r7"}},
                                                                      {"canolderversion", {4, ""}},
                                                                      {"cnotanumber", {0, ""}},
                                                                      {"cbelowzero", {0, ""}},
                                                                      {"cwithoutrun", {0, ""}}}));
}

TEST_F(DocumentTest, APushOfSomeSettingsLeavesTheOthersAsTheDocumentHoldsThem) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    VcamControlSettings elsewhere;
    elsewhere.filter.quality = QualityPresetId::crisp;
    elsewhere.filter.tone = ToneId::studio;
    elsewhere.source.cameraId = "usb-046d-c922";
    documents().setDocumentFields("local-user", {{"uid", {{"stringValue", "local-user"}}},
                                                 {"settings", firestore::firestoreValue(elsewhere)}});
    VcamControlSettings here;
    here.filter.tone = ToneId::warm;
    const CloudDocumentVersion read = storedVersion();
    service->pushCloudSettings(here, {"filter.tone", "source.cameraId", "not.a.setting"}, read, std::nullopt, generation);

    const json body = json::parse(backend_.requests(commitPath).at(0).body);
    EXPECT_EQ(body["writes"][0]["updateMask"]["fieldPaths"],
              json::array({"uid", "settings.filter.tone", "settings.source.cameraId"}));
    EXPECT_EQ(body["writes"][0]["currentDocument"], (json{{"updateTime", *read.updateTime}}));
    VcamControlSettings expected = elsewhere;
    expected.filter.tone = ToneId::warm;
    expected.source.cameraId.reset();
    VcamControlSettings pulled = *service->pullCloudSettings(generation).settings;
    pulled.updatedAt.reset();
    EXPECT_EQ(pulled, expected);
}

TEST_F(DocumentTest, AnUploadMadeOnAnotherVersionThanTheStoresIsRefusedAndChangesNothing) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    VcamControlSettings settings;
    settings.filter.tone = ToneId::warm;
    const std::vector<std::string> tone = {"filter.tone"};
    ASSERT_FALSE(service->pushCloudSettings(settings, tone, {}, std::nullopt, generation).documentChanged);
    const CloudDocumentVersion first = storedVersion();

    glimsora::testing::LogCapture log;
    EXPECT_TRUE(service->pushCloudSettings(settings, tone, {}, std::nullopt, generation).documentChanged) << "the document exists now";
    settings.filter.tone = ToneId::studio;
    const CloudPushResult second = service->pushCloudSettings(settings, tone, first, std::nullopt, generation);
    EXPECT_EQ(second, (CloudPushResult{.version = storedVersion()}));
    EXPECT_NE(second.version, first);
    settings.filter.tone = ToneId::soft;
    EXPECT_TRUE(service->pushCloudSettings(settings, tone, first, std::nullopt, generation).documentChanged) << "it changed since";
    EXPECT_EQ(service->pullCloudSettings(generation).settings->filter.tone, ToneId::studio);
    EXPECT_TRUE(log.errors().empty()) << "a refusal is an answer:\n" << log.text();
}

TEST_F(DocumentTest, APullReadsEveryValueTypeThroughTheSanitiser) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    documents().setDocumentFields("local-user", {
        {"uid", {{"stringValue", "local-user"}}},
        {"updatedAt", {{"timestampValue", "2026-12-14T09:00:00.123456Z"}}},
        {"settings", {{"mapValue", {{"fields", {
            {"schemaVersion", {{"integerValue", "+7"}}},
            {"source", {{"mapValue", {{"fields", {{"cameraId", {{"nullValue", "NULL_VALUE"}}}}}}}}},
            {"lookPreset", {{"stringValue", "studio"}}},
            {"filter", {{"mapValue", {{"fields", {
                {"enabled", {{"booleanValue", true}}},
                {"clearSkin", {{"doubleValue", 2.5}}},
                {"eyeBags", {{"integerValue", "0"}}},
                {"wrinkles", {{"arrayValue", {{"values", json::array()}}}}},
                {"tone", {{"stringValue", "window"}}},
            }}}}}},
        }}}}}},
    });
    const CloudSettingsResult pulled = service->pullCloudSettings(generation);
    ASSERT_TRUE(pulled.exists);
    // What it holds readable, a camera held as null among it; an array is no value, and a strength
    // out of its range is read clamped but not held: this computer's value goes up in its place.
    EXPECT_EQ(pulled.fields, (std::set<std::string>{"schemaVersion", "source.cameraId", "lookPreset", "filter.enabled",
                                                    "filter.eyeBags", "filter.tone"}));
    const VcamControlSettings& settings = *pulled.settings;
    EXPECT_EQ(settings.schemaVersion, 2);
    EXPECT_EQ(settings.source.cameraId, std::nullopt);
    EXPECT_EQ(settings.lookPreset, LookPresetId::studio);
    EXPECT_TRUE(settings.filter.enabled);
    EXPECT_EQ(settings.filter.clearSkin, 1.0f);
    EXPECT_EQ(settings.filter.eyeBags, 0.0f);
    EXPECT_EQ(settings.filter.wrinkles, VcamControlSettings::defaults().filter.wrinkles);
    EXPECT_EQ(settings.filter.tone, ToneId::window);
    EXPECT_EQ(settings.updatedAt, "2026-12-14T09:00:00.123456Z");

    // A copy this app could not have written is no settings, never the defaults.
    for (const json& damaged :
         {json{{"stringValue", "x"}}, json{{"mapValue", {{"fields", {{"other", {{"booleanValue", true}}}}}}}}}) {
        documents().setDocumentFields("local-user", {{"settings", damaged}});
        EXPECT_EQ(
            service->pullCloudSettings(generation),
            (CloudSettingsResult{
                .exists = true, .settings = std::nullopt, .fields = {}, .version = storedVersion(), .uploads = {}}))
            << damaged.dump();
    }
}

TEST_F(DocumentTest, AMissingDocumentIsNoErrorButAForbiddenOneIs) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    {
        glimsora::testing::LogCapture log;
        EXPECT_EQ(service->pullCloudSettings(generation), CloudSettingsResult{});
        EXPECT_TRUE(log.errors().empty()) << "a new account's missing document logged as an error:\n" << log.text();
    }
    // A success that holds no document says nothing of it.
    for (const ScriptedAnswer& noDocument : {ScriptedAnswer::withStatus(200), ScriptedAnswer::json(200, json::object()),
                                             ScriptedAnswer::json(200, {{"name", "users/local-user"}}),
                                             ScriptedAnswer::json(200, {{"fields", json::object()}})}) {
        backend_.script(documentPath, noDocument);
        try {
            service->pullCloudSettings(generation);
            FAIL() << "an answer without a document read as one: " << noDocument.body;
        } catch (const CloudSyncError& error) {
            EXPECT_EQ(error.kind(), CloudSyncError::Case::unexpectedResponse) << noDocument.body;
        }
    }

    // Only the document store's own answer says that there is no document.
    for (const ScriptedAnswer& notTheStore : {ScriptedAnswer::html(404), ScriptedAnswer::withStatus(404),
                                              ScriptedAnswer::jsonError(404, "Not Found")}) {
        backend_.script(documentPath, notTheStore);
        glimsora::testing::LogCapture log;
        try {
            service->pullCloudSettings(generation);
            FAIL() << "a 404 without the store's NOT_FOUND read as no document: " << notTheStore.body;
        } catch (const CloudSyncError& error) {
            EXPECT_EQ(error.status(), 404);
        }
        EXPECT_EQ(log.errors().size(), 1u) << log.text();
    }

    backend_.script(documentPath, ScriptedAnswer::jsonError(403, "Missing or insufficient permissions."));
    try {
        service->pullCloudSettings(generation);
        FAIL() << "a forbidden document was read";
    } catch (const CloudSyncError& error) {
        EXPECT_EQ(error.kind(), CloudSyncError::Case::httpStatus);
        EXPECT_STREQ(error.what(), "Firebase request failed with HTTP 403.");
        EXPECT_EQ(error.detail(), "Missing or insufficient permissions.");
    }

    // The user's tokens revoked: the refused ID token's renewal is refused for good, which reaches
    // the caller; the session stays for the caller to end.
    identity().revokeTokens("local-user");
    try {
        service->pushCloudSettings(VcamControlSettings::defaults(), {"filter.tone"}, {}, std::nullopt, generation);
        FAIL() << "a revoked token committed";
    } catch (const CloudSyncError& error) {
        EXPECT_EQ(error.kind(), CloudSyncError::Case::credentialsRejected);
        EXPECT_STREQ(error.what(), "Your session is no longer valid (HTTP 400: TOKEN_EXPIRED). Sign in again.");
    }
    EXPECT_TRUE(service->currentSession().has_value());
}

TEST_F(DocumentTest, NobodySignedInCannotPullOrPush) {
    auto service = makeService();
    const SessionGeneration generation{1, "local-user"};
    EXPECT_THROW(service->pullCloudSettings(generation), CloudSyncError);
    EXPECT_THROW(service->pushCloudSettings(VcamControlSettings::defaults(), {"filter.tone"}, {}, std::nullopt, generation), CloudSyncError);
    EXPECT_TRUE(backend_.requests().empty());
}

TEST_F(DocumentTest, ATelemetryTokenIsProvisionedForTheSignedInUser) {
    auto service = makeService();
    TelemetryCredentials credentials(clock_.function(), {{std::make_shared<foundation::HeldContainer>(root_), "Telemetry"}});
    credentials.refreshTelemetryTokenIfNeeded(*service, std::nullopt, true, "1.2.3");
    EXPECT_TRUE(backend_.requests("/api/telemetryToken").empty());

    const SessionGeneration generation = signIn(*service);
    const std::string installID = credentials.telemetryInstallID();
    credentials.refreshTelemetryTokenIfNeeded(*service, generation, false, std::nullopt);
    const auto request = backend_.requests("/api/telemetryToken").at(0);
    EXPECT_EQ(json::parse(request.body), json({{"installId", installID}, {"platform", "linux"}}));
    EXPECT_EQ(request.header("Authorization"), "Bearer " + service->currentSession()->idToken);
    const json stored = json::parse(foundation::readFile(root_ / "Telemetry" / "telemetry-token.json"));
    EXPECT_EQ(stored["uid"], "local-user");
    EXPECT_EQ(stored.count("kind"), 0u);

    // The token is valid for long enough only by the back end's clock, so a forced refresh is
    // what asks again; an answer without the required fields leaves the file as it was.
    backend_.script("/api/telemetryToken", ScriptedAnswer::json(200, {{"token", "t"}, {"uid", "u"}, {"installId", "i"},
                                                                      {"platform", "linux"}}));
    glimsora::testing::LogCapture log;
    credentials.refreshTelemetryTokenIfNeeded(*service, generation, true, "1.2.3");
    EXPECT_EQ(json::parse(backend_.requests("/api/telemetryToken").at(1).body)["appVersion"], "1.2.3");
    EXPECT_EQ(log.messages().back(),
              "Failed to refresh telemetry token: Firebase returned an unexpected response: Telemetry token function "
              "omitted required fields. Keys: installId, platform, token, uid.");
    EXPECT_EQ(json::parse(foundation::readFile(root_ / "Telemetry" / "telemetry-token.json")), stored);
}
