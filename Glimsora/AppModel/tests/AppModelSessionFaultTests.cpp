// The signed-in session through its whole life: a sign-out is final whatever was on its way for
// the session, a sign-in to another account never mixes the two, an ID token the service refuses
// is renewed at once whatever this computer's clock says, and a renewal refused for good signs the
// user out with the refusal while what is owed stays owed to that account.
#include "AppModelTestSupport.hpp"

#include "Glimsora/Account/IDTokenClaims.hpp"

#include <csignal>

namespace glimsora::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* refreshPath = "/v1/token";
constexpr const char* secondUser = "second-user";
constexpr const char* secondDocumentPath = "/v1/projects/glimsora-b0724/databases/(default)/documents/users/second-user";

class SessionFixture : public QuickSyncFixture {
protected:
    std::filesystem::path telemetryTokenFile() const { return telemetryFolder() / "telemetry-token.json"; }
    std::filesystem::path userIDFile() const { return telemetryFolder() / "user-id.txt"; }
    // What the secret store holds once the model's writes asked for so far are done.
    std::optional<AuthSession> storedSession() { return model().cloudService().storedSession(); }
    // A telemetry token for the login user, good for months: the start asks for none.
    void storeTelemetryToken() {
        const TelemetryCredentials credentials(clock_.function(),
                                               {{std::make_shared<foundation::HeldContainer>(telemetryFolder()), ""}});
        credentials.writeTelemetryToken(TelemetryTokenResult{.token = "telemetry-token",
                                                             .uid = "local-user",
                                                             .installId = credentials.telemetryInstallID(),
                                                             .platform = TelemetryCredentials::platform,
                                                             .kind = "production",
                                                             .expiresAt = clock_.now() + 24h * 90});
        credentials.writeTelemetryUserID("local-user");
    }
    // The user whose ID token `request` carries.
    static std::optional<std::string> bearerUser(const localbackend::HTTPRequest& request) {
        const std::optional<std::string> token = request.bearerToken();
        return token ? uidFromFirebaseIDToken(*token) : std::nullopt;
    }
};

// --- A sign-out while the session's work is on its way ---

class SignOutFinalFaults : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Long enough that a retry never comes before the test has held what it sends.
        adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) { environment.firstSyncRetry = 2s; };
    }
};

TEST_F(SignOutFinalFaults, WhatWasOnItsWayStoresNothingAfterTheSignOut) {
    const auto lastMinute = [&] { clock_.advance(3600s - 30s); };
    struct Case {
        const char* name;
        // Readies the signed-in and loaded model.
        std::function<void()> prepare;
        // The request held on its way when the user signs out.
        const char* held;
        // Starts the work that sends it.
        std::function<void()> begin;
    };
    const Case cases[] = {
        {"the camera's telemetry reports its credential rejected: the ID token's refresh", lastMinute, refreshPath,
         [&] { rejectCredential_(); }},
        {"the camera's telemetry reports its credential rejected: the telemetry token", [] {}, tokenPath,
         [&] { rejectCredential_(); }},
        {"the pull's retry: the ID token's refresh",
         [&] {
             backend_.script(documentPath, localbackend::ScriptedAnswer::jsonError(503, "The service is unavailable."));
             completeASignIn();
             ASSERT_TRUE(runEventsUntil([&] { return model().accountSync() == AccountSync::copyUnknown; }));
             lastMinute();
         },
         refreshPath, [] {}},
        {"the telemetry token at a sign-in: the ID token's refresh",
         [&] {
             std::filesystem::remove(telemetryTokenFile());
             identity().setIDTokenLifetime(30s);
         },
         refreshPath, [&] { completeASignIn(); }},
        {"a sign-in link handed over again: its exchange", [] {}, signInPath, [&] { completeASignIn(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        std::filesystem::remove_all(telemetryFolder());
        storeCloudCopy(usersSettings());
        startSignedInAndWait(LoadState::ready);
        ASSERT_TRUE(std::filesystem::exists(telemetryTokenFile()));
        c.prepare();

        const std::size_t sent = backend_.requests(c.held).size();
        backend_.holdNext(c.held);
        c.begin();
        ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(c.held).size() == sent + 1; }));
        model().signOut();
        ASSERT_FALSE(storedSession().has_value());

        CompletionCounter completions(model());
        backend_.release(c.held);
        ASSERT_TRUE(runEventsUntil([&] { return completions.count() >= 1; }));
        runEventsFor(100ms);
        EXPECT_FALSE(storedSession().has_value()) << "the answer stored the session again";
        EXPECT_FALSE(model().cloudService().currentSession().has_value());
        EXPECT_FALSE(std::filesystem::exists(telemetryTokenFile())) << "the signed-out user's token was written";
        EXPECT_EQ(model().authPhase(), AuthPhase::signedOut());

        model_.reset();
        model().start();
        ASSERT_TRUE(runEventsUntil([&] { return model().authPhase().kind() != AuthPhase::Case::restoring; }));
        EXPECT_EQ(model().authPhase(), AuthPhase::signedOut()) << "the next start came up signed in";
    }
}

