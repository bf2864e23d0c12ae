#include "Platform/Net/URLSession.hpp"
#include "Platform/Net/tests/FreePort.hpp"
#include "tools/LocalBackend/LocalBackend.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using localbackend::LocalBackend;
using localbackend::ScriptedAnswer;
using net::NetError;
using net::URLRequest;
using net::URLSession;
using net::URLSessionConfiguration;

namespace {

foundation::URL url(const std::string& text) { return *foundation::URL::parse(text); }

// Collects the completions of data tasks and where they ran.
class Completions {
public:
    explicit Completions(foundation::SerialQueue& queue) : queue_(queue) {}

    net::DataTaskCompletion recorder() {
        return [this](net::DataTaskResult result) {
            std::lock_guard lock(mutex_);
            ranOnQueue_ = ranOnQueue_ && queue_.isCurrent();
            results_.push_back(std::move(result));
            changed_.notify_all();
        };
    }

    // The first result, waiting generously for it.
    net::DataTaskResult first() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 30s, [this] { return !results_.empty(); })) {
            ADD_FAILURE() << "no completion arrived";
            return {};
        }
        return results_.front();
    }

    size_t count() {
        std::lock_guard lock(mutex_);
        return results_.size();
    }
    bool ranOnQueue() {
        std::lock_guard lock(mutex_);
        return ranOnQueue_;
    }

private:
    foundation::SerialQueue& queue_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<net::DataTaskResult> results_;
    bool ranOnQueue_ = true;
};

class URLSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend_.addRoute("POST", "/echo", [](const localbackend::HTTPRequest& request) {
            localbackend::HTTPAnswer answer;
            answer.status = 201;
            answer.headers.set("Retry-After", "7");
            answer.headers.set("X-Method", request.method);
            answer.headers.set("X-Seen-Token", request.header("x-token").value_or(""));
            answer.body = request.body;
            return answer;
        });
        backend_.start();
    }

    std::string endpoint(const std::string& path) const { return backend_.baseURL() + path; }

    net::DataTaskResult run(URLSession& session, URLRequest request) {
        Completions completions(queue_);
        session.dataTask(std::move(request), queue_, completions.recorder())->resume();
        auto result = completions.first();
        EXPECT_TRUE(completions.ranOnQueue());
        return result;
    }

    foundation::SerialQueue queue_{"Glimsora.Test.NetCompletions"};
    LocalBackend backend_;
};

} // namespace

TEST_F(URLSessionTest, SendsMethodHeadersAndBodyAndReturnsTheAnswerOnTheCallersQueue) {
    URLSession session;
    URLRequest request(url(endpoint("/echo")));
    request.httpMethod = "POST";
    request.setValue("secret", "X-Token");
    // Large enough that libcurl would otherwise wait for "100 Continue".
    request.httpBody = std::string(100'000, 'x') + "end";

    const auto result = run(session, request);

    ASSERT_FALSE(result.error) << result.error->detail();
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 201);
    EXPECT_EQ(result.data, *request.httpBody);
    EXPECT_EQ(result.response->value("retry-after"), "7");
    EXPECT_EQ(result.response->value("RETRY-AFTER"), "7");
    EXPECT_EQ(result.response->value("x-method"), "POST");
    EXPECT_EQ(result.response->value("X-Seen-Token"), "secret");
    EXPECT_FALSE(result.response->value("X-Missing"));
    ASSERT_EQ(backend_.requests("/echo").size(), 1u);
    EXPECT_EQ(backend_.requests("/echo")[0].header("Content-Length"), std::to_string(request.httpBody->size()));
}

TEST_F(URLSessionTest, ErrorStatusesAndOddBodiesAreAnswersNotTransportErrors) {
    URLSession session;
    const std::vector<ScriptedAnswer> answers = {
        ScriptedAnswer::jsonError(401, "expired"),  ScriptedAnswer::html(404),
        ScriptedAnswer::withStatus(429).withHeader("Retry-After", "30"), ScriptedAnswer::longText(503, 2000),
        ScriptedAnswer::withStatus(204),
    };
    for (const auto& answer : answers) {
        backend_.script("/scripted", answer);
        const auto result = run(session, URLRequest(url(endpoint("/scripted"))));
        ASSERT_FALSE(result.error) << answer.status << ": " << result.error->detail();
        EXPECT_EQ(result.response->statusCode, answer.status);
        EXPECT_EQ(result.data, answer.body) << answer.status;
        for (const auto& [name, value] : answer.headers.fields()) {
            EXPECT_EQ(result.response->value(name), value) << answer.status << " " << name;
        }
    }
}

