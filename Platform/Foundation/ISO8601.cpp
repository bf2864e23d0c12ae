/*
 * Formats system-clock times as UTC date-time text and parses such text back. Formatting splits a
 * time into whole days, which give the calendar date, and the seconds left in that day. Parsing
 * moves one cursor through the text field by field, then checks ranges, subtracts the zone offset
 * and bounds the result to what Date can hold.
 */
#include "Platform/Foundation/ISO8601.hpp"

#include <cstdio>

namespace foundation {

namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `text[position]`, advancing `position`.
std::optional<int> readDigits(std::string_view text, std::size_t& position, std::size_t count) {
    // A field cut short by the end of the text fails here instead of reading past it.
    if (position + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[position + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    // Moved only once every digit is valid, so a failed read leaves the cursor where it was.
    position += count;
    return value;
}

bool expect(std::string_view text, std::size_t& position, char c) {
    if (position < text.size() && text[position] == c) {
        ++position;
        return true;
    }
    return false;
}

} // namespace

std::string formatISO8601(Date date) {
    // floor rather than a cast, so times before 1970 round toward the past too: 1.5 s before the
    // epoch gives 23:59:58.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto days = floor<std::chrono::days>(seconds);
    const year_month_day ymd{days};
    // Always under 24 hours, because days was floored from the same seconds.
    const hh_mm_ss time{seconds - days};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string formatISO8601WithMilliseconds(Date date) {
    const auto milliseconds = floor<std::chrono::milliseconds>(date);
    // 0 to 999, floored like formatISO8601's seconds so both agree on which second is meant.
    const auto fraction = (milliseconds - floor<std::chrono::seconds>(milliseconds)).count();
    std::string text = formatISO8601(date);
    char digits[8];
    std::snprintf(digits, sizeof digits, ".%03d", static_cast<int>(fraction));
    // Before the final Z: "...:37Z" becomes "...:37.250Z".
    text.insert(text.size() - 1, digits);
    return text;
}

std::optional<Date> parseISO8601(std::string_view text) {
    std::size_t at = 0;
    const auto yearValue = readDigits(text, at, 4);
    if (!yearValue || !expect(text, at, '-')) return std::nullopt;
    const auto monthValue = readDigits(text, at, 2);
    if (!monthValue || !expect(text, at, '-')) return std::nullopt;
    const auto dayValue = readDigits(text, at, 2);
    if (!dayValue || !expect(text, at, 'T')) return std::nullopt;
    const auto hourValue = readDigits(text, at, 2);
    if (!hourValue || !expect(text, at, ':')) return std::nullopt;
    const auto minuteValue = readDigits(text, at, 2);
    if (!minuteValue || !expect(text, at, ':')) return std::nullopt;
    const auto secondValue = readDigits(text, at, 2);
    if (!secondValue) return std::nullopt;

    nanoseconds fraction{0};
    if (expect(text, at, '.')) {
        // The first digit counts 100 ms: ".25" adds 200000000 + 50000000 ns. Past the ninth digit
        // scale is 0, so further digits are accepted but add nothing.
        std::int64_t scale = 100'000'000;
        const std::size_t firstDigit = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction += nanoseconds((text[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == firstDigit) return std::nullopt;
    }

    minutes offset{0};
    if (expect(text, at, 'Z')) {
        // UTC
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int sign = text[at] == '-' ? -1 : 1;
        ++at;
        const auto offsetHours = readDigits(text, at, 2);
        if (!offsetHours || !expect(text, at, ':')) return std::nullopt;
        const auto offsetMinutes = readDigits(text, at, 2);
        if (!offsetMinutes || *offsetHours > 23 || *offsetMinutes > 59) return std::nullopt;
        // "+05:30" gives 330 minutes; subtracted below, so 10:00+05:30 becomes 04:30 UTC.
        offset = minutes(sign * (*offsetHours * 60 + *offsetMinutes));
    } else {
        return std::nullopt;
    }
    if (at != text.size()) return std::nullopt;

    const year_month_day ymd{year(*yearValue), month(static_cast<unsigned>(*monthValue)),
                             day(static_cast<unsigned>(*dayValue))};
    // ok() refuses dates such as February 30. A second of 60 passes, as a leap second, and rolls
    // into the next minute when added.
    if (!ymd.ok() || *hourValue > 23 || *minuteValue > 59 || *secondValue > 60) {
        return std::nullopt;
    }
    // In whole seconds every four-digit year fits; the clock's own unit spans only a few
    // centuries around 1970, so a date beyond them is unreadable rather than wrapped.
    const auto utc = sys_days(ymd) + hours(*hourValue) + minutes(*minuteValue) + seconds(*secondValue) - offset;
    // One second inside each limit, so converting to Date's unit and adding a fraction under one
    // second stays in range.
    constexpr auto earliest = floor<seconds>(Date::min()) + seconds(1);
    constexpr auto latest = floor<seconds>(Date::max()) - seconds(1);
    if (utc < earliest || utc > latest) {
        return std::nullopt;
    }
    // utc holds whole seconds; the fraction was kept apart and is added once the time is in Date's
    // finer unit.
    return time_point_cast<Date::duration>(utc) + fraction;
}

} // namespace foundation
