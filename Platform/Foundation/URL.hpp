#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// One "name=value" pair of a query, percent-decoded. A pair written without "=" has no value.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const URLQueryItem&, const URLQueryItem&) = default;
};

// A URL split by the generic syntax of RFC 3986:
//   scheme ":" [ "//" [ userinfo "@" ] host [ ":" port ] ] path [ "?" query ] [ "#" fragment ]
// The host is reported as written (without the brackets of an IPv6 literal), so
// "http://localhost@example.org" has the host "example.org".
class URL {
public:
    // Nothing when the text is not a URL: characters outside RFC 3986's set, a broken percent
    // escape, a malformed authority or port.
    static std::optional<URL> parse(std::string_view text);

    const std::string& absoluteString() const { return text_; }
    const std::optional<std::string>& scheme() const { return scheme_; }
    const std::optional<std::string>& user() const { return userInfo_; }
    const std::optional<std::string>& host() const { return host_; }
    const std::optional<int>& port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // This URL with `component` added to the path after a "/" (characters that may not stand in
    // a path segment are percent-encoded).
    URL appendingPathComponent(std::string_view component) const;

    // The query split at every "&" into items, each at its first "="; names and values are
    // percent-decoded and "+" stays "+". Nothing when the URL has no query; an empty query gives
    // no items.
    std::optional<std::vector<URLQueryItem>> queryItems() const;

    // This URL with its query replaced by `items` in their order. Every character of a name or
    // value outside RFC 3986's unreserved set is percent-encoded, "&", "=" and "+" included, so
    // no value can add or split an item.
    URL settingQueryItems(const std::vector<URLQueryItem>& items) const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

private:
    URL() = default;
    void rebuildText();

    std::string text_;
    std::optional<std::string> scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> userInfo_;
    std::optional<std::string> host_;
    bool hostIsIPLiteral_ = false;
    std::optional<int> port_;
    std::string portText_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Percent-encodes every byte of `text` outside RFC 3986's unreserved set.
std::string percentEncode(std::string_view text);

// Replaces every "%XX" escape by its byte; nothing when an escape is broken.
std::optional<std::string> percentDecode(std::string_view text);

} // namespace foundation
