// Sign-in attempts that end late, and links delivered more than once: only the newest attempt,
// and in it the first delivery that took its state, decide what the sign-in screen says.
#include "AppModelTestSupport.hpp"

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

class SignInAttemptTest : public AppModelFixture {};

// Every sign-in message the model shows while this lives.
class AuthMessages {
public:
    explicit AuthMessages(GlimsoraAppModel& model)
        : connection_(QObject::connect(&model, &GlimsoraAppModel::authMessageChanged,
                                       [this, &model] { all.push_back(model.authMessage()); })) {}
    ~AuthMessages() { QObject::disconnect(connection_); }
    AuthMessages(const AuthMessages&) = delete;
    AuthMessages& operator=(const AuthMessages&) = delete;

    std::vector<std::string> all;

private:
    QMetaObject::Connection connection_;
};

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

// A browser that opens the sign-in link twice (a prompt confirmed twice, a reload) hands it over
// twice: in one message, whose deliveries complete side by side, or later, after the first has
// decided the sign-in. The first delivery's outcome stands either way.
TEST_F(SignInAttemptTest, ALinkDeliveredTwiceInOneHandOverSignsInOnce) {
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    model().beginSignIn(AuthProvider::google);
    const std::string link = followLoginPage(lastOpenedURL()).absoluteString();
    AuthMessages messages(model());

    // As the app hands one message's links to the model.
    model().handleOpenURL(link);
    model().handleOpenURL(link);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::saved; }, 10s))
        << model().authMessage();
    EXPECT_EQ(model().authPhase().user()->uid, "local-user");
    EXPECT_EQ(messages.all, (std::vector<std::string>{"Completing sign-in...", ""}));
    EXPECT_EQ(backend_.requests(signInPath).size(), 1u) << "the token was exchanged twice";
}

TEST_F(SignInAttemptTest, ALinkDeliveredAgainAfterItsOutcomeChangesNothing) {
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase() == AuthPhase::signedOut(); }));
    struct Case {
        const char* name;
        std::optional<localbackend::ScriptedAnswer> exchange;
        std::function<bool()> decided;
    };
    const Case cases[] = {
        {"after it signed in", std::nullopt, [&] { return model().saveState() == SaveState::saved; }},
        {"after its exchange failed", localbackend::ScriptedAnswer::jsonError(503, "backend unavailable"),
         [&] { return model().authMessage().find("HTTP 503") != std::string::npos; }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        if (model().authPhase().user()) model().signOut();
        if (test.exchange) backend_.script(signInPath, *test.exchange);
        model().beginSignIn(AuthProvider::google);
        const std::string link = followLoginPage(lastOpenedURL()).absoluteString();
        model().handleOpenURL(link);
        ASSERT_TRUE(runEventsUntil(test.decided, 10s)) << model().authMessage();
        const AuthPhase phase = model().authPhase();
        const std::size_t exchanges = backend_.requests(signInPath).size();

        AuthMessages messages(model());
        model().handleOpenURL(link);
        EXPECT_FALSE(runEventsUntil([&] { return !messages.all.empty(); }, 1s)) << messages.all.back();
        EXPECT_EQ(model().authPhase(), phase);
        EXPECT_EQ(backend_.requests(signInPath).size(), exchanges);
    }
}

} // namespace
} // namespace glimsora::testing
