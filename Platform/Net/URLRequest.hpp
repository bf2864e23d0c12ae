#pragma once

#include "Platform/Foundation/URL.hpp"
#include "Platform/Net/HTTPHeaderFields.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace net {

using Seconds = std::chrono::duration<double>;

// One HTTP request. `timeoutInterval` limits how long the request may stay idle (no connection
// progress and no bytes either way); the session's configuration may shorten it (see
// URLSessionConfiguration).
struct URLRequest {
    explicit URLRequest(foundation::URL url) : url(std::move(url)) {}

    foundation::URL url;
    std::string httpMethod = "GET";
    HTTPHeaderFields headers;
    std::optional<std::string> httpBody;
    Seconds timeoutInterval{60.0};

    void setValue(std::string_view value, std::string_view headerField) { headers.set(headerField, value); }
};

// The head of an HTTP answer. Redirections are not followed, so a 3xx status arrives as it is,
// with its "Location" header.
struct HTTPURLResponse {
    foundation::URL url;
    int statusCode = 0;
    HTTPHeaderFields headers;

    std::optional<std::string> value(std::string_view headerField) const { return headers.value(headerField); }
};

} // namespace net
