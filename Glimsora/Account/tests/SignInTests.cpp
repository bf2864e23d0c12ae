/*
 * Drives the sign-in service end to end against a scripted local backend whose requests are
 * recorded by path. The pattern throughout is: startLogin yields a state, followLoginPage turns
 * the opened page into a callback carrying a custom token, and completeSignIn takes both. The
 * tests then check the session store, the pending-state store, the requests sent and the captured
 * log. They cover the happy path, exact failure texts, how long a state stays fresh within one run
 * and across runs, the refresh threshold, lifetime parsing, and rejected callbacks collapsing into
 * two log lines.
 */
#include "CloudTestSupport.hpp"

#include "Platform/Foundation/Base64.hpp"
#include "Platform/Foundation/UUID.hpp"

using namespace glimsora;
using namespace std::chrono_literals;
using localbackend::ScriptedAnswer;
using nlohmann::json;

namespace {

// Paths under which backend_.requests() returns recorded calls and backend_.script() sets canned
// answers: the custom-token exchange here, the session refresh below.
constexpr const char* signInPath = "/v1/accounts:signInWithCustomToken";
constexpr const char* refreshPath = "/v1/token";

class SignInTest : public glimsora::testing::CloudFixture {};

// Returns the message of the std::exception that action throws, or "no error" if it returns, so
// exact error texts can be compared with EXPECT_EQ. Throws not derived from std::exception still
// escape.
std::string describe(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

} // namespace

// The state travels out in the page query and the pending store, comes back in the callback, and
// is consumed by a successful completeSignIn, which also stores the session.
TEST_F(SignInTest, TheLoginPageLeadsToASessionInTheSecretStoreAndNoTokenInTheLog) {
    identity().createUser("user-7", "ada@example.org");
    identity().setLoginUser("user-7");
    auto service = makeService();
    glimsora::testing::LogCapture log;

    const std::string state = service->startLogin(AuthProvider::microsoft);
    const foundation::URL page = lastOpenedURL();
    EXPECT_EQ(page.path(), "/desktop-login");
    EXPECT_EQ(page.query(), "state=" + state + "&provider=microsoft");
    // The state is a UUID string, so another login's state can't be guessed from this one.
    EXPECT_TRUE(foundation::isUUIDString(state));
    EXPECT_EQ(PendingAuthStateStore(defaults()).read()->provider, "microsoft");

    const foundation::URL callback = followLoginPage(page);
    EXPECT_EQ(callback.scheme(), "glimsora");
    EXPECT_EQ(queryItem(callback, "state"), state);
    const std::string customToken = queryItem(callback, "token");
    const GlimsoraUser user = service->completeSignIn(customToken, state).user;

    // The real service's answer has neither "localId" nor "email": both come from the ID token.
    EXPECT_EQ(user, (GlimsoraUser{"user-7", "ada@example.org"}));
    const AuthSession session = *service->currentSession();
    // The clock doesn't move during this test, so the expiry is exactly 3600 s after sign-in.
    EXPECT_EQ(session.expiresAt, clock_.now() + 3600s);
    EXPECT_EQ(AuthSessionStore(defaults()).read(), session);
    // A successful exchange consumes the pending state, so the same callback can't be replayed.
    EXPECT_EQ(PendingAuthStateStore(defaults()).read(), std::nullopt);
    const auto sent = json::parse(backend_.requests(signInPath).at(0).body);
    EXPECT_EQ(sent, json({{"token", customToken}, {"returnSecureToken", true}}));
    // The web API key goes in the query string, while the token goes in the JSON body.
    EXPECT_EQ(backend_.requests(signInPath).at(0).query.at("key"), "local-web-api-key");

    // Exactly these three lines: nothing else in the flow logs.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Starting microsoft sign-in",
                                                        "Completing Firebase custom-token sign-in",
                                                        "Firebase custom-token sign-in completed"}));
    // Searching the whole captured text, not just whole messages, catches a secret embedded
    // anywhere in a line.
    for (const std::string& secret : {customToken, session.idToken, session.refreshToken}) {
        EXPECT_EQ(log.text().find(secret), std::string::npos) << secret;
    }
}

