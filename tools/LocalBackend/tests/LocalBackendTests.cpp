/*
 * Tests the local back end end-to-end through the Net layer. Each test gets a fresh LocalBackend,
 * with its standard routes, started on a free port. The `send` helper issues one request on a
 * URLSession and blocks until its callback fulfils a promise. The cases cover route matching,
 * scripted answers, the telemetry and analytics routes, holding requests, document commit
 * preconditions, and request-head parsing.
 */
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Net/URLSession.hpp"
#include "tools/LocalBackend/AnalyticsRoutes.hpp"
#include "tools/LocalBackend/DocumentRoutes.hpp"
#include "tools/LocalBackend/HTTPMessage.hpp"
#include "tools/LocalBackend/TelemetryRoutes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using localbackend::LocalBackend;
using localbackend::ScriptedAnswer;
using localbackend::TelemetryRoutes;
using nlohmann::json;

namespace {

class LocalBackendTest : public ::testing::Test {
protected:
    // Port 0 lets the system choose, so tests never collide over a fixed port.
    void SetUp() override { backend_.start(); }

    // One request through the Net layer, waited for.
    net::DataTaskResult send(const std::string& method, const std::string& path, std::optional<std::string> body = {},
                             net::HTTPHeaderFields headers = {}) {
        net::URLRequest request(*foundation::URL::parse(backend_.baseURL() + path));
        request.httpMethod = method;
        request.httpBody = std::move(body);
        request.headers = std::move(headers);
        // The callback captures `done` by reference; the promise outlives it because this function
        // waits on the future before returning.
        std::promise<net::DataTaskResult> done;
        session_.dataTask(request, queue_, [&](net::DataTaskResult result) { done.set_value(std::move(result)); })
            ->resume();
        auto future = done.get_future();
        // EXPECT rather than ASSERT, since gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
        return future.get();
    }

    // Parsing with exceptions off turns a non-JSON body into a discarded value, so comparisons on
    // it fail instead of throwing.
    static json bodyOf(const net::DataTaskResult& result) { return json::parse(result.data, nullptr, false); }

    foundation::SerialQueue queue_{"Glimsora.Test.LocalBackend"};
    net::URLSession session_;
    LocalBackend backend_;
};

net::HTTPHeaderFields bearer(const std::string& token) { return {{"Authorization", "Bearer " + token}}; }

} // namespace

TEST_F(LocalBackendTest, RoutesByMethodAndPathWithPrefixesForFamilies) {
    auto answerWith = [](std::string text) {
        return [text](const localbackend::HTTPRequest&) { return localbackend::jsonAnswer(200, {{"route", text}}); };
    };
    backend_.addRoute("GET", "/documents/*", answerWith("any document"));
    backend_.addRoute("GET", "/documents/users/*", answerWith("user document"));
    backend_.addRoute("GET", "/documents/users/special", answerWith("exact"));

    // DELETE on a path that has a GET route yields 405, while a path with no route for any method
    // yields 404.
    const std::vector<std::tuple<std::string, std::string, int, std::string>> cases = {
        {"GET", "/documents/users/u1?mask=a%20b", 200, "user document"},
        {"GET", "/documents/other", 200, "any document"},
        {"GET", "/documents/users/special", 200, "exact"},
        {"DELETE", "/documents/other", 405, ""},
        {"GET", "/nowhere", 404, ""},
    };
    for (const auto& [method, path, status, route] : cases) {
        const auto result = send(method, path);
        ASSERT_TRUE(result.response) << path;
        EXPECT_EQ(result.response->statusCode, status) << method << " " << path;
        if (!route.empty()) {
            EXPECT_EQ(bodyOf(result)["route"], route) << path;
        }
    }
    // The log is looked up by path without its query, and the query value comes back decoded:
    // "a%20b" becomes "a b".
    const auto logged = backend_.requests("/documents/users/u1");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].query.at("mask"), "a b");
}

