/*
 * Tests the logger and the text helpers it uses: records reach an installed sink with subsystem,
 * category, level and message, formatString builds printf-style text of any length,
 * escapingControlCharacters turns controls, invisible and direction characters and bytes that are
 * not UTF-8 into visible escapes, and prefixEscapingWithin cuts text by the length of its escaped
 * form. The last test checks that a line break in a logged message cannot start a forged line,
 * neither on stderr nor in a sink. Each test that installs a sink clears it before returning.
 */
#include "Platform/Foundation/Log.hpp"
#include "Platform/Foundation/StringFormat.hpp"
#include "Platform/Foundation/UTF8Text.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

TEST(Log, RecordsCarrySubsystemCategoryAndLevel) {
    std::vector<foundation::LogRecord> records;
    foundation::Logger::setSink([&](const foundation::LogRecord& record) { records.push_back(record); });
    const foundation::Logger logger("com.durnvexel.glimsora", "Settings");
    logger.error(foundation::formatString("Failed to write %s: %d", "activity", 5));
    logger.notice("ready");
    // The sink holds a reference to the local vector, so it is cleared with an empty function
    // before records goes out of scope; otherwise later log calls would write into a destroyed
    // vector.
    foundation::Logger::setSink({});

    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subsystem, "com.durnvexel.glimsora");
    EXPECT_EQ(records[0].category, "Settings");
    EXPECT_EQ(records[0].level, foundation::LogLevel::error);
    EXPECT_EQ(records[0].message, "Failed to write activity: 5");
    EXPECT_EQ(records[1].level, foundation::LogLevel::notice);
}

TEST(StringFormat, FormatsLongText) {
    const std::string long_text(5000, 'x');
    // 5000 letters plus the two brackets, so the result is not cut at a fixed length.
    EXPECT_EQ(foundation::formatString("[%s]", long_text.c_str()).size(), 5002u);
    // 29.97 rounds to 30.0, as printf does with one decimal.
    EXPECT_EQ(foundation::formatString("%.1f", 29.97), "30.0");
}

TEST(LogPeerFault, ControlCharactersAndBytesThatAreNoTextAreEscaped) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain text and letters beyond ASCII", "zoom caf\xC3\xA9 \xF0\x9F\x93\xB7", "zoom caf\xC3\xA9 \xF0\x9F\x93\xB7"},
        {"line breaks and a tab", "cam\nforged\r\tline", "cam\\nforged\\r\\tline"},
        {"a terminal escape", "\x1b[31mred\x1b]0;title\x07", "\\x1b[31mred\\x1b]0;title\\x07"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
        {"C1 controls, the one-character CSI among them", "a\xC2\x9B" "2J\xC2\x85", "a\\u009b2J\\u0085"},
        {"the first printable letter after C1", "\xC2\xA0", "\xC2\xA0"},
        {"the line and paragraph separators", "cam\xE2\x80\xA8" "forged\xE2\x80\xA9", "cam\\u2028forged\\u2029"},
        {"an override that shows a name backwards", "cam\xE2\x80\xAE" "gpj.exe", "cam\\u202egpj.exe"},
        {"every embedding and override", "\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
         "\\u202a\\u202b\\u202c\\u202d"},
        {"the isolates", "\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"the direction marks", "\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200e\\u200f\\u061c"},
        {"zero-width spaces and joiners", "a\xE2\x80\x8B" "b\xE2\x80\x8C\xE2\x80\x8D\xE2\x81\xA0",
         "a\\u200bb\\u200c\\u200d\\u2060"},
        {"a soft hyphen, a byte order mark and an invisible times", "\xC2\xAD\xEF\xBB\xBF\xE2\x81\xA2",
         "\\u00ad\\ufeff\\u2062"},
        {"tag characters beyond the first plane", "\xF3\xA0\x80\x81\xF3\xA0\x81\xBF",
         "\\U000e0001\\U000e007f"},
        {"their neighbours stay", "\xC2\xAC\xE2\x80\xAF\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80",
         "\xC2\xAC\xE2\x80\xAF\xE2\x81\xA5\xEF\xBB\xBE\xF3\xA0\x82\x80"},
        {"bytes that are no UTF-8", "cam\xff\xfe\xC3", "cam\\xff\\xfe\\xc3"},
        {"a backslash, so that escapes stay unambiguous", "a\\nb", "a\\\\nb"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(foundation::escapingControlCharacters(test.text), test.expected);
    }
}

TEST(LogPeerFault, ANameIsCutToALengthOfItsEscapedForm) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t maximum;
        std::string kept;
    };
    std::string overrides;
    for (int index = 0; index < 20; ++index) {
        overrides += "\xE2\x80\xAE";
    }
    const std::vector<Case> cases = {
        {"plain letters count one each", "abcdef", 4, "abcd"},
        {"letters beyond ASCII count one each", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"an override counts its six escaped characters", overrides, 64, overrides.substr(0, 10 * 3)},
        {"an escape is never split", "ab\xE2\x80\x8B", 7, "ab"},
        {"an escape that just fits", "ab\xE2\x80\x8B", 8, "ab\xE2\x80\x8B"},
        {"a stray byte counts its four", "a\xff" "b", 4, "a"},
        {"text shorter than the limit is whole", "a\nb", 64, "a\nb"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(foundation::prefixEscapingWithin(test.text, test.maximum), test.kept);
    }
}

TEST(LogPeerFault, AMessageCarryingALineBreakIsOneLineOfTheLog) {
    const foundation::Logger logger("com.durnvexel.glimsora.Extension", "socket");
    // The name holds a line break followed by text shaped like a full log line, so unescaped it
    // would read as a second record.
    const std::string name = "cam\n2026-01-01T00:00:00Z com.durnvexel.glimsora.Extension[socket] fault: forged";

    // No sink is installed at this point, and the line is expected on stderr.
    testing::internal::CaptureStderr();
    logger.error("Closed camera client pid 7 (" + name + ")");
    const std::string written = testing::internal::GetCapturedStderr();
    // Only the line's own terminating newline is allowed; the embedded one must appear as \n.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1) << written;
    EXPECT_NE(written.find("(cam\\n2026-01-01T00:00:00Z"), std::string::npos) << written;

    std::vector<foundation::LogRecord> records;
    foundation::Logger::setSink([&](const foundation::LogRecord& record) { records.push_back(record); });
    logger.error(name);
    foundation::Logger::setSink({});
    ASSERT_EQ(records.size(), 1u);
    // The sink gets the escaped message too, not the raw text passed to error.
    EXPECT_EQ(records[0].message.find('\n'), std::string::npos) << "a sink gets the line as written";
}
