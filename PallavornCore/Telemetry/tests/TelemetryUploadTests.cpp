/*
 * Tests the upload path. Queued events go out in batches of at most 20, and the answer's status
 * decides whether a batch is dropped or kept and how long to back off. Further tests cover
 * exponential back-off without hints, waiting out a back-off, unreachable or silent servers, and
 * when a telemetry token is attached. Each test seeds usage-queue.json with queueEvents,
 * optionally scripts the back end's answer, calls startSession and settle, then inspects the
 * queue, the back-off file and the recorded requests.
 */
#include "TelemetryFixture.hpp"

using namespace telemetrytest;
using localbackend::ScriptedAnswer;

namespace {

class TelemetryUploadTest : public TelemetryFixture {
protected:
    // Event count of each recorded batch body, in arrival order.
    std::vector<size_t> batchSizes() const {
        std::vector<size_t> sizes;
        for (const auto& request : backend_.requests("/api/telemetryBatch")) {
            sizes.push_back(json::parse(request.body)["events"].size());
        }
        return sizes;
    }
    void startAndSettle() {
        client().startSession();
        settle();
    }
};

} // namespace

TEST_F(TelemetryUploadTest, AcceptedBatchesEmptyTheQueueTwentyAtATime) {
    queueEvents(45);
    // A back-off dated in the past holds nothing back, and the success then removes the file along
    // with its failure count.
    writeFile("backend-backoff.json", R"({"backoffUntil":"2000-01-01T00:00:00Z","failureCount":3})");

    startAndSettle();

    // One session sends all 45 events as batches of 20, 20 and 5, oldest first.
    EXPECT_EQ(batchSizes(), (std::vector<size_t>{20, 20, 5}));
    EXPECT_EQ(queuedCount(), 0u);
    EXPECT_FALSE(fs::exists(directory_ / "backend-backoff.json")) << "a success resets the failure count";
    const auto events = received();
    ASSERT_EQ(events.size(), 45u);
    EXPECT_EQ(events.front()["n"], 0);
    EXPECT_EQ(events.back()["n"], 44);
    const auto request = backend_.requests("/api/telemetryBatch").front();
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // No token file exists, so no Authorization header is sent.
    EXPECT_FALSE(request.header("Authorization")) << "no token, local endpoint";
}

TEST_F(TelemetryUploadTest, AnswersDecideWhetherTheBatchStaysAndHowLongToWait) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        size_t queuedAfter;  // of 3
        double backoff;      // seconds ahead; 0: no back-off file
    };
    const auto withRetryAfter = [](int status, const char* value) {
        return ScriptedAnswer::withStatus(status).withHeader("Retry-After", value);
    };
    // Without hints the first failure waits 60 s plus the injected half of the 20 % jitter.
    const std::vector<Case> cases = {
        {"401 drops the batch", ScriptedAnswer::jsonError(401, "bad token"), 0, 66},
        {"403 drops the batch, honouring hints", withRetryAfter(403, "40"), 0, 40},
        {"429 keeps it for Retry-After", withRetryAfter(429, "5"), 3, 5},
        {"Retry-After 0 waits a second", withRetryAfter(503, "0"), 3, 1},
        {"Retry-After is capped at a day", withRetryAfter(503, "200000"), 3, 86400},
        {"an HTTP-date Retry-After is ignored", withRetryAfter(503, "Wed, 21 Oct 2015 07:28:00 GMT"), 3, 66},
        {"backoff_seconds on a 503", ScriptedAnswer::json(503, {{"backoff_seconds", 30}}), 3, 30},
        {"backoff_until on a 408", ScriptedAnswer::json(408, {{"backoff_until", "__until__"}}), 3, 120},
        {"a 500 without hints", ScriptedAnswer::longText(500, 600), 3, 66},
        {"an HTML 502", ScriptedAnswer::html(502), 3, 66},
        {"404 drops without back-off", ScriptedAnswer::html(404), 0, 0},
        {"400 ignores back-off hints", ScriptedAnswer::json(400, {{"backoff_seconds", 30}}), 0, 0},
        {"a redirection drops without back-off",
         ScriptedAnswer::withStatus(302).withHeader("Location", "http://127.0.0.1:1/"), 0, 0},
    };
    // Each case starts from an empty folder with three queued events. __until__ becomes a time 120
    // s ahead on the test clock, which is only known when the case runs.
    for (auto testCase : cases) {
        SCOPED_TRACE(testCase.name);
        fs::remove_all(directory_);
        if (testCase.answer.body.find("__until__") != std::string::npos) {
            testCase.answer.body = json{{"backoff_until", foundation::formatISO8601(clock_.now() + 120s)}}.dump();
        }
        queueEvents(3);
        backend_.script("/api/telemetryBatch", testCase.answer);

        startAndSettle();

        // 401 and 403 drop the batch but still back off. 404, 400 and redirections drop it without
        // a back-off file, and the other statuses keep all three events. A numeric Retry-After is
        // clamped between 1 s and a day, and its date form is ignored.
        EXPECT_EQ(queuedCount(), testCase.queuedAfter);
        const auto [seconds, failures] = backoff();
        EXPECT_DOUBLE_EQ(seconds, testCase.backoff);
        // Any back-off written here follows the first failure, so its count is 1.
        EXPECT_EQ(failures, testCase.backoff > 0 ? 1 : 0);
    }
}

