#include "Glimsora/Account/CloudSyncError.hpp"
#include "Glimsora/Account/CloudSyncService.hpp"
#include "Glimsora/Account/FirestoreValues.hpp"
#include "Glimsora/Account/IDTokenClaims.hpp"
#include "Platform/Foundation/Base64.hpp"

#include <gtest/gtest.h>

using namespace glimsora;
using nlohmann::json;

namespace {

std::string tokenWithPayload(const std::string& payload) {
    return "eyJhbGciOiJSUzI1NiJ9." + payload + ".c2ln";
}

} // namespace

TEST(CloudSyncErrorText, MatchesTheMessagesUsersSee) {
    const std::pair<CloudSyncError, const char*> cases[] = {
        {CloudSyncError::unexpectedResponse(std::nullopt), "Firebase returned an unexpected response."},
        {CloudSyncError::unexpectedResponse("x"), "Firebase returned an unexpected response: x"},
        {CloudSyncError::httpStatus(503, std::nullopt), "Firebase request failed with HTTP 503."},
        // A body that is not the service's error is kept for the log only.
        {CloudSyncError::httpStatus(403, "<!DOCTYPE html><html><body><h1>Access Denied</h1></body></html>"),
         "Firebase request failed with HTTP 403."},
        {CloudSyncError::httpStatus(400, "USER_DISABLED : The user account has been disabled by an administrator.",
                                    {.code = "USER_DISABLED", .status = "INVALID_ARGUMENT"}),
         "Firebase request failed with HTTP 400: USER_DISABLED"},
        {CloudSyncError::credentialsRejected(400, "INVALID_REFRESH_TOKEN"),
         "Your session is no longer valid (HTTP 400: INVALID_REFRESH_TOKEN). Sign in again."},
        {CloudSyncError::invalidAuthState(),
         "Sign-in did not match a recent login attempt. Try signing in again from Glimsora."},
        {CloudSyncError::notSignedIn(), "Sign in before syncing settings."},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_STREQ(error.what(), text);
    }
}

TEST(ErrorSummary, TakesTheServicesMessageThenItsStatus) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"error":{"code":400,"message":"INVALID_REFRESH_TOKEN","status":"INVALID_ARGUMENT"}})", "INVALID_REFRESH_TOKEN"},
        {R"({"error":{"code":403,"message":7,"status":"PERMISSION_DENIED"}})", "PERMISSION_DENIED"},
        {R"({"error":{"code":403}})", std::nullopt},
        {R"({"error":"invalid_grant"})", "invalid_grant"},
        {R"({"error":5})", std::nullopt},
        {R"(["error"])", std::nullopt},
        {"<html>error</html>", std::nullopt},
    };
    for (const auto& [body, summary] : cases) {
        EXPECT_EQ(CloudSyncService::firebaseErrorSummary(body), summary) << body;
    }
}

TEST(CloudErrorPeerFault, AServiceErrorTextIsCutBeforeItIsLoggedOrShown) {
    const std::string endless(100'000, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {json{{"error", {{"message", "\u00e9" + endless}}}}.dump(), "\u00e9" + std::string(511, 'x')},
        {json{{"error", endless}}.dump(), std::string(512, 'x')},
    };
    for (const auto& [body, summary] : cases) {
        EXPECT_EQ(CloudSyncService::firebaseErrorSummary(body), summary);
    }
}

TEST(IDTokenClaims, DecodesThePayloadWithOrWithoutPadding) {
    // 10 characters of payload need "==", 12 none.
    const std::string tenCharacters = foundation::base64URLEncoded(R"({"a":1})");
    ASSERT_EQ(tenCharacters.size(), 10u);
    EXPECT_EQ(decodeFirebaseIDTokenClaims(tokenWithPayload(tenCharacters)), json({{"a", 1}}));
    const std::string twelveCharacters = foundation::base64URLEncoded(R"({"a":"b"})");
    ASSERT_EQ(twelveCharacters.size(), 12u);
    EXPECT_EQ(decodeFirebaseIDTokenClaims(tokenWithPayload(twelveCharacters)), json({{"a", "b"}}));
    // The URL-safe letters of the payload decode as their standard counterparts.
    const std::string urlSafe = foundation::base64URLEncoded(R"({"email":"a>>?@x"})");
    ASSERT_NE(urlSafe.find_first_of("-_"), std::string::npos);
    // Empty pieces between the dots are dropped.
    EXPECT_EQ(emailFromFirebaseIDToken("h.." + urlSafe + "..sig"), "a>>?@x");

    for (const std::string& token : {std::string("no-dots"), tokenWithPayload("%%%%"), tokenWithPayload("W10"),
                                    tokenWithPayload(foundation::base64URLEncoded("not json"))}) {
        EXPECT_FALSE(decodeFirebaseIDTokenClaims(token).has_value()) << token;
    }
}

