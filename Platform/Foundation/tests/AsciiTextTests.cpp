/*
 * Tests that case mapping changes ASCII letters only, and that trimming removes exactly the given
 * characters from both ends.
 */
#include "Platform/Foundation/AsciiText.hpp"

#include <gtest/gtest.h>

TEST(AsciiText, MapsTheCaseOfASCIILettersOnly) {
    EXPECT_EQ(foundation::asciiUppercased("invalid_grant: Token 42"), "INVALID_GRANT: TOKEN 42");
    EXPECT_EQ(foundation::asciiLowercased("FaceTime HD [Front]"), "facetime hd [front]");
    // Bytes of UTF-8 sequences are never letters, so names in other scripts pass unchanged.
    EXPECT_EQ(foundation::asciiUppercased("caméra İ ı"), "CAMéRA İ ı");
    // The two bytes of "É" are above 0x7F, so only the ASCII letters change.
    EXPECT_EQ(foundation::asciiLowercased("ÉCRAN"), "Écran");
}

TEST(AsciiText, TrimsTheGivenCharactersAtBothEnds) {
    struct Case {
        std::string_view text;
        std::string_view characters;
        std::string_view expected;
    };
    // The third case shows that \v and \f count as ASCII whitespace. The last case trims only
    // spaces and tabs, so its final newline stays.
    const Case cases[] = {
        {"  \thttp://localhost \n\r", foundation::asciiWhitespace, "http://localhost"},
        {"a b", foundation::asciiWhitespace, "a b"},
        {" \v\f ", foundation::asciiWhitespace, ""},
        {"", foundation::asciiWhitespace, ""},
        {"\t cropSize 1 2 \n", " \t", "cropSize 1 2 \n"},
    };
    for (const auto& c : cases) {
        // The text is streamed on failure to show which case failed.
        EXPECT_EQ(foundation::trimmed(c.text, c.characters), c.expected) << c.text;
    }
}