// --- A sign-in to another account while the first one's work is on its way ---

class TwoAccountsFaults : public SessionFixture {};

TEST_F(TwoAccountsFaults, ASignInToAnotherAccountWhileTheFirstOnesRefreshIsHeldNeverMixesThem) {
    storeCloudCopy(usersSettings());
    identity().setIDTokenLifetime(30s);
    startSignedInAndWait(LoadState::ready);

    // The first account's refresh is held; the second account signs in meanwhile.
    const std::size_t refreshes = backend_.requests(refreshPath).size();
    backend_.holdNext(refreshPath);
    rejectCredential_();
    ASSERT_TRUE(runEventsUntil([&] { return backend_.requests(refreshPath).size() == refreshes + 1; }));
    identity().setLoginUser(secondUser);
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] {
        return model().authPhase().user() && model().authPhase().user()->uid == secondUser && loaded();
    })) << model().message();

    CompletionCounter completions(model());
    backend_.release(refreshPath);
    ASSERT_TRUE(runEventsUntil([&] { return completions.count() >= 1; }));
    runEventsFor(100ms);
    ASSERT_TRUE(storedSession().has_value());
    EXPECT_EQ(storedSession()->uid, secondUser) << "the first account's refresh replaced the second's session";
    EXPECT_EQ(model().cloudService().currentSession()->uid, secondUser);

    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().documentFields(secondUser).has_value(); }));
    model_.reset();
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return loaded(); })) << model().message();
    ASSERT_NE(model().authPhase().user(), nullptr);
    EXPECT_EQ(model().authPhase().user()->uid, secondUser);
    model().changeSharpen(QualityPresetId::subtle);
    ASSERT_TRUE(runEventsUntil([&] { return loaded(); }));

    // Every request for a document went with its own account's ID token.
    for (const auto& [path, uid] : {std::pair{documentPath, "local-user"}, std::pair{secondDocumentPath, secondUser}}) {
        for (const auto& request : backend_.requests(path)) {
            EXPECT_EQ(bearerUser(request), uid) << path;
        }
    }
    for (const auto& request : backend_.requests(commitPath)) {
        EXPECT_EQ(bearerUser(request), secondUser) << request.body;
    }
    EXPECT_EQ(cloudCopy().filter.tone, usersSettings().filter.tone) << "the first account's copy was changed";
}

// --- An ID token the service refuses ---

class RefusedIDTokenFaults : public SessionFixture {
protected:
    // The back end's clock, apart from this computer's.
    TestClock serviceClock_;
};