TEST_F(LocalBackendTest, ScriptedAnswersServeTheNextRequestsThenTheRouteResumes) {
    // Scripted with a count of 2: the first two requests get the 503 with its header, and the
    // third reaches the route again.
    backend_.script("/api/telemetryBatch", ScriptedAnswer::jsonError(503, "down").withHeader("Retry-After", "9"), 2);
    const std::string batch = json{{"events", json::array({{{"n", 1}}})}}.dump();

    for (int i = 0; i < 2; ++i) {
        const auto result = send("POST", "/api/telemetryBatch", batch);
        EXPECT_EQ(result.response->statusCode, 503);
        EXPECT_EQ(result.response->value("retry-after"), "9");
        EXPECT_EQ(bodyOf(result)["error"]["message"], "down");
    }
    EXPECT_EQ(send("POST", "/api/telemetryBatch", batch).response->statusCode, 200);
    // All three requests are logged, but only the third went through the route, so it holds one
    // event.
    EXPECT_EQ(backend_.requests("/api/telemetryBatch").size(), 3u);
    EXPECT_EQ(backend_.routes<TelemetryRoutes>().events().size(), 1u);

    // A scripted body need not be an object; the route's own validation is skipped entirely.
    backend_.script("/api/telemetryBatch", ScriptedAnswer::json(200, json::array({1, 2})));
    EXPECT_EQ(bodyOf(send("POST", "/api/telemetryBatch", batch)), json::array({1, 2}));

    backend_.reset();
    EXPECT_TRUE(backend_.requests().empty());
    EXPECT_TRUE(backend_.routes<TelemetryRoutes>().events().empty());
}

TEST_F(LocalBackendTest, TelemetryTokensNeedASignedInUserAndAnInstallIdentifier) {
    const std::string request = json{{"installId", "INSTALL-1"}, {"platform", "linux"}, {"appVersion", "1.0"}}.dump();
    // Without a bearer, or with one Accounts does not know, the answer is 401 before the body is
    // even looked at.
    EXPECT_EQ(send("POST", "/api/telemetryToken", request).response->statusCode, 401);
    EXPECT_EQ(send("POST", "/api/telemetryToken", request, bearer("made-up")).response->statusCode, 401);

    const std::string idToken = backend_.accounts().issueIDToken("user-1");
    // A valid user, but "{}" has no installId and "not json" does not parse; both give 400.
    EXPECT_EQ(send("POST", "/api/telemetryToken", "{}", bearer(idToken)).response->statusCode, 400);
    EXPECT_EQ(send("POST", "/api/telemetryToken", "not json", bearer(idToken)).response->statusCode, 400);

    const auto result = send("POST", "/api/telemetryToken", request, bearer(idToken));
    ASSERT_EQ(result.response->statusCode, 200);
    const json answer = bodyOf(result);
    EXPECT_EQ(answer["uid"], "user-1");
    EXPECT_EQ(answer["installId"], "INSTALL-1");
    EXPECT_EQ(answer["platform"], "linux");
    const std::string token = answer["token"];
    // The token is a SHA-256 hex digest, so 64 characters, within the 32 to 256 checked here.
    EXPECT_GE(token.size(), 32u);
    EXPECT_LE(token.size(), 256u);
    const std::string expiresAt = answer["expiresAt"];
    // The dot comes from the ".000" that formatWithMilliseconds inserts.
    EXPECT_NE(expiresAt.find('.'), std::string::npos) << "fractional seconds: " << expiresAt;
    EXPECT_TRUE(foundation::parseISO8601(expiresAt));

    // The token it issued opens the batch route even when tokens are required.
    backend_.routes<TelemetryRoutes>().setRequireToken(true);
    const std::string batch = json{{"events", json::array({{{"n", 1}}})}}.dump();
    // With tokens required: no token gives 401, and the ID token is not a telemetry token, so it
    // also gives 401.
    EXPECT_EQ(send("POST", "/api/telemetryBatch", batch).response->statusCode, 401);
    EXPECT_EQ(send("POST", "/api/telemetryBatch", batch, bearer(idToken)).response->statusCode, 401);
    EXPECT_EQ(send("POST", "/api/telemetryBatch", batch, bearer(token)).response->statusCode, 200);
}

