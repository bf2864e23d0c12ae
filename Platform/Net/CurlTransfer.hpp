#pragma once

// Internal to the Net layer: one request as a libcurl easy handle.

#include "Platform/Net/DataTaskShared.hpp"

#include <chrono>
#include <curl/curl.h>
#include <memory>

namespace net {

class CurlTransfer {
public:
    using Clock = std::chrono::steady_clock;

    // Sets the handle up for the task's request (the URL was checked before).
    explicit CurlTransfer(std::shared_ptr<URLSessionDataTask::Shared> task);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return easy_; }
    URLSessionDataTask::Shared& task() const { return *task_; }

    // When the request counts as idle for too long if nothing moves before then.
    Clock::time_point idleDeadline() const { return lastActivity_ + idleLimit_; }

    // The outcome once libcurl reports the transfer done with `code`.
    DataTaskResult result(CURLcode code) const;

private:
    static size_t receiveBody(char* data, size_t size, size_t count, void* self);
    static size_t receiveHeader(char* data, size_t size, size_t count, void* self);
    static int progress(void* self, curl_off_t downloadTotal, curl_off_t downloaded, curl_off_t uploadTotal,
                        curl_off_t uploaded);

    std::shared_ptr<URLSessionDataTask::Shared> task_;
    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    char errorText_[CURL_ERROR_SIZE] = {};
    Clock::duration idleLimit_;
    Clock::time_point lastActivity_;
    curl_off_t bytesMoved_ = 0;
    std::string body_;
    bool bodyTooLarge_ = false;
    HTTPHeaderFields responseHeaders_;
};

} // namespace net