TEST_F(TelemetryUploadTest, FailuresWithoutHintsBackOffExponentiallyUntilAnHour) {
    queueEvents(1);
    // The 60 s base doubles per stored failure, is capped at 3600 s, and then gains the 10 %
    // jitter. Count 5 gives 60·32·1.1 = 2112. Count 6 would give 3840, which is capped so the wait
    // is 3600·1.1 = 3960.
    const std::vector<std::pair<int, double>> failuresAndDelays = {{0, 66}, {1, 132}, {5, 2112}, {6, 3960}, {40, 3960}};
    for (const auto& [earlierFailures, delay] : failuresAndDelays) {
        // backoffUntil lies in the past, so each startSession uploads and the scripted 500 fails
        // it.
        writeFile("backend-backoff.json",
                  json{{"backoffUntil", "2000-01-01T00:00:00Z"}, {"failureCount", earlierFailures}}.dump());
        backend_.script("/api/telemetryBatch", ScriptedAnswer::withStatus(500));
        startAndSettle();
        EXPECT_EQ(backoff(), std::make_pair(delay, earlierFailures + 1)) << earlierFailures;
    }
}

TEST_F(TelemetryUploadTest, NoUploadStartsBeforeTheBackOffEnds) {
    queueEvents(2);
    backend_.script("/api/telemetryBatch", ScriptedAnswer::withStatus(429).withHeader("Retry-After", "30"));
    startAndSettle();
    ASSERT_EQ(batchSizes().size(), 1u);

    // 29 s is still inside the 30 s Retry-After. At 31 s the upload goes out and the second
    // request empties the queue.
    clock_.advance(29s);
    startAndSettle();
    EXPECT_EQ(batchSizes().size(), 1u) << "still backing off";

    clock_.advance(2s);
    startAndSettle();
    EXPECT_EQ(batchSizes().size(), 2u);
    EXPECT_EQ(queuedCount(), 0u);
}

TEST_F(TelemetryUploadTest, UnreachableOrSilentServersKeepTheQueueAndBackOff) {
    // A port on which nothing listens.
    localbackend::LocalBackend gone;
    // The backend is started and stopped only to obtain a port on which nothing listens.
    gone.start();
    const std::string refusedURL = gone.baseURL() + "/api/telemetryBatch";
    gone.stop();

    queueEvents(4);
    client(refusedURL).startSession();
    settle();
    EXPECT_EQ(queuedCount(), 4u);
    // A refused connection counts as an unhinted failure: the events stay and the back-off is 66 s
    // with count 1.
    EXPECT_EQ(backoff(), std::make_pair(66.0, 1));

    client_.reset();
    fs::remove(directory_ / "backend-backoff.json");
    backend_.script("/api/telemetryBatch", ScriptedAnswer::silentFor(60s));
    auto configuration = this->configuration();
    // Short timeouts end the silent answer quickly. The one request then fails like an unreachable
    // server, keeping the queue and backing off.
    configuration.session.timeoutIntervalForRequest = 0.3s;
    configuration.session.timeoutIntervalForResource = 0.5s;
    client_ = std::make_unique<pallavorn::PallavornTelemetryClient>(*foundation::URL::parse(batchURL()), configuration);
    startAndSettle();
    EXPECT_EQ(backend_.requests("/api/telemetryBatch").size(), 1u);
    EXPECT_EQ(queuedCount(), 4u);
    EXPECT_EQ(backoff(), std::make_pair(66.0, 1));
}

TEST_F(TelemetryUploadTest, TokensOfTheRightLengthAreSentAndOthersOnlyToALocalEndpoint) {
    struct Case {
        size_t tokenLength;
        bool local;
        bool sent;
        bool authorized;
    };
    // Tokens of 32 to 256 characters are sent as Bearer. Other lengths go without Authorization,
    // and only to the local endpoint. For the remote endpoint nothing is sent, so the queue and no
    // upload-time file remain.
    const std::vector<Case> cases = {
        {64, true, true, true},    {32, true, true, true},     {256, true, true, true},
        {31, true, true, false},   {257, true, true, false},   {31, false, false, false},
        {257, false, false, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::to_string(testCase.tokenLength) + (testCase.local ? " local" : " remote"));
        client_.reset();
        backend_.reset();
        fs::remove_all(directory_);
        queueEvents(1);
        const std::string token(testCase.tokenLength, 't');
        writeFile("telemetry-token.json", json{{"telemetryToken", token}}.dump());
        // A production-like endpoint that must never be contacted: https on a loopback port.
        client(testCase.local ? batchURL() : "https://127.0.0.1:9/api/telemetryBatch").startSession();
        settle();

        const auto requests = backend_.requests("/api/telemetryBatch");
        ASSERT_EQ(requests.size(), testCase.sent ? 1u : 0u);
        // The upload-time file exists exactly when a request went out.
        EXPECT_EQ(fs::exists(directory_ / "telemetry-policy-upload.json"), testCase.sent);
        EXPECT_EQ(queuedCount(), testCase.sent ? 0u : 1u);
        if (testCase.sent) {
            EXPECT_EQ(requests[0].header("Authorization"),
                      testCase.authorized ? std::optional<std::string>("Bearer " + token) : std::nullopt);
        }
    }
}