// Each case makes the exchange fail in one way and pins down the exact text completeSignIn throws.
TEST_F(SignInTest, EachFailedExchangeTellsWhatWentWrong) {
    const std::string longBody(600, 'x');
    const std::string idTokenWithoutSubject =
        "h." + foundation::base64URLEncoded(R"({"email":"a@b"})") + ".s";
    struct Case {
        const char* name;
        std::function<void(localbackend::LocalBackend&, localbackend::IdentityRoutes&)> prepare;
        std::string expected;
    };
    // A JSON error body contributes its code. An HTML, 600-character or empty body contributes
    // only the status. A 2xx answer lacking a field names that field and the keys that were
    // present, in sorted order.
    const Case cases[] = {
        {"disabled user", [](auto&, auto& identity) { identity.setUserDisabled("local-user", true); },
         "Firebase request failed with HTTP 400: USER_DISABLED"},
        {"401 is no rejected session here",
         [](auto& backend, auto&) { backend.script(signInPath, ScriptedAnswer::jsonError(401, "UNAUTHENTICATED")); },
         "Firebase request failed with HTTP 401: UNAUTHENTICATED"},
        {"HTML page", [](auto& backend, auto&) {
             // The markup never reaches the message: only the status is reported.
             auto answer = ScriptedAnswer::withStatus(502);
             answer.body = "<html>\n<body>Bad gateway</body>\n</html>";
             backend.script(signInPath, answer);
         },
         "Firebase request failed with HTTP 502."},
        {"long body", [&](auto& backend, auto&) {
             auto answer = ScriptedAnswer::withStatus(500);
             answer.body = longBody;
             backend.script(signInPath, answer);
         },
         "Firebase request failed with HTTP 500."},
        {"empty error body", [](auto& backend, auto&) { backend.script(signInPath, ScriptedAnswer::withStatus(503)); },
         "Firebase request failed with HTTP 503."},
        {"empty success", [](auto& backend, auto&) { backend.script(signInPath, ScriptedAnswer::withStatus(200)); },
         "Firebase returned an unexpected response: Firebase sign-in response omitted idToken. Keys: none."},
        {"array", [](auto& backend, auto&) { backend.script(signInPath, ScriptedAnswer::json(200, json::array())); },
         "Firebase returned an unexpected response: custom-token sign-in returned a non-object JSON response."},
        {"no refresh token",
         [](auto& backend, auto&) { backend.script(signInPath, ScriptedAnswer::json(200, {{"idToken", "x.y.z"}})); },
         "Firebase returned an unexpected response: Firebase sign-in response omitted refreshToken. Keys: idToken."},
        {"no subject", [&](auto& backend, auto&) {
             backend.script(signInPath, ScriptedAnswer::json(200, {{"idToken", idTokenWithoutSubject},
                                                                   {"refreshToken", "r"},
                                                                   {"expiresIn", "3600"}}));
         },
         "Firebase returned an unexpected response: Firebase sign-in response omitted localId and the idToken "
         "subject could not be decoded. Keys: expiresIn, idToken, refreshToken."},
    };
    for (const auto& c : cases) {
        // Each case starts from a reset backend and sets up the identity clock and user again
        // before prepare alters them.
        backend_.reset();
        identity().setClock(clock_.function());
        identity().createUser("local-user", std::nullopt);
        // prepare runs before the service is built and before login, so scripted answers are in
        // place for the exchange.
        c.prepare(backend_, identity());
        auto service = makeService();
        const std::string state = service->startLogin(AuthProvider::google);
        const std::string token = queryItem(followLoginPage(lastOpenedURL()), "token");
        EXPECT_EQ(describe([&] { service->completeSignIn(token, state); }), c.expected) << c.name;
        // A failed exchange leaves no session behind.
        EXPECT_EQ(service->currentSession(), std::nullopt) << c.name;
        // The state was used up before the exchange.
        EXPECT_EQ(describe([&] { service->completeSignIn(token, state); }),
                  CloudSyncError::invalidAuthState().what()) << c.name;
    }
}

