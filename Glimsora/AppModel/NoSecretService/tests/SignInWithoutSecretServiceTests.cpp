// Signing in where no Secret Service answers on the session bus: the sign-in works for this run,
// and the model says that it will not outlast it.
#include "Glimsora/AppModel/tests/AppModelTestSupport.hpp"

#include <cstring>

namespace glimsora::testing {
namespace {

// ctest runs this program with a session bus address where nothing listens; run elsewhere, it
// would reach the user's own keyring, so it skips.
class SecretServiceMissingMends : public AppModelFixture {
protected:
    std::optional<std::string> missingSecretStore() const override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (bus != nullptr && std::strstr(bus, "glimsora-no-bus") != nullptr) {
            return std::nullopt;
        }
        return "needs DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/glimsora-no-bus";
    }
};

TEST_F(SecretServiceMissingMends, TheSignInLastsThisRunAndTheModelSaysSo) {
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    EXPECT_FALSE(model().signInLastsThisRunOnly());
    model().beginSignIn(AuthProvider::google);
    model().handleOpenURL(followLoginPage(lastOpenedURL()).absoluteString());
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase().user() != nullptr; })) << model().authMessage();
    EXPECT_TRUE(model().signInLastsThisRunOnly());
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }));

    // The next run finds no session.
    EXPECT_EQ(makeService()->restoreSession(), RestoredSession{});
    model().signOut();
    EXPECT_FALSE(model().signInLastsThisRunOnly());
}

} // namespace
} // namespace glimsora::testing
