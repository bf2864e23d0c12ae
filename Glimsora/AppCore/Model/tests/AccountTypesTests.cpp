/*
 * Checks four things: case-sensitive raw-value lookup for AuthProvider, JSON coding of
 * GlimsoraUser with and without an email, equality of AuthPhase values, and that each fixed URL is
 * https with the expected path and no query.
 */
#include "Glimsora/AppCore/Model/AccountTypes.hpp"
#include "Glimsora/AppCore/Model/GlimsoraConstants.hpp"
#include "Glimsora/AppCore/Model/JSONCoding.hpp"

#include <gtest/gtest.h>

using namespace glimsora;

TEST(AuthProvider, MatchesRawValuesExactly) {
    EXPECT_EQ(fromRawValue<AuthProvider>("microsoft"), AuthProvider::microsoft);
    // Lookup compares text exactly, so this capitalised text matches no case.
    EXPECT_EQ(fromRawValue<AuthProvider>("Google"), std::nullopt);
    EXPECT_EQ(allCases<AuthProvider>().front(), AuthProvider::google);
}

TEST(GlimsoraUser, CodingLeavesOutAMissingEmail) {
    const GlimsoraUser user{.uid = "u1", .email = std::nullopt};
    // A missing email is left out of the JSON, and the uid alone decodes back to an equal user.
    EXPECT_EQ(toJSON(user), nlohmann::json({{"uid", "u1"}}));
    EXPECT_EQ(glimsoraUserFromJSON(nlohmann::json({{"uid", "u1"}})), user);
    const GlimsoraUser withEmail{.uid = "u1", .email = "a@b.c"};
    EXPECT_EQ(glimsoraUserFromJSON(toJSON(withEmail)), withEmail);
    // uid is required and must be a string.
    EXPECT_THROW(glimsoraUserFromJSON(nlohmann::json({{"email", "a@b.c"}})), DecodingError);
    EXPECT_THROW(glimsoraUserFromJSON(nlohmann::json({{"uid", 5}})), DecodingError);
}

TEST(AuthPhase, ComparesCasesAndUsers) {
    const auto alice = AuthPhase::signedIn({.uid = "u1", .email = "a@b.c"});
    EXPECT_EQ(alice, AuthPhase::signedIn({.uid = "u1", .email = "a@b.c"}));
    // Equality compares the whole user, email included, so a different or absent email makes the
    // phases unequal.
    EXPECT_NE(alice, AuthPhase::signedIn({.uid = "u1", .email = "other@b.c"}));
    EXPECT_NE(alice, AuthPhase::signedIn({.uid = "u1", .email = std::nullopt}));
    EXPECT_NE(AuthPhase::restoring(), AuthPhase::signedOut());
    // Only a signed-in phase carries a user.
    EXPECT_EQ(AuthPhase::signedOut().user(), nullptr);
    EXPECT_EQ(alice.user()->uid, "u1");
}

TEST(GlimsoraConstants, KeepTheirPathsOnHttps) {
    const std::pair<const foundation::URL&, const char*> cases[] = {
        {GlimsoraConstants::authLoginURL(), "/desktop-login"},
        {GlimsoraConstants::telemetryTokenFunctionURL(), "/api/telemetryToken"},
        {GlimsoraConstants::telemetryFunctionURL(), "/api/telemetryBatch"},
        {GlimsoraConstants::helpURL(), "/help"},
        {GlimsoraConstants::licensesURL(), "/licenses"},
    };
    for (const auto& [url, path] : cases) {
        EXPECT_EQ(url.scheme(), "https");
        EXPECT_EQ(url.path(), path);
        EXPECT_FALSE(url.query().has_value());
    }
    // The accessor returns the same object on each call, not a freshly built URL.
    EXPECT_EQ(&GlimsoraConstants::helpURL(), &GlimsoraConstants::helpURL());
}