TEST_F(LocalBackendTest, TheBatchRouteKeepsEventsAndAnswersWithThePolicy) {
    auto& telemetry = backend_.routes<TelemetryRoutes>();
    telemetry.setPolicy(json{{"drop_all", false}, {"ttl_seconds", 60}});
    const json events = json::array({{{"n", 1}}, {{"n", 2}}});

    const auto result = send("POST", "/api/telemetryBatch", json{{"events", events}}.dump());

    ASSERT_EQ(result.response->statusCode, 200);
    EXPECT_EQ(bodyOf(result)["accepted"], 2);
    EXPECT_EQ(bodyOf(result)["policy"]["ttl_seconds"], 60);
    EXPECT_EQ(json(telemetry.events()), events);
    // Each body is refused for its own reason: an array instead of an object, "events" not an
    // array, an event that is not an object, and text that is not JSON.
    for (const std::string bad : {"[]", "{\"events\": 3}", "{\"events\": [1]}", "nonsense"}) {
        EXPECT_EQ(send("POST", "/api/telemetryBatch", bad).response->statusCode, 400) << bad;
    }
    // The refused batches added nothing, so only the first two events remain.
    EXPECT_EQ(telemetry.events().size(), 2u);
}

TEST_F(LocalBackendTest, AHeldNextRequestWaitsWhileLaterOnesAreAnswered) {
    backend_.addRoute("GET", "/ping",
                      [](const localbackend::HTTPRequest&) { return localbackend::jsonAnswer(200, {}); });
    // The first request goes directly through the session rather than through `send`, which would
    // block on the held answer.
    backend_.holdNext("/ping");
    std::promise<net::DataTaskResult> first;
    session_
        .dataTask(net::URLRequest(*foundation::URL::parse(backend_.baseURL() + "/ping")), queue_,
                  [&](net::DataTaskResult result) { first.set_value(std::move(result)); })
        ->resume();
    auto answered = first.get_future();
    // Requests are logged before they are held, so polling the log for up to 3000 × 10 ms (30 s)
    // shows when the first has arrived.
    for (int wait = 0; wait < 3000 && backend_.requests("/ping").empty(); ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(backend_.requests("/ping").size(), 1u);

    EXPECT_EQ(send("GET", "/ping").response->statusCode, 200) << "a later request is answered";
    // A zero wait checks the future without blocking.
    EXPECT_EQ(answered.wait_for(0s), std::future_status::timeout) << "the first still waits";
    backend_.release("/ping");
    ASSERT_EQ(answered.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(answered.get().response->statusCode, 200);
}

// A document commit with a precondition either applies whole or is refused with a status naming
// the failed check.
TEST_F(LocalBackendTest, ACommitWithAStalePreconditionIsRefusedWholeAndChangesNothing) {
    const std::string idToken = backend_.accounts().issueIDToken("user-1");
    const std::string documentPath = "/v1/projects/glimsora-b0724/databases/(default)/documents/users/user-1";
    const std::string commitPath = "/v1/projects/glimsora-b0724/databases/(default)/documents:commit";
    // A write of the tone, on the document as `precondition` says it is.
    const auto commitTone = [&](const std::string& tone, const json& precondition) {
        json write = {{"update",
                       {{"name", "projects/glimsora-b0724/databases/(default)/documents/users/user-1"},
                        {"fields", {{"tone", {{"stringValue", tone}}}}}}},
                      {"updateMask", {{"fieldPaths", json::array({"tone"})}}},
                      {"currentDocument", precondition}};
        return send("POST", commitPath, json{{"writes", json::array({write})}}.dump(), bearer(idToken));
    };
    const auto statusOf = [&](const net::DataTaskResult& result) {
        return std::pair(result.response->statusCode, bodyOf(result)["error"]["status"]);
    };

    // The document does not exist yet, so both "exists: true" and any "updateTime" precondition
    // fail with 404 NOT_FOUND.
    EXPECT_EQ(statusOf(commitTone("warm", {{"exists", true}})), std::pair(404, json("NOT_FOUND")));
    EXPECT_EQ(statusOf(commitTone("warm", {{"updateTime", "2026-01-01T00:00:00.000000Z"}})),
              std::pair(404, json("NOT_FOUND")));
    // "exists: false" creates the document, and on creation its createTime and updateTime are
    // equal.
    const auto created = commitTone("warm", {{"exists", false}});
    ASSERT_EQ(created.response->statusCode, 200);
    const json first = bodyOf(send("GET", documentPath, std::nullopt, bearer(idToken)));
    EXPECT_EQ(first["updateTime"], bodyOf(created)["writeResults"][0]["updateTime"]);
    EXPECT_EQ(first["createTime"], first["updateTime"]);
    // "exists: false" on a document that now exists gives 409 ALREADY_EXISTS.
    EXPECT_EQ(statusOf(commitTone("soft", {{"exists", false}})), std::pair(409, json("ALREADY_EXISTS")));

    // Written on the copy read: applied, with a later update time. Written on the older copy: refused.
    const auto changed = commitTone("studio", {{"updateTime", first["updateTime"]}});
    ASSERT_EQ(changed.response->statusCode, 200);
    const json second = bodyOf(send("GET", documentPath, std::nullopt, bearer(idToken)));
    // A string comparison, which orders correctly only while both times share the same fixed-width
    // format.
    EXPECT_GT(second["updateTime"].get<std::string>(), first["updateTime"].get<std::string>());
    // The first updateTime is now stale, so the commit is refused with 400 FAILED_PRECONDITION.
    EXPECT_EQ(statusOf(commitTone("soft", {{"updateTime", first["updateTime"]}})),
              std::pair(400, json("FAILED_PRECONDITION")));
    const json third = bodyOf(send("GET", documentPath, std::nullopt, bearer(idToken)));
    EXPECT_EQ(third, second) << "a refused commit changes nothing";
    EXPECT_EQ(third["fields"]["tone"]["stringValue"], "studio");
    // Only the two applied commits are recorded; the four refused ones are not.
    EXPECT_EQ(backend_.routes<localbackend::DocumentRoutes>().commits().size(), 2u);
}

// The path keeps its percent-escapes ("a%2Fb"), while query values are decoded ("k%3D1" gives
// "k=1"). A key without "=" maps to an empty string, and the spaces around the Authorization value
// are trimmed.
TEST(HTTPMessage, ReadsRequestHeadsAndRefusesMalformedOnes) {
    const auto request = localbackend::parseRequestHead(
        "POST /v1/documents/users/a%2Fb?key=k%3D1&flag HTTP/1.1\r\nHost: x\r\nAuthorization:  Bearer abc \r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/v1/documents/users/a%2Fb");
    EXPECT_EQ(request->query.at("key"), "k=1");
    EXPECT_EQ(request->query.at("flag"), "");
    EXPECT_EQ(request->bearerToken(), "abc");
    // Each head is refused: one has no target, one has a relative target, one names a protocol
    // other than HTTP, and one has a header line with no colon.
    for (const char* head : {"GET\r\n", "GET relative HTTP/1.1\r\n", "GET / SPDY/3\r\n", "GET / HTTP/1.1\r\nNoColon\r\n"}) {
        EXPECT_FALSE(localbackend::parseRequestHead(head)) << head;
    }
    // "%41" decodes and "+" becomes a space, while the invalid "%zz" and the cut-off "%4" are kept
    // as written.
    EXPECT_EQ(localbackend::percentDecode("%41b+c%zz%4"), "Ab c%zz%4");
}

TEST_F(LocalBackendTest, TheAnalyticsRouteKeepsWellFormedMessagesWithTheProjectToken) {
    const json capture{{"type", "capture"}, {"event", "app_started"}, {"distinctId", "D"}, {"anonymousId", "A"},
                       {"properties", json::object()}, {"timestamp", "2026-01-01T00:00:00.000Z"}, {"messageId", "M"}};
    json identify = capture;
    identify.erase("event");
    identify["type"] = "identify";
    json noEvent = capture;
    noEvent.erase("event");
    json listedProperties = capture;
    listedProperties["properties"] = json::array();
    // Only the first two cases are kept. Identify needs no "event", but capture does. A foreign
    // token gives 401, and properties must be an object.
    const std::vector<std::tuple<const char*, std::string, std::string, int>> cases{
        {"capture", localbackend::AnalyticsRoutes::defaultProjectToken, capture.dump(), 200},
        {"identify", localbackend::AnalyticsRoutes::defaultProjectToken, identify.dump(), 200},
        {"wrong token", "another-token", capture.dump(), 401},
        {"capture without event", localbackend::AnalyticsRoutes::defaultProjectToken, noEvent.dump(), 400},
        {"properties as a list", localbackend::AnalyticsRoutes::defaultProjectToken, listedProperties.dump(), 400},
        {"not JSON", localbackend::AnalyticsRoutes::defaultProjectToken, "{", 400},
    };
    for (const auto& [name, token, body, status] : cases) {
        EXPECT_EQ(send("POST", "/analytics/capture", body, bearer(token)).response->statusCode, status) << name;
    }
    const auto kept = backend_.routes<localbackend::AnalyticsRoutes>().messages();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], capture);
    EXPECT_EQ(kept[1], identify);
}
