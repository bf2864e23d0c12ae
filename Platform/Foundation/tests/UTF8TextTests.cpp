#include "Platform/Foundation/UTF8Text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UTF8Text, ReplacesEveryByteThatStartsNoValidSequence) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::string replacement = "\xEF\xBF\xBD";
    const std::vector<Case> cases = {
        {"plain ASCII", "zoom", "zoom"},
        {"two-, three- and four-byte letters", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
        {"stray bytes", "cam\xFF\xFE", "cam" + replacement + replacement},
        {"a lone continuation byte", "a\x80z", "a" + replacement + "z"},
        {"a sequence cut off at the end", "ab\xE2\x82", "ab" + replacement + replacement},
        {"an overlong slash", "\xC0\xAF", replacement + replacement},
        {"a surrogate", "\xED\xA0\x80", replacement + replacement + replacement},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(foundation::replacingInvalidUTF8(test.text), test.expected);
    }
}

TEST(UTF8Text, APrefixCountsCharactersAndKeepsThemWhole) {
    const std::string text = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7!";
    EXPECT_EQ(foundation::utf8Prefix(text, 0), "");
    EXPECT_EQ(foundation::utf8Prefix(text, 1), "\xC3\xA9");
    EXPECT_EQ(foundation::utf8Prefix(text, 5), "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB7");
    EXPECT_EQ(foundation::utf8Prefix(text, 100), text);
}

} // namespace