TEST_F(RefusedIDTokenFaults, ARequestRefusedWhileTheLocalClockIsBehindIsRenewedOnceAndGoesThrough) {
    // No retry could bring them through: only the renewal at once does.
    adjustEnvironment_ = [](GlimsoraAppModelEnvironment& environment) { environment.firstSyncRetry = 10min; };
    // This computer's clock is set back 2 h after the sign-in, and an hour passes: by its clock the
    // ID token has two hours left, by the service's it has run out.
    const auto setBackAndAnHourPasses = [&] {
        clock_.advance(-2h + 61min);
        serviceClock_.advance(61min);
    };
    struct Case {
        const char* name;
        const char* refused;
        // Signs in and leaves the model loaded, with the ID token refused from then on.
        std::function<void()> signIn;
        // Sends the request that is refused.
        std::function<void()> send;
    };
    const Case cases[] = {
        {"the telemetry token at start", tokenPath,
         [&] {
             storeSignedInSession();
             setBackAndAnHourPasses();
         },
         [&] { model().start(); }},
        {"the pull at start", documentPath,
         [&] {
             storeSignedInSession();
             storeTelemetryToken();
             setBackAndAnHourPasses();
         },
         [&] { model().start(); }},
        {"a commit", commitPath,
         [&] {
             startSignedInAndWait(LoadState::ready);
             setBackAndAnHourPasses();
         },
         [&] { model().changeTone(ToneId::warm); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startOver();
        identity().setClock(serviceClock_.function());
        std::filesystem::remove_all(telemetryFolder());
        storeCloudCopy(usersSettings());
        c.signIn();
        const std::size_t refreshes = backend_.requests(refreshPath).size();
        const std::size_t sent = backend_.requests(c.refused).size();
        c.send();
        ASSERT_TRUE(runEventsUntil([&] { return loaded() && backend_.requests(c.refused).size() >= sent + 2; }))
            << model().message();
        runEventsFor(100ms);
        EXPECT_EQ(backend_.requests(c.refused).size(), sent + 2) << "refused once, then sent again once";
        EXPECT_EQ(backend_.requests(refreshPath).size(), refreshes + 1) << "renewed once";
        EXPECT_EQ(model().accountSync(), AccountSync::inStep);
        EXPECT_EQ(model().message(), "");
        EXPECT_EQ(storedSession(), model().cloudService().currentSession()) << "the renewed session is kept";
        EXPECT_TRUE(std::filesystem::exists(telemetryTokenFile()));
        if (c.refused == commitPath) {
            EXPECT_EQ(cloudCopy().filter.tone, ToneId::warm);
        } else {
            EXPECT_EQ(model().settings().filter.tone, usersSettings().filter.tone);
        }
    }
}

TEST_F(RefusedIDTokenFaults, AStillRefusedTokenIsNotRenewedAgainInALoop) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    const std::size_t refreshes = backend_.requests(refreshPath).size();
    backend_.script(commitPath, localbackend::ScriptedAnswer::jsonError(401, "UNAUTHENTICATED"), 2);
    model().changeTone(ToneId::warm);
    ASSERT_TRUE(runEventsUntil([&] { return model().saveState() == SaveState::error; }));
    EXPECT_EQ(backend_.requests(commitPath).size(), 2u) << "sent again once";
    EXPECT_EQ(backend_.requests(refreshPath).size(), refreshes + 1);
    EXPECT_EQ(model().accountSync(), AccountSync::changesWaiting);
    // The next try lands.
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && documents().commits().size() == 1; }));
    EXPECT_EQ(cloudCopy().filter.tone, ToneId::warm);
}

// --- A renewal refused for good ---

class RefusedSignInFaults : public SessionFixture {};