// A token the identity routes don't recognise yields a 400 error, while a dropped connection
// surfaces as net::NetError rather than a formatted message.
TEST_F(SignInTest, ABadCustomTokenAndAnUnreachableServiceFail) {
    auto service = makeService();
    std::string state = service->startLogin(AuthProvider::google);
    EXPECT_EQ(describe([&] { service->completeSignIn("forged", state); }),
              "Firebase request failed with HTTP 400: INVALID_CUSTOM_TOKEN");

    // A new login is needed because the failed attempt already consumed the first state.
    state = service->startLogin(AuthProvider::google);
    backend_.script(signInPath, ScriptedAnswer::dropped());
    EXPECT_THROW(service->completeSignIn("forged", state), net::NetError);
}

TEST_F(SignInTest, TheCallbackMustCarryTheStateOfARecentSignIn) {
    auto service = makeService();
    const std::string first = service->startLogin(AuthProvider::google);
    const std::string token = queryItem(followLoginPage(lastOpenedURL()), "token");
    // The second startLogin supersedes the first, so first is no longer a fresh pending state.
    const std::string second = service->startLogin(AuthProvider::google);
    glimsora::testing::LogCapture log;
    // An unknown state and the superseded one are both refused before anything is sent. The log's
    // first line is the rejection notice.
    for (const std::string& state : {std::string("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), first}) {
        EXPECT_EQ(describe([&] { service->completeSignIn(token, state); }), CloudSyncError::invalidAuthState().what());
    }
    EXPECT_EQ(log.messages().front(), "Rejected auth callback because the state did not match a fresh pending login");
    EXPECT_TRUE(backend_.requests(signInPath).empty());

    // The run that started the sign-in accepts its own state at any age.
    clock_.advance(30min);
    // Thirty minutes exceeds the 900 s a later run allows, yet the run holding second in memory
    // still accepts it.
    EXPECT_EQ(service->completeSignIn(token, second).user.uid, "local-user");
}

// The limit is strict: a state 899 s old is accepted, one 900 s old is refused.
TEST_F(SignInTest, ALaterRunAcceptsTheStoredStateFor900Seconds) {
    for (const auto& [age, accepted] : {std::pair{899s, true}, std::pair{900s, false}}) {
        backend_.reset();
        identity().setClock(clock_.function());
        // The starting service is discarded at once, so laterRun has only the stored pending state
        // to check.
        const std::string state = makeService()->startLogin(AuthProvider::google);
        const std::string token = queryItem(followLoginPage(lastOpenedURL()), "token");
        clock_.advance(age);

        auto laterRun = makeService();
        if (accepted) {
            EXPECT_EQ(laterRun->completeSignIn(token, state).user.uid, "local-user");
        } else {
            EXPECT_EQ(describe([&] { laterRun->completeSignIn(token, state); }),
                      CloudSyncError::invalidAuthState().what());
        }
        // Whether accepted or refused for age, the stored pending state is gone afterwards.
        EXPECT_FALSE(PendingAuthStateStore(defaults()).read()) << "used up or aged out: " << age.count();
    }
}

// The fresh session lasts 3600 s; validSession reuses it until 60 s or less remain.
TEST_F(SignInTest, TheSessionIsRefreshedOnlyWithSixtySecondsOrLessLeft) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    const AuthSession first = *service->currentSession();

    // With 61 s left, the cached session is returned and no refresh request is made.
    clock_.advance(3600s - 61s);
    EXPECT_EQ(service->validSession(generation), first);
    EXPECT_TRUE(backend_.requests(refreshPath).empty());

    // One more second leaves 60 s, which triggers one form-encoded refresh request carrying the
    // percent-encoded refresh token.
    clock_.advance(1s);
    const AuthSession renewed = service->validSession(generation);
    ASSERT_EQ(backend_.requests(refreshPath).size(), 1u);
    EXPECT_EQ(backend_.requests(refreshPath)[0].body,
              "grant_type=refresh_token&refresh_token=" + foundation::percentEncode(first.refreshToken));
    EXPECT_NE(renewed.idToken, first.idToken);
    EXPECT_EQ(renewed.expiresAt, clock_.now() + 3600s);
    EXPECT_EQ(renewed.email, "local-user@example.test");
    EXPECT_EQ(AuthSessionStore(defaults()).read(), renewed);
    // The renewed session is now fresh, so a second call makes no further request.
    EXPECT_EQ(service->validSession(generation), renewed);
    EXPECT_EQ(backend_.requests(refreshPath).size(), 1u);
}

// Only a string expires_in that parses as a number is used: "120" gives 120 s. A JSON number,
// non-numeric text or a missing field all fall back to 3600 s.
TEST_F(SignInTest, TheLifetimeIsReadOnlyFromText) {
    auto service = makeService();
    const SessionGeneration generation = signIn(*service);
    const std::string refreshToken = service->currentSession()->refreshToken;
    for (const auto& [lifetime, expected] : {std::pair{json("120"), 120s}, std::pair{json(120), 3600s},
                                             std::pair{json("soon"), 3600s}, std::pair{json(nullptr), 3600s}}) {
        json answer = {{"user_id", "local-user"}, {"id_token", "a.b.c"}, {"refresh_token", refreshToken}};
        if (!lifetime.is_null()) {
            answer["expires_in"] = lifetime;
        }
        backend_.script(refreshPath, ScriptedAnswer::json(200, answer));
        EXPECT_EQ(service->refreshSession(refreshToken).expiresAt, clock_.now() + expected) << lifetime.dump();
    }
    // An answer with only id_token lacks required fields, and the error lists the keys that were
    // present.
    backend_.script(refreshPath, ScriptedAnswer::json(200, {{"id_token", "a.b.c"}}));
    EXPECT_EQ(describe([&] { service->refreshSession(refreshToken); }),
              "Firebase returned an unexpected response: Firebase refresh response missed required fields. Keys: "
              "id_token.");
}

// With no session in memory or storage, validSession throws before any request, and signOut sends
// nothing.
TEST_F(SignInTest, WithNoSessionAnywhereNothingIsSent) {
    auto service = makeService();
    EXPECT_EQ(describe([&] { service->validSession(SessionGeneration{1, "local-user"}); }),
              "Sign in before syncing settings.");
    service->signOut();
    EXPECT_TRUE(backend_.requests().empty());
}

namespace {

class SignInPeerFault : public glimsora::testing::CloudFixture {};

} // namespace

// A program that hands the app forged sign-in links in a loop: a line when the rejections start and
// one with their count once they end, however many come and whatever is wrong with them.
TEST_F(SignInPeerFault, RejectedCallbacksAreLoggedAsOneSpell) {
    glimsora::testing::LogCapture log;
    auto service = makeService();
    // 500 rounds of two calls each give 1000 rejections: an unknown UUID state, and a non-UUID
    // state with a token that isn't valid UTF-8.
    for (int round = 0; round < 500; ++round) {
        EXPECT_THROW(service->completeSignIn("forged", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), CloudSyncError);
        EXPECT_THROW(service->completeSignIn("\xff", "state"), CloudSyncError);
    }
    // Destroying the service ends the spell, which writes the summary line with the count.
    service.reset();
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 2u) << log.text();
    EXPECT_EQ(lines[0], "Rejected auth callback because the state did not match a fresh pending login");
    // Only the prefix is fixed, because the duration that follows depends on elapsed time.
    EXPECT_TRUE(lines[1].starts_with("Rejected 1000 auth callbacks over ")) << lines[1];
}
