#pragma once

// Internal to the Net layer: what a data task and the session's worker share.

#include "Platform/Net/URLSession.hpp"

#include <atomic>

namespace net {

struct URLSessionDataTask::Shared {
    explicit Shared(URLRequest request) : request(std::move(request)) {}

    std::weak_ptr<URLSession::Worker> worker;
    URLRequest request;
    Seconds idleLimit;
    Seconds resourceLimit;
    foundation::SerialQueue* completionQueue;
    DataTaskCompletion completion;
    std::atomic<bool> resumed{false};
    std::atomic<bool> finished{false};

    // Posts the completion with `result` unless one was posted already; true when this call did.
    bool finish(DataTaskResult result);
};

} // namespace net