TEST_F(RefusedSignInFaults, ARenewalRefusedForGoodSignsOutWithTheRefusalAndKeepsWhatIsOwedForThatAccount) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    // The account's tokens are revoked (a password changed elsewhere): the commit's ID token and
    // then its renewal are refused.
    identity().revokeTokens("local-user");
    model().changeTone(ToneId::warm);
    // Signed out, or (kept signed in) the upload's failure shown: either comes soon after.
    ASSERT_TRUE(runEventsUntil([&] {
        return model().authPhase() == AuthPhase::signedOut() || model().saveState() == SaveState::error;
    }));
    ASSERT_EQ(model().authPhase(), AuthPhase::signedOut()) << "kept signed in with a refused sign-in";
    EXPECT_EQ(model().authMessage(), "Your session is no longer valid (HTTP 400: TOKEN_EXPIRED). Sign in again.");
    EXPECT_FALSE(storedSession().has_value());
    EXPECT_FALSE(std::filesystem::exists(telemetryTokenFile()));
    EXPECT_TRUE(documents().commits().empty());
    EXPECT_EQ(settingsFile().filter.tone, ToneId::warm) << "the pick is kept on this computer";

    // Another account, without a copy yet, signs in: its first copy is what this computer shows,
    // the pick included, and nothing goes to the first account with its session.
    const std::size_t refusedCommits = backend_.requests(commitPath).size();
    identity().setLoginUser(secondUser);
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase().user() && loaded(); }));
    const auto secondCopy = documents().documentFields(secondUser);
    ASSERT_TRUE(secondCopy.has_value() && secondCopy->contains("settings"));
    const auto secondSettings = firestore::firestoreValueToJSON(&secondCopy->at("settings"));
    EXPECT_EQ(SettingsSanitizer::sanitizeJSONObject(secondSettings.value_or(nlohmann::json::object()), std::nullopt)
                  .filter.tone,
              ToneId::warm);
    model().signOut();
    const auto commits = backend_.requests(commitPath);
    for (auto request = commits.begin() + static_cast<std::ptrdiff_t>(refusedCommits); request != commits.end(); ++request) {
        EXPECT_EQ(bearerUser(*request), secondUser);
    }
    EXPECT_EQ(cloudCopy().filter.tone, usersSettings().filter.tone);

    // Signed in again to the first account, the change goes up.
    identity().setLoginUser("local-user");
    completeASignIn();
    ASSERT_TRUE(runEventsUntil([&] { return loaded() && cloudCopy().filter.tone == ToneId::warm; }))
        << model().message();
    EXPECT_EQ(model().settings().filter.tone, ToneId::warm);
    EXPECT_EQ(model().authMessage(), "");
}

TEST_F(RefusedSignInFaults, AStoredSessionRefusedAtStartSaysToSignInAgainAndLeavesNothingOfTheAccount) {
    // The refusal's code, and how the account comes to be refused.
    const std::pair<const char*, std::function<void()>> refusals[] = {
        {"TOKEN_EXPIRED", [&] { identity().revokeTokens("local-user"); }},
        {"USER_DISABLED", [&] { identity().setUserDisabled("local-user", true); }},
    };
    for (const auto& [code, refuse] : refusals) {
        SCOPED_TRACE(code);
        startOver();
        std::filesystem::remove_all(telemetryFolder());
        storeSignedInSession();
        // What the last run left for the camera daemon and the preview.
        storeTelemetryToken();
        refuse();
        // Its ID token is in its last minute: the start refreshes it.
        clock_.advance(3600s - 30s);
        model().start();
        ASSERT_TRUE(runEventsUntil([&] { return model().authPhase().kind() != AuthPhase::Case::restoring; }));
        EXPECT_EQ(model().authPhase(), AuthPhase::signedOut());
        EXPECT_EQ(model().authMessage(),
                  std::string("Your session is no longer valid (HTTP 400: ") + code + "). Sign in again.");
        EXPECT_FALSE(storedSession().has_value());
        EXPECT_FALSE(std::filesystem::exists(telemetryTokenFile())) << "the refused account's token was kept";
        EXPECT_FALSE(std::filesystem::exists(userIDFile()));
    }
}

// --- The token endpoint's answers to a renewal ---