TEST_F(URLSessionTest, RedirectionsAreReturnedNotFollowed) {
    URLSession session;
    backend_.script("/moved", ScriptedAnswer::withStatus(302).withHeader("Location", endpoint("/echo")));

    const auto result = run(session, URLRequest(url(endpoint("/moved"))));

    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 302);
    EXPECT_EQ(result.response->value("location"), endpoint("/echo"));
    EXPECT_EQ(backend_.requests().size(), 1u);
}

TEST_F(URLSessionTest, TransportFailuresAreErrorsWithoutAResponse) {
    struct Case {
        const char* name;
        std::function<std::string()> prepare;  // returns the URL to ask
        URLSessionConfiguration configuration;
        net::Seconds requestTimeout;
        NetError::Code expected;
    };
    URLSessionConfiguration shortIdle;
    shortIdle.timeoutIntervalForRequest = 0.3s;
    URLSessionConfiguration shortResource;
    shortResource.timeoutIntervalForResource = 0.3s;
    const auto silent = [this] {
        backend_.script("/silent", ScriptedAnswer::silentFor(60s));
        return endpoint("/silent");
    };
    const std::vector<Case> cases = {
        {"refused port", [] { return "http://127.0.0.1:" + std::to_string(net::testing::freeLoopbackPort()) + "/"; }, {}, 60s,
         NetError::Code::cannotConnectToHost},
        {"dropped connection",
         [this] {
             backend_.script("/drop", ScriptedAnswer::dropped());
             return endpoint("/drop");
         },
         {}, 60s, NetError::Code::networkConnectionLost},
        {"silent server, session request time-out", silent, shortIdle, 60s, NetError::Code::timedOut},
        {"silent server, session resource time-out", silent, shortResource, 60s, NetError::Code::timedOut},
        {"silent server, shorter request time-out", silent, {}, 0.3s, NetError::Code::timedOut},
        {"TLS to a plain-HTTP server",
         [this] { return "https://127.0.0.1:" + std::to_string(backend_.port()) + "/echo"; }, {}, 60s,
         NetError::Code::secureConnectionFailed},
        {"plain http to another machine", [] { return std::string("http://192.0.2.1/"); }, {}, 60s,
         NetError::Code::insecureConnection},
        {"plain http to a name that only begins like loopback",
         [] { return std::string("http://localhost.example.org/"); }, {}, 60s, NetError::Code::insecureConnection},
        {"another scheme", [] { return std::string("ftp://127.0.0.1/file"); }, {}, 60s, NetError::Code::badURL},
    };
    for (const auto& testCase : cases) {
        URLSession session(testCase.configuration);
        URLRequest request(url(testCase.prepare()));
        request.timeoutInterval = testCase.requestTimeout;
        const auto result = run(session, request);
        EXPECT_FALSE(result.response) << testCase.name;
        ASSERT_TRUE(result.error) << testCase.name;
        EXPECT_EQ(net::netErrorCodeName(result.error->code()), net::netErrorCodeName(testCase.expected))
            << testCase.name << ": " << result.error->detail();
    }
}

TEST_F(URLSessionTest, CancellingARequestInFlightCompletesItOnceAsCancelled) {
    URLSession session;
    backend_.script("/silent", ScriptedAnswer::silentFor(60s));
    Completions completions(queue_);
    auto task = session.dataTask(URLRequest(url(endpoint("/silent"))), queue_, completions.recorder());
    task->resume();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (backend_.requests("/silent").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(backend_.requests("/silent").size(), 1u);

    task->cancel();
    task->cancel();

    const auto result = completions.first();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code(), NetError::Code::cancelled);
    queue_.sync([] {});
    EXPECT_EQ(completions.count(), 1u);
}

TEST_F(URLSessionTest, DestroyingTheSessionDropsRunningTasksWithoutCallingThem) {
    Completions completions(queue_);
    backend_.script("/silent", ScriptedAnswer::silentFor(60s));
    {
        URLSession session;
        session.dataTask(URLRequest(url(endpoint("/silent"))), queue_, completions.recorder())->resume();
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (backend_.requests("/silent").empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
    }
    queue_.sync([] {});
    EXPECT_EQ(completions.count(), 0u);
}

TEST(LoopbackHost, KnowsThisMachinesNames) {
    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1"}) {
        EXPECT_TRUE(net::isLoopbackHost(host)) << host;
    }
    for (const char* host : {"", "localhost.example.org", "128.0.0.1", "10.0.0.1", "::2", "0.0.0.0", "example.org"}) {
        EXPECT_FALSE(net::isLoopbackHost(host)) << host;
    }
}
