/*
 * Checks the foundation date and identifier helpers against fixed values: ISO 8601 formatting and
 * parsing with offsets, fractions and the limits of the nanosecond clock, version-4 UUID strings,
 * SHA-256 digests of strings and of files, the host clock, and conversion to and from seconds
 * counted from 2001-01-01. Expected instants are built with the local utc helper from calendar
 * fields, so each case states its date in UTC rather than as a raw count.
 */
#include "Platform/Foundation/HostClock.hpp"
#include "Platform/Foundation/ISO8601.hpp"
#include "Platform/Foundation/ReferenceDate.hpp"
#include "Platform/Foundation/SHA256.hpp"
#include "Platform/Foundation/UUID.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>

using namespace std::chrono;

namespace {

// Builds a UTC instant from calendar fields through sys_days and adds the fraction last;
// time_point_cast truncates toward zero to Date's tick, which matters only if the fraction is
// finer than that tick.
foundation::Date utc(int y, unsigned m, unsigned d, int hh, int mm, int ss, nanoseconds fraction = nanoseconds(0)) {
    return time_point_cast<foundation::Date::duration>(sys_days(year(y) / month(m) / day(d)) + hours(hh) +
                                                       minutes(mm) + seconds(ss) + fraction);
}

} // namespace

TEST(ISO8601, FormatsUTCWithoutFraction) {
    // Formatting floors the fraction: 23:59:59.5 on 1969-12-31 is half a second before the epoch,
    // a count of -0.5 s, and truncating toward zero would have printed 1970-01-01T00:00:00Z
    // instead.
    EXPECT_EQ(foundation::formatISO8601(utc(2026, 12, 14, 5, 2, 37, milliseconds(999))), "2026-12-14T05:02:37Z");
    EXPECT_EQ(foundation::formatISO8601(utc(1969, 12, 31, 23, 59, 59, milliseconds(500))), "1969-12-31T23:59:59Z");
}

TEST(ISO8601, ParsesFractionsAndOffsets) {
    struct Case {
        const char* text;
        foundation::Date expected;
    };
    // An offset is subtracted to reach UTC: 06:32:37 at +01:30 is 05:02:37Z, and 23:02:37.5 at
    // -06:00 crosses midnight into 05:02:37.5Z the next day; one fraction digit means tenths, so
    // .5 is 500 ms.
    const Case cases[] = {
        {"2026-12-14T05:02:37Z", utc(2026, 12, 14, 5, 2, 37)},
        {"2026-12-14T05:02:37.250Z", utc(2026, 12, 14, 5, 2, 37, milliseconds(250))},
        {"2026-12-14T05:02:37.123456789Z", utc(2026, 12, 14, 5, 2, 37, nanoseconds(123456789))},
        {"2026-12-14T06:32:37+01:30", utc(2026, 12, 14, 5, 2, 37)},
        {"2026-12-13T23:02:37.5-06:00", utc(2026, 12, 14, 5, 2, 37, milliseconds(500))},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto parsed = foundation::parseISO8601(c.text);
        // ASSERT leaves the test at the first case that fails to parse, so the empty optional is
        // never dereferenced below.
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(*parsed, c.expected) << c.text;
    }
}

TEST(ISO8601, RefusesMalformedText) {
    // Each text breaks one rule: empty, date only, no zone, a space for T, month 13, 29 February
    // in a non-leap year, hour 24, a dot with no digits, an offset without its colon, trailing
    // text, and a full-width first digit that is not an ASCII digit.
    for (const char* text : {"", "2026-12-14", "2026-12-14T05:02:37", "2026-12-14 05:02:37Z", "2026-13-01T00:00:00Z",
                             "2023-02-29T00:00:00Z", "2026-12-14T24:00:00Z", "2026-12-14T05:02:37.Z",
                             "2026-12-14T05:02:37+0100", "2026-12-14T05:02:37Zjunk", "２026-12-14T05:02:37Z"}) {
        EXPECT_FALSE(foundation::parseISO8601(text).has_value()) << text;
    }
}

// The last rejected text is 2262-04-12T00:00Z once its -01:00 offset is applied, so the range is
// checked after the offset and not on the written fields; 1677-09-21 at midnight lies just before
// the clock's earliest instant.
TEST(ISO8601, DatesBeyondTheClocksRangeAreUnreadable) {
    // The clock counts nanoseconds in 64 bits: about 1677-09-21 to 2262-04-11.
    for (const char* text : {"9999-12-31T23:59:59Z", "0000-01-01T00:00:00Z", "2262-04-12T00:00:00Z",
                             "1677-09-21T00:00:00Z", "2262-04-11T23:00:00-01:00"}) {
        EXPECT_FALSE(foundation::parseISO8601(text).has_value()) << text;
    }
    // The two accepted dates sit just inside each end of the range, one with a fraction, so the
    // limit is not tested with whole days only.
    EXPECT_EQ(foundation::parseISO8601("2262-04-11T00:00:00.5Z"), utc(2262, 4, 11, 0, 0, 0, milliseconds(500)));
    EXPECT_EQ(foundation::parseISO8601("1677-09-22T00:00:00Z"), utc(1677, 9, 22, 0, 0, 0));
}