class TokenEndpointFaults : public SessionFixture {
protected:
    // A page that a web filter or proxy between this computer and the service answers with.
    static localbackend::ScriptedAnswer blockPage(int status) {
        localbackend::ScriptedAnswer page = localbackend::ScriptedAnswer::withStatus(status);
        page.headers.set("Content-Type", "text/html; charset=utf-8");
        page.body = "<!DOCTYPE html>\n<html><body><h1>Access Denied</h1><p>Blocked by policy.</p></body></html>";
        return page;
    }
    // What the user was shown meanwhile.
    struct Shown {
        bool changesWaiting = false;
        // Every text of the main window and the sign-in screen.
        std::vector<std::string> texts;
    };
    // Signed in and loaded, with the ID token in its last minute: the next change's upload renews
    // it first, and the renewal gets `answer`. Returns once the user was signed out or the change
    // landed, whichever comes.
    Shown changeWhileTheRenewalGets(const localbackend::ScriptedAnswer& answer) {
        startOver();
        std::filesystem::remove_all(telemetryFolder());
        storeCloudCopy(usersSettings());
        startSignedInAndWait(LoadState::ready);
        Shown shown;
        // Listens until this returns.
        const QObject listening;
        QObject::connect(&model(), &GlimsoraAppModel::accountSyncChanged, &listening, [&] {
            shown.changesWaiting = shown.changesWaiting || model().accountSync() == AccountSync::changesWaiting;
        });
        QObject::connect(&model(), &GlimsoraAppModel::messageChanged, &listening,
                         [&] { shown.texts.push_back(model().message()); });
        QObject::connect(&model(), &GlimsoraAppModel::authMessageChanged, &listening,
                         [&] { shown.texts.push_back(model().authMessage()); });
        clock_.advance(3600s - 30s);
        backend_.script(refreshPath, answer);
        model().changeTone(ToneId::warm);
        EXPECT_TRUE(runEventsUntil([&] {
            return model().authPhase() == AuthPhase::signedOut() ||
                   (loaded() && cloudCopy().filter.tone == ToneId::warm);
        })) << model().message();
        return shown;
    }
};

TEST_F(TokenEndpointFaults, OnlyTheServicesOwnRefusalOfTheCredentialsSignsOut) {
    // Whatever else answers the renewal says nothing of the account: the user stays signed in,
    // the header says the change waits, and the renewal is tried again with the upload.
    const std::pair<const char*, localbackend::ScriptedAnswer> notTheService[] = {
        {"a filter's HTML 403", blockPage(403)},
        {"an HTML 401", blockPage(401)},
        {"a project's 403 PERMISSION_DENIED", localbackend::ScriptedAnswer::jsonError(403, "PERMISSION_DENIED")},
        {"400 INVALID_GRANT_TYPE", localbackend::ScriptedAnswer::jsonError(400, "INVALID_GRANT_TYPE")},
        {"429", localbackend::ScriptedAnswer::jsonError(429, "TOO_MANY_ATTEMPTS_TRY_LATER")},
        {"503", localbackend::ScriptedAnswer::jsonError(503, "The service is currently unavailable.")},
        {"a connection reset", localbackend::ScriptedAnswer::dropped()},
    };
    for (const auto& [name, answer] : notTheService) {
        SCOPED_TRACE(name);
        const Shown shown = changeWhileTheRenewalGets(answer);
        ASSERT_NE(model().authPhase(), AuthPhase::signedOut()) << model().authMessage();
        EXPECT_TRUE(shown.changesWaiting);
        for (const std::string& text : shown.texts) {
            EXPECT_EQ(text.find('<'), std::string::npos) << "a page's body was shown: " << text;
        }
        EXPECT_EQ(model().authMessage(), "");
        EXPECT_GE(backend_.requests(refreshPath).size(), 2u) << "the renewal was not tried again";
        EXPECT_EQ(storedSession(), model().cloudService().currentSession());
        EXPECT_TRUE(std::filesystem::exists(telemetryTokenFile()));
    }

    // The service's own code for the credentials, whole: signed out at once, with nothing of the
    // account left and only the code shown.
    for (const char* code : {"INVALID_REFRESH_TOKEN", "TOKEN_EXPIRED", "USER_DISABLED", "USER_NOT_FOUND",
                             "INVALID_GRANT", "CREDENTIAL_TOO_OLD_LOGIN_AGAIN"}) {
        SCOPED_TRACE(code);
        changeWhileTheRenewalGets(localbackend::ScriptedAnswer::jsonError(400, code));
        ASSERT_EQ(model().authPhase(), AuthPhase::signedOut());
        EXPECT_EQ(model().authMessage(),
                  std::string("Your session is no longer valid (HTTP 400: ") + code + "). Sign in again.");
        EXPECT_FALSE(storedSession().has_value());
        EXPECT_FALSE(std::filesystem::exists(telemetryTokenFile()));
        EXPECT_FALSE(std::filesystem::exists(userIDFile()));
        EXPECT_TRUE(documents().commits().empty());
    }
}

