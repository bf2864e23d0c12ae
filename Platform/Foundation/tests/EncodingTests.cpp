/*
 * Tests standard and URL-safe Base64 against fixed vectors and malformed input, and URL query
 * items: how a query is split and percent-decoded, and how setting items rebuilds the query with
 * separators escaped.
 */
#include "Platform/Foundation/Base64.hpp"
#include "Platform/Foundation/URL.hpp"

#include <gtest/gtest.h>

using foundation::URL;
using foundation::URLQueryItem;

TEST(Base64, EncodesAndDecodesTheRFC4648Vectors) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(foundation::base64Encoded(bytes), text);
        EXPECT_EQ(foundation::base64Decoded(text), bytes) << text;
    }
}

TEST(Base64, StrictDecodingRefusesAnythingButPaddedStandardText) {
    // Refused: missing or partial padding, a newline or a space, URL-safe letters, padding alone
    // or in the middle, and more padding than a group allows.
    for (const char* text : {"Zg", "Zg=", "Zm9v\n", " Zm9v", "Zm-v", "Zm_v", "Z===", "Zg==Zg==", "=Zg=", "Zm9v===="}) {
        EXPECT_FALSE(foundation::base64Decoded(text).has_value()) << text;
    }
}

TEST(Base64, URLSafeVariantUsesDashAndUnderscoreAndNoPadding) {
    const std::string bytes("\xfb\xff\xbf", 3);
    // The three bytes give the six-bit groups 62, 63, 62, 63, the only two letters in which the
    // two alphabets differ.
    EXPECT_EQ(foundation::base64Encoded(bytes), "+/+/");
    EXPECT_EQ(foundation::base64URLEncoded(bytes), "-_-_");
    EXPECT_EQ(foundation::base64URLEncoded("f"), "Zg");
    EXPECT_EQ(foundation::base64URLDecoded("-_-_"), bytes);
    EXPECT_EQ(foundation::base64URLDecoded("Zg"), "f");
    // The URL-safe decoder takes padding when it is complete, but not standard letters, a partial
    // pad, a lone character that cannot make a byte, or a space.
    EXPECT_EQ(foundation::base64URLDecoded("Zg=="), "f");
    for (const char* text : {"Z", "+/+/", "Zg=", "Zm 9v"}) {
        EXPECT_FALSE(foundation::base64URLDecoded(text).has_value()) << text;
    }
}

TEST(URLQueryItems, AreSplitAndPercentDecoded) {
    // A plus sign stays a plus and is not read as a space; an item without = has no value while
    // empty= has an empty one, and a leading = gives an empty name.
    const auto url = URL::parse("glimsora://auth?token=a%2Bb+c%3D&state=E621&flag&=x&empty=");
    ASSERT_TRUE(url);
    const std::vector<URLQueryItem> expected{
        {"token", "a+b+c="}, {"state", "E621"}, {"flag", std::nullopt}, {"", "x"}, {"empty", ""}};
    EXPECT_EQ(url->queryItems(), expected);
    // No ? means no query at all, unlike a bare ? which gives an empty list.
    EXPECT_FALSE(URL::parse("glimsora://auth")->queryItems().has_value());
    EXPECT_EQ(URL::parse("glimsora://auth?")->queryItems(), std::vector<URLQueryItem>{});
}

TEST(URLQueryItems, SettingThemReplacesTheQueryAndEscapesSeparators) {
    const auto base = URL::parse("https://login.example/desktop-login?old=1#top");
    ASSERT_TRUE(base);
    // The old query is dropped while the fragment is kept.
    const auto url = base->settingQueryItems({{"state", "E621E1F8-C36C"}, {"provider", "google"}});
    EXPECT_EQ(url.absoluteString(), "https://login.example/desktop-login?state=E621E1F8-C36C&provider=google#top");

    // A value cannot smuggle in another item.
    const auto tricky = base->settingQueryItems({{"a b", "x&y=z+1/2"}, {"flag", std::nullopt}});
    // Space, &, =, + and / are percent-encoded in names and values, and an item with no value is
    // written without =.
    EXPECT_EQ(tricky.query(), "a%20b=x%26y%3Dz%2B1%2F2&flag");
    EXPECT_EQ(URL::parse(tricky.absoluteString())->queryItems(),
              (std::vector<URLQueryItem>{{"a b", "x&y=z+1/2"}, {"flag", std::nullopt}}));
}