TEST(IDTokenClaims, UidComesFromUserIdThenSub) {
    const auto token = [](const json& claims) { return tokenWithPayload(foundation::base64URLEncoded(claims.dump())); };
    EXPECT_EQ(uidFromFirebaseIDToken(token({{"user_id", "u"}, {"sub", "s"}})), "u");
    EXPECT_EQ(uidFromFirebaseIDToken(token({{"user_id", 5}, {"sub", "s"}})), "s");
    EXPECT_EQ(uidFromFirebaseIDToken(token({{"email", "e@x"}})), std::nullopt);
    EXPECT_EQ(emailFromFirebaseIDToken(token({{"email", false}})), std::nullopt);
}

TEST(FirestoreValues, ConvertTypedValuesToPlainJSON) {
    json mapFields = json::object();
    mapFields["a"] = {{"integerValue", "1"}};
    mapFields["b"] = {{"arrayValue", json::object()}};
    mapFields["c"] = {{"mapValue", json::object()}};
    json nestedMap = json::object();
    nestedMap["mapValue"]["fields"] = mapFields;
    const std::pair<json, std::optional<json>> cases[] = {
        {{{"stringValue", "a"}}, json("a")},
        {{{"timestampValue", "2026-12-14T05:02:37.123456Z"}}, json("2026-12-14T05:02:37.123456Z")},
        {{{"booleanValue", true}}, json(true)},
        {{{"integerValue", "2"}}, json(2)},
        {{{"integerValue", "+7"}}, json(7)},
        {{{"integerValue", "-3"}}, json(-3)},
        {{{"integerValue", "-9223372036854775808"}}, json(INT64_MIN)},
        {{{"integerValue", "9223372036854775808"}}, json("9223372036854775808")},
        {{{"integerValue", "1.5"}}, json("1.5")},
        {{{"integerValue", ""}}, json("")},
        {{{"integerValue", "-"}}, json("-")},
        {{{"integerValue", "+-1"}}, json("+-1")},
        {{{"integerValue", 4}}, json(4)},
        {{{"doubleValue", 0.25}}, json(0.25)},
        {{{"nullValue", "NULL_VALUE"}}, json(nullptr)},
        {{{"nullValue", 17}}, json(nullptr)},
        {nestedMap, json({{"a", 1}, {"b", nullptr}, {"c", nullptr}})},
        {{{"mapValue", json::object()}}, std::nullopt},
        {{{"mapValue", "x"}}, std::nullopt},
        {{{"arrayValue", {{"values", json::array()}}}}, std::nullopt},
        {json("plain"), std::nullopt},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(firestore::firestoreValueToJSON(&value), expected) << value.dump();
    }
    EXPECT_EQ(firestore::firestoreValueToJSON(nullptr), std::nullopt);
}

TEST(FirestoreValues, SettingsBecomeTypedMapsThatReadBackAsTheSameFloats) {
    VcamControlSettings settings;
    settings.filter.eyeWhite = 0.22f;
    settings.filter.clearSkin = 1.0f / 3.0f;
    settings.updatedAt = "2026-12-14T05:02:37Z";
    const json value = firestore::firestoreValue(settings);
    const json& fields = value["mapValue"]["fields"];
    EXPECT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields["schemaVersion"], json({{"integerValue", "2"}}));
    EXPECT_EQ(fields["source"], json({{"mapValue", {{"fields", {{"cameraId", {{"nullValue", "NULL_VALUE"}}}}}}}}));
    EXPECT_EQ(fields["lookPreset"], json({{"stringValue", "polished"}}));
    const json& filter = fields["filter"]["mapValue"]["fields"];
    EXPECT_EQ(filter.size(), 13u);
    EXPECT_EQ(filter["eyeWhite"], json({{"doubleValue", 0.22}}));
    EXPECT_EQ(static_cast<float>(filter["clearSkin"]["doubleValue"].get<double>()), 1.0f / 3.0f);
    EXPECT_EQ(filter["quality"], json({{"stringValue", "none"}}));
    EXPECT_EQ(filter["enabled"], json({{"booleanValue", true}}));

    settings.source.cameraId = "usb-cam-1";
    EXPECT_EQ(firestore::firestoreValue(settings)["mapValue"]["fields"]["source"]["mapValue"]["fields"]["cameraId"],
              json({{"stringValue", "usb-cam-1"}}));
}
