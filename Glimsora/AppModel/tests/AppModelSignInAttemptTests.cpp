// Sign-in attempts that end late: only the newest attempt decides what the sign-in screen says.
#include "AppModelTestSupport.hpp"

#include <QEvent>

namespace glimsora::testing {
namespace {

// Counts the queued calls the model has run: each background job's completion is one.
class CompletionCounter final : public QObject {
public:
    explicit CompletionCounter(QObject& model) { model.installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count_;
        return QObject::eventFilter(watched, event);
    }

private:
    int count_ = 0;
};

class SignInAttemptTest : public AppModelFixture {
protected:
    // Starts a sign-in and hands the login page's callback to the model.
    void completeASignIn() {
        model().beginSignIn(AuthProvider::google);
        model().handleOpenURL(followLoginPage(lastOpenedURL()).absoluteString());
    }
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

} // namespace
} // namespace glimsora::testing