// --- A sign-out while the secret store holds a refresh's save ---

// The test keyring's daemon, stopped: every call to the secret store waits until it goes on.
class StoppedKeyring {
public:
    StoppedKeyring() {
        const char* pid = std::getenv("GLIMSORA_TEST_KEYRING_PID");
        pid_ = pid != nullptr ? std::atoi(pid) : 0;
        EXPECT_GT(pid_, 0) << "the test keyring runner names no daemon";
        if (pid_ > 0) {
            ::kill(pid_, SIGSTOP);
            EXPECT_TRUE(runEventsUntil([&] { return state() == 'T'; })) << "the keyring daemon did not stop";
        }
    }
    ~StoppedKeyring() { goOn(); }
    StoppedKeyring(const StoppedKeyring&) = delete;
    StoppedKeyring& operator=(const StoppedKeyring&) = delete;

    void goOn() {
        if (pid_ > 0) {
            ::kill(pid_, SIGCONT);
            pid_ = 0;
        }
    }

private:
    // The daemon's state letter in /proc ("T": stopped).
    char state() const {
        const std::string stat = foundation::readFile("/proc/" + std::to_string(pid_) + "/stat");
        const std::size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : '?';
    }

    pid_t pid_ = 0;
};

class HeldKeyringFaults : public SessionFixture {};

TEST_F(HeldKeyringFaults, ASignOutWhileARefreshIsBeingStoredNeitherWaitsNorLeavesTheSession) {
    storeCloudCopy(usersSettings());
    startSignedInAndWait(LoadState::ready);
    const std::string firstIDToken = model().cloudService().currentSession()->idToken;
    // The ID token is in its last minute: the change's upload renews it, and the renewal's save
    // waits on the stopped keyring, as on one that shows its unlock prompt.
    clock_.advance(3600s - 30s);
    LogCapture log;
    StoppedKeyring keyring;
    model().changeTone(ToneId::warm);
    // Renewed in memory: the save is on its way to the keyring.
    ASSERT_TRUE(runEventsUntil([&] {
        const std::optional<AuthSession> session = model().cloudService().currentSession();
        return session && session->idToken != firstIDToken;
    }));

    model().signOut();
    EXPECT_EQ(model().authPhase(), AuthPhase::signedOut());
    EXPECT_FALSE(model().cloudService().currentSession().has_value());
    // The save was still waiting on the keyring when the sign-out returned: it waited for nothing.
    EXPECT_EQ(log.text().find("Secret Service save failed"), std::string::npos)
        << "the sign-out waited until the held save gave up";

    keyring.goOn();
    EXPECT_FALSE(storedSession().has_value()) << "the refresh's save outlasted the sign-out";
    EXPECT_FALSE(std::filesystem::exists(telemetryTokenFile()));
    EXPECT_FALSE(std::filesystem::exists(userIDFile()));
    // The change still reaches the account, with the sign-out's upload.
    ASSERT_TRUE(runEventsUntil([&] { return cloudCopy().filter.tone == ToneId::warm; }));

    model_.reset();
    model().start();
    ASSERT_TRUE(runEventsUntil([&] { return model().authPhase().kind() != AuthPhase::Case::restoring; }));
    EXPECT_EQ(model().authPhase(), AuthPhase::signedOut()) << "the next start came up signed in";
}

} // namespace
} // namespace glimsora::testing
