#include "Platform/Net/CurlTransfer.hpp"

#include "Platform/Foundation/AsciiText.hpp"

#include <algorithm>

namespace net {

namespace {

long milliseconds(Seconds seconds) {
    const double ms = std::clamp(seconds.count() * 1000.0, 1.0, 2'000'000'000.0);
    return static_cast<long>(ms);
}

NetError::Code errorCode(CURLcode code) {
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return NetError::Code::timedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return NetError::Code::cannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return NetError::Code::cannotConnectToHost;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        return NetError::Code::networkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
        return NetError::Code::secureConnectionFailed;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return NetError::Code::badURL;
    case CURLE_FILESIZE_EXCEEDED:
        return NetError::Code::dataLengthExceedsMaximum;
    default:
        return NetError::Code::unknown;
    }
}

} // namespace

CurlTransfer::CurlTransfer(std::shared_ptr<URLSessionDataTask::Shared> task)
    : task_(std::move(task)),
      easy_(curl_easy_init()),
      idleLimit_(std::chrono::duration_cast<Clock::duration>(task_->idleLimit)),
      lastActivity_(Clock::now()) {
    const URLRequest& request = task_->request;
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.absoluteString().c_str());
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
    // Refused at once when the answer says its size; receiveBody counts what decompression makes.
    curl_easy_setopt(easy_, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maximumResponseBodyBytes));
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    // A proxy from the environment never sees traffic meant for this machine.
    if (isLoopbackHost(request.url.host().value_or(""))) curl_easy_setopt(easy_, CURLOPT_NOPROXY, "*");

    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(task_->idleLimit));
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, milliseconds(task_->resourceLimit));

    const std::string method = foundation::asciiUppercased(request.httpMethod);
    if (method == "HEAD") {
        curl_easy_setopt(easy_, CURLOPT_NOBODY, 1L);
    } else if (method != "GET" || request.httpBody) {
        if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
        const std::string& body = request.httpBody ? *request.httpBody : std::string();
        if (request.httpBody || method == "POST" || method == "PUT" || method == "PATCH") {
            curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(easy_, CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
    }

    for (const auto& [name, value] : request.headers.fields()) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        headerList_ = curl_slist_append(headerList_, line.c_str());
    }
    // libcurl would otherwise wait for "100 Continue" before sending larger bodies.
    if (!request.headers.value("Expect")) headerList_ = curl_slist_append(headerList_, "Expect:");
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headerList_);

    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::receiveBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::receiveHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy_, CURLOPT_PRIVATE, this);
}

CurlTransfer::~CurlTransfer() {
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headerList_);
}

size_t CurlTransfer::receiveBody(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    if (transfer.body_.size() + size * count > maximumResponseBodyBytes) {
        // Taking less than was given ends the transfer.
        transfer.bodyTooLarge_ = true;
        return 0;
    }
    transfer.body_.append(data, size * count);
    transfer.lastActivity_ = Clock::now();
    return size * count;
}

size_t CurlTransfer::receiveHeader(char* data, size_t size, size_t count, void* self) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    transfer.lastActivity_ = Clock::now();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        // A new head (after "100 Continue", say): only the last one describes the answer.
        transfer.responseHeaders_ = HTTPHeaderFields();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer.responseHeaders_.add(foundation::trimmed(line.substr(0, colon)),
                                      foundation::trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

int CurlTransfer::progress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<CurlTransfer*>(self);
    if (downloaded + uploaded != transfer.bytesMoved_) {
        transfer.bytesMoved_ = downloaded + uploaded;
        transfer.lastActivity_ = Clock::now();
    }
    return 0;
}

DataTaskResult CurlTransfer::result(CURLcode code) const {
    DataTaskResult result;
    if (bodyTooLarge_) {
        result.error = NetError(NetError::Code::dataLengthExceedsMaximum,
                                "The answer's body was larger than " + std::to_string(maximumResponseBodyBytes) + " bytes");
        return result;
    }
    if (code != CURLE_OK) {
        const std::string detail = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(code);
        result.error = NetError(errorCode(code), detail);
        return result;
    }
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    result.response = HTTPURLResponse{task_->request.url, static_cast<int>(status), responseHeaders_};
    result.data = body_;
    return result;
}

} // namespace net
