/*
 * Tests URL::parse against the authority rules of RFC 3986. Text before '@' is userinfo, not host,
 * a bracketed IPv6 host loses its brackets, and host case is kept. Malformed text gives no value.
 */
#include "Platform/Foundation/URL.hpp"

#include <gtest/gtest.h>

using foundation::URL;

TEST(URL, SplitsTheAuthorityAsRFC3986Does) {
    struct Case {
        const char* text;
        const char* host;
        std::optional<int> port;
        const char* path;
    };
    const Case cases[] = {
        {"http://localhost:5001", "localhost", 5001, ""},
        {"http://localhost@example.org", "example.org", std::nullopt, ""},
        {"http://user:pw@127.0.0.1:80/base", "127.0.0.1", 80, "/base"},
        {"http://localhost.example.org/", "localhost.example.org", std::nullopt, "/"},
        {"http://[::1]:8080/x?y=1#z", "::1", 8080, "/x"},
        {"HTTP://LOCALHOST", "LOCALHOST", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto url = URL::parse(c.text);
        ASSERT_TRUE(url.has_value()) << c.text;
        ASSERT_TRUE(url->host().has_value()) << c.text;
        EXPECT_EQ(*url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
    }
}

TEST(URL, RefusesMalformedText) {
    // Refused: a space in the host, two '@', an unclosed bracket, a port above 65535, a port with
    // a letter, a bad percent escape and a bracket inside a host.
    for (const char* text : {"", "http://local host", "http://a@b@c", "http://[::1", "http://host:99999",
                             "http://host:8o", "http://host/%zz", "http://ho[st"}) {
        EXPECT_FALSE(URL::parse(text).has_value()) << text;
    }
}

TEST(URL, AppendsPathComponentsWithOneSlash) {
    // One slash goes between parts whether or not the path ends in one, the query stays after the
    // new path, and a space is percent-encoded.
    EXPECT_EQ(URL::parse("http://localhost:5001")->appendingPathComponent("api").appendingPathComponent("telemetryToken").absoluteString(),
              "http://localhost:5001/api/telemetryToken");
    EXPECT_EQ(URL::parse("http://h/base/?q=1")->appendingPathComponent("a b").absoluteString(), "http://h/base/a%20b?q=1");
}
