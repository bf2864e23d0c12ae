/*
 * Checks that with no Secret Service reachable, read, save and delete each fail as
 * serviceUnavailable. The test skips unless the session bus address contains the marker text, so
 * it never reaches a real keyring.
 */
#include "Platform/Security/Keychain.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

// ctest runs these with a session bus address where nothing listens; run elsewhere they would
// reach the user's own keyring, so they skip.
TEST(NoSecretService, EveryOperationFailsAsUnavailable) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (bus == nullptr || std::strstr(bus, "glimsora-no-bus") == nullptr) {
        GTEST_SKIP() << "needs DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/glimsora-no-bus";
    }
    const secrets::GenericPassword item{"com.durnvexel.glimsora.tests", "Session"};

    const auto read = secrets::readGenericPassword(item);
    ASSERT_NE(read.failure(), nullptr);
    EXPECT_EQ(read.failure()->kind, secrets::Failure::Kind::serviceUnavailable) << read.failure()->message;
    // The failure must carry the error's text, so it is never left empty.
    EXPECT_FALSE(read.failure()->message.empty());

    const auto save = secrets::saveGenericPassword(item, "secret-value", "Test item");
    ASSERT_TRUE(save.has_value());
    EXPECT_EQ(save->kind, secrets::Failure::Kind::serviceUnavailable);
    // The saved data must not appear in the failure's message.
    EXPECT_EQ(save->message.find("secret-value"), std::string::npos);

    const auto removal = secrets::deleteGenericPassword(item);
    ASSERT_TRUE(removal.has_value());
    EXPECT_EQ(removal->kind, secrets::Failure::Kind::serviceUnavailable);
}