TEST(ISO8601, RoundTripsWholeSeconds) {
    // Floored to seconds because the plain formatter writes no fraction, so a finer value could
    // never compare equal after the round trip.
    const auto now = floor<seconds>(system_clock::now());
    EXPECT_EQ(foundation::parseISO8601(foundation::formatISO8601(now)), now);
}

// Character 14 is the version digit and character 19 the variant digit, which must be 8, 9, A or
// B; the set checks that none of the 200 draws repeat.
TEST(UUID, IsUpperCaseVersion4AndUnique) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string uuid = foundation::makeUUIDString();
        ASSERT_TRUE(foundation::isUUIDString(uuid)) << uuid;
        EXPECT_EQ(uuid[14], '4');
        EXPECT_NE(std::string("89AB").find(uuid[19]), std::string::npos);
        for (const char c : uuid) {
            EXPECT_FALSE(c >= 'a' && c <= 'z') << uuid;
        }
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 200u);
    // Thirty-two hex digits without hyphens are not accepted as a UUID string.
    EXPECT_FALSE(foundation::isUUIDString("E621E1F8C36C495A93FC0C247A3E6E5F"));
}

TEST(SHA256, MatchesKnownDigests) {
    // The standard SHA-256 digests of the empty string and of "abc", in lower-case hex.
    EXPECT_EQ(foundation::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(foundation::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A file's digest is that of its bytes, across the pieces it is read in; a missing file throws.
TEST(SHA256OfFile, MatchesTheDigestOfItsBytes) {
    char pattern[] = "/tmp/glimsora-sha256-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    // Three mebibytes filled with i * 7 mod 251, a pattern whose period of 251 does not line up
    // with power-of-two block sizes, so a misplaced or repeated piece would change the digest.
    std::string large(3 << 20, '\0');
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
    for (const std::string& contents : {std::string("abc"), std::string(), large}) {
        // The temporary stream is flushed and closed at the end of this statement, before the file
        // is hashed; trunc lets each contents replace the last, the empty one included.
        std::ofstream(folder / "file", std::ios::binary | std::ios::trunc) << contents;
        EXPECT_EQ(foundation::sha256HexOfFile(folder / "file"), foundation::sha256Hex(contents)) << contents.size();
    }
    EXPECT_THROW(foundation::sha256HexOfFile(folder / "missing"), std::system_error);
    std::filesystem::remove_all(folder);
}

TEST(HostClock, IsMonotonicInNanoseconds) {
    const auto first = foundation::hostTimeNanoseconds();
    const auto second = foundation::hostTimeNanoseconds();
    // Two readings in a row may be equal, so only non-decreasing order is checked.
    EXPECT_LE(first, second);
    EXPECT_GE(foundation::millisecondsSince(first), 0.0);
}

TEST(ISO8601, FormatsMillisecondsTruncated) {
    // 250'999'999 ns becomes .250 and not .251, since milliseconds are truncated; .000 is still
    // written when there is no fraction.
    EXPECT_EQ(foundation::formatISO8601WithMilliseconds(utc(2026, 12, 14, 5, 2, 37, nanoseconds(250'999'999))),
              "2026-12-14T05:02:37.250Z");
    EXPECT_EQ(foundation::formatISO8601WithMilliseconds(utc(2026, 1, 2, 3, 4, 5)), "2026-01-02T03:04:05.000Z");
    const auto date = utc(2027, 1, 13, 0, 0, 0, milliseconds(7));
    // The parser reads the three digits back, so 7 ms survives as .007.
    EXPECT_EQ(foundation::parseISO8601(foundation::formatISO8601WithMilliseconds(date)), date);
}

TEST(ReferenceDate, CountsSecondsFromTheStartOf2001) {
    EXPECT_EQ(foundation::secondsSinceReferenceDate(utc(2001, 1, 1, 0, 0, 0)), 0.0);
    EXPECT_EQ(foundation::dateFromSecondsSinceReferenceDate(0), utc(2001, 1, 1, 0, 0, 0));
    // -978307200 seconds lands on Date{}, the clock's epoch at 1970-01-01T00:00:00Z, which pins
    // the reference date at that many seconds after it.
    EXPECT_EQ(foundation::dateFromSecondsSinceReferenceDate(-978307200.0), foundation::Date{});
    // 818'917'357.5 is the count from 2001-01-01 to 2026-12-14T05:02:37.5Z; the half second shows
    // the fraction is kept in the double.
    EXPECT_DOUBLE_EQ(foundation::secondsSinceReferenceDate(utc(2026, 12, 14, 5, 2, 37, milliseconds(500))),
                     818'917'357.5);
    // Dates with no finer part than a microsecond come back exactly.
    const auto date = utc(2026, 12, 14, 5, 2, 37, microseconds(123'457));
    // About 8.2e8 seconds with six decimal places needs 15 significant digits, which a double
    // holds, so microseconds come back exactly while finer parts might not.
    EXPECT_EQ(foundation::dateFromSecondsSinceReferenceDate(foundation::secondsSinceReferenceDate(date)), date);
    // Values beyond the clock's range, infinity and NaN give no date instead of a wrapped one.
    for (const double bad : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_FALSE(foundation::dateFromSecondsSinceReferenceDate(bad).has_value()) << bad;
    }
}
