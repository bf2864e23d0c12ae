#pragma once

#include "Platform/Foundation/SerialQueue.hpp"
#include "Platform/Net/NetError.hpp"
#include "Platform/Net/URLRequest.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace net {

// The largest body an answer may have, once decompressed; a larger one ends its task with
// NetError::Code::dataLengthExceedsMaximum rather than being held in memory. Our largest answers
// (the cloud settings document, the update feed) are tens of kilobytes.
inline constexpr std::size_t maximumResponseBodyBytes = 4 << 20;

// How a session's requests are timed.
//
// How the time-outs combine: a request may stay idle (no connection progress and no byte sent or
// received) for the shorter of its own `timeoutInterval` and the session's
// `timeoutIntervalForRequest`; connecting counts as idle time too. Independently, the whole
// exchange, from the start of the task to the last byte of the answer, may last at most
// `timeoutIntervalForResource`. A request of 60 s in a session of 10 s / 15 s therefore gives up
// after 10 s of silence or 15 s in all, whichever comes first. A non-positive request interval
// leaves the session's alone in force.
struct URLSessionConfiguration {
    Seconds timeoutIntervalForRequest{60.0};
    Seconds timeoutIntervalForResource{7 * 24 * 3600.0};

    static URLSessionConfiguration defaultConfiguration() { return {}; }
    // Keeps nothing between requests: no cookies, no cache, no credentials. Every session of ours
    // already works that way; the name says what callers ask for.
    static URLSessionConfiguration ephemeral() { return {}; }
};

// What a data task ends with: an HTTP answer (any status; `data` is its body) or a transport
// error (no answer at all; `response` is empty). Exactly one of `response` and `error` is set.
struct DataTaskResult {
    std::string data;
    std::optional<HTTPURLResponse> response;
    std::optional<NetError> error;
};

using DataTaskCompletion = std::function<void(DataTaskResult)>;

class URLSession;

// One request in a session. Nothing is sent before resume(); the completion runs exactly once, on
// the queue given when the task was made, unless the session is destroyed first.
class URLSessionDataTask {
public:
    struct Shared;

    explicit URLSessionDataTask(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

    // Starts the request on the session's worker thread. A second call does nothing.
    void resume();
    // Stops the request wherever it is; its completion gets NetError::Code::cancelled, unless the
    // answer had already arrived.
    void cancel();

private:
    std::shared_ptr<Shared> shared_;
};

// Sends HTTP requests over libcurl on a worker thread of its own, never the caller's, and posts
// each completion to the serial queue that the caller named. Redirections are not followed; TLS
// peers are verified against the system's certificate store; plain http is refused unless the
// host is this machine (localhost, 127.0.0.0/8, ::1).
//
// Destroying a session cancels its running tasks without calling their completions, so the
// completion queues only need to outlive the session's last completion posted before that.
class URLSession {
public:
    explicit URLSession(URLSessionConfiguration configuration = URLSessionConfiguration::defaultConfiguration());
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    // The process-wide session with the default configuration.
    static URLSession& shared();

    const URLSessionConfiguration& configuration() const { return configuration_; }

    std::shared_ptr<URLSessionDataTask> dataTask(URLRequest request, foundation::SerialQueue& completionQueue,
                                                 DataTaskCompletion completion);

    struct Worker;

private:
    URLSessionConfiguration configuration_;
    std::shared_ptr<Worker> worker_;
};

// True when `host` names this machine: "localhost" (any case), an IPv4 address in 127.0.0.0/8
// or the IPv6 loopback address.
bool isLoopbackHost(std::string_view host);

} // namespace net
