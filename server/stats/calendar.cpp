/*
 * Converts between day numbers, date texts and millisecond times with integer arithmetic alone,
 * using no time zone or locale data. parseDay checks the separators, then the digits, then the
 * ranges, so the calendar formula sees only real dates. parseIsoTimeMs hands its first ten
 * characters to parseDay and walks the rest with one moving position. Times before 1970 are
 * negative and round down, which keeps an instant inside its own day.
 */
#include "server/stats/calendar.h"

#include <cstdio>

namespace kiv::server::stats {

namespace {

// Howard Hinnant's days_from_civil / civil_from_days (proleptic Gregorian calendar).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March so that the leap day comes last; January and February belong to the
    // year before. 1970-01-01 becomes year 1969 with doy 306 and doe 135080, and 4 * 146097 +
    // 135080 - 719468 = 0.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365, or the last day of a leap year would spill
    // into the next: doe 1460 gives (1460 - 1) / 365 = 3, not 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // `m` must be 1 to 12, as it indexes the table; parseDay tests the month before calling.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `n` ASCII digits at `pos`.
bool digits(std::string_view text, std::size_t pos, std::size_t n, int& out) {
    // On false, `out` may be untouched or hold the digits read so far, so callers use it only
    // after true.
    if (pos + n > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    // C++ division truncates towards zero, so one is taken off when the signs differ and a
    // remainder is left: -1 ms lands on day -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

std::optional<std::int64_t> parseDay(std::string_view text) {
    int y = 0, m = 0, d = 0;
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, m) || !digits(text, 8, 2, d))
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 ||
        static_cast<unsigned>(d) > daysInMonth(y, static_cast<unsigned>(m)))
        return std::nullopt;
    return daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
}

std::string formatDay(std::int64_t day) {
    std::int64_t y = 0;
    unsigned m = 0, d = 0;
    civilFromDays(day, y, m, d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(y), m, d);
    return buffer;
}

std::int64_t dayOfMs(std::int64_t ms) {
    return floorDiv(ms, kMsPerDay);
}

// The added 7 keeps the remainder positive before 1970: day -4 gives -1, then 6, then 7 for
// Sunday.
int weekdayOf(std::int64_t day) {
    // 1970-01-01 was a Thursday (4).
    const std::int64_t r = ((day + 3) % 7 + 7) % 7;
    return static_cast<int>(r) + 1;
}

std::optional<std::int64_t> parseIsoTimeMs(std::string_view text) {
    const auto day = parseDay(text.substr(0, 10));
    if (!day) return std::nullopt;
    if (text.size() == 10) return *day * kMsPerDay;
    int hh = 0, mm = 0, ss = 0;
    // parseDay accepted ten characters and the text is longer, so text[10] exists. The size test
    // must come before text[13] is read.
    if ((text[10] != 'T' && text[10] != 't' && text[10] != ' ') || !digits(text, 11, 2, hh) ||
        text.size() < 16 || text[13] != ':' || !digits(text, 14, 2, mm))
        return std::nullopt;
    std::size_t pos = 16;
    if (pos < text.size() && text[pos] == ':') {
        if (!digits(text, pos + 1, 2, ss)) return std::nullopt;
        pos += 3;
    }
    std::int64_t fractionMs = 0;
    if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
        ++pos;
        std::int64_t scale = 100;
        const std::size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the third add nothing because `scale` has reached 0: ".1239" gives 123
            // ms, cut rather than rounded.
            fractionMs += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) return std::nullopt;
    }
    // Second 60 is let through for leap seconds; 23:59:60 comes out as the next midnight.
    if (hh > 23 || mm > 59 || ss > 60) return std::nullopt;
    std::int64_t offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        int oh = 0, om = 0;
        if (!digits(text, pos + 1, 2, oh)) return std::nullopt;
        pos += 3;
        if (pos < text.size() && text[pos] == ':') ++pos;
        if (!digits(text, pos, 2, om)) return std::nullopt;
        pos += 2;
        if (oh > 23 || om > 59) return std::nullopt;
        offsetMinutes = std::int64_t{sign} * (oh * 60 + om);
    } else if (pos != text.size()) {
        return std::nullopt;
    }
    // A time without an offset is taken as UTC, as the service writes all its times.
    if (pos != text.size()) return std::nullopt;
    // The offset is subtracted to reach UTC: 10:00+03:00 becomes 07:00.
    return *day * kMsPerDay + hh * kMsPerHour + mm * 60'000LL + ss * 1000LL + fractionMs -
           offsetMinutes * 60'000LL;
}

}  // namespace kiv::server::stats
