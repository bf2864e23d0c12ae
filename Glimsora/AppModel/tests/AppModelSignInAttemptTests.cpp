// Sign-in attempts that end late: only the newest attempt decides what the sign-in screen says.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

class SignInAttemptTest : public AppModelFixture {};

TEST_F(SignInAttemptTest, AnOlderAttemptThatFailsLateLeavesTheSignedOutScreenAlone) {
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));

    // The first attempt's answer is held; a second one signs in, and the user signs out.
    backend_.script(signInPath, localbackend::ScriptedAnswer::silentFor(std::chrono::minutes(10)));
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(signInPath).size() == 1; }));
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; })) << model().authMessage();
    model().signOut();

    // The first attempt now fails (its connection is closed) and its completion runs.
    CompletionCounter completions(model());
    backend_.stop();
    ASSERT_TRUE(runEventsUntil([&] { return completions.count() == 1; }));
    EXPECT_EQ(model().authMessage(), "");
    EXPECT_EQ(model().authPhase(), AuthPhase::signedOut());
}

} // namespace
} // namespace glimsora::testing
