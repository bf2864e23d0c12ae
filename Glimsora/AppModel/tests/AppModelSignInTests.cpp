// The sign-in callback URL, and the telemetry credential renewed when the telemetry service
// refuses it.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

class AppModelSignInTest : public AppModelFixture {};

TEST_F(AppModelSignInTest, OnlyAGlimsoraURLWithTokenAndStateCompletesASignIn) {
    model().start();
    // Without a stored session, start() settles signed out; the cases need that state so that any
    // authMessage change a URL causes is seen.
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    const std::string mismatch = CloudSyncError::invalidAuthState().what();
    struct Case {
        const char* url;
        // The authMessage the URL leads to; "" when it is ignored.
        std::string expected;
    };
    // The first eight are ignored: another scheme (case counts), a missing item, an item with no
    // value sign, or an escape that cannot be decoded. The last two reach the sign-in check and
    // are refused with the state error, so neither a host and path nor empty values keep a URL
    // from that check.
    const std::vector<Case> cases = {
        {"GLIMSORA://auth?token=t&state=s", ""},
        {"https://auth?token=t&state=s", ""},
        {"glimsora-auth?token=t&state=s", ""},
        {"glimsora://auth?state=s", ""},
        {"glimsora://auth?token&state=s", ""},
        {"glimsora://auth?token=t&state", ""},
        {"glimsora://auth", ""},
        {"glimsora:%zz", ""},
        {"glimsora://any/path?token=t&state=s", mismatch},
        {"glimsora:?token=&state=", mismatch},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url);
        std::vector<std::string> messages;
        // The lambda holds a reference to this iteration's vector, so the connection is cut at the
        // end of each case, before the vector goes away.
        const auto connection = QObject::connect(&model(), &GlimsoraAppModel::authMessageChanged,
                                                 [&] { messages.push_back(model().authMessage()); });
        model().handleOpenURL(test.url);
        // A tenth of a second lets any queued work post a message; an ignored URL must post none
        // in that time.
        runEventsFor(std::chrono::milliseconds(100));
        if (test.expected.empty()) {
            EXPECT_TRUE(messages.empty());
        } else {
            // Refused before any exchange: it never reads as completing.
            EXPECT_EQ(model().authMessage(), test.expected);
            EXPECT_EQ(std::count(messages.begin(), messages.end(), "Completing sign-in..."), 0);
            EXPECT_EQ(model().authPhase(), AuthPhase::signedOut());
        }
        QObject::disconnect(connection);
    }

    // The first "token" item counts.
    model().beginSignIn(AuthProvider::microsoft);
    const foundation::URL callback = followLoginPage(lastOpenedURL());
    // The appended pair would fail the state check, so reaching a signed-in user shows that the
    // callback's own pair was used.
    model().handleOpenURL(callback.absoluteString() + "&token=second&state=second");
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase().user() != nullptr; })) << model().authMessage();
    // The fourth analytics call records the start of the sign-in, with its provider.
    EXPECT_EQ(analytics_->calls.at(3), "capture sign_in_started provider=microsoft");
}

TEST_F(AppModelSignInTest, ARejectedTelemetryCredentialForcesANewTokenAfterStart) {
    storeSignedInSession();
    model();
    // Building the model does not hand over the rejection hook; the environment's observer sets it
    // once start() runs.
    EXPECT_FALSE(rejectCredential_) << "observed from start() on";
    startSignedInAndWait(LoadState::ready);
    ASSERT_TRUE(rejectCredential_);
    // The token obtained at sign-in is fresh, so only a forced refresh asks again.
    ASSERT_EQ(backend_.requests(tokenPath).size(), 1u);
    const std::string first = foundation::readFile(telemetryFolder() / "telemetry-token.json");
    // The rejection makes a second request to the token route, and the new token replaces the
    // stored file's contents.
    rejectCredential_();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(tokenPath).size() == 2; }));
    ASSERT_TRUE(runEventsUntil(
        [&] { return foundation::readFile(telemetryFolder() / "telemetry-token.json") != first; }));
}

} // namespace
} // namespace glimsora::testing
