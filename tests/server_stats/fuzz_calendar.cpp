// Any bytes as the statistics' query dates and a stored mood's time.

#include "server/stats/calendar.h"
#include "server/stats/report.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kiv::server::stats;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (const auto day = parseDay(text)) {
        if (formatDay(*day) != text)
            __builtin_trap();  // a day accepted is a day written back the same
    }
    (void)parseIsoTimeMs(text);
    DayRange range;
    const std::size_t half = size / 2;
    if (parseRange(text.substr(0, half), text.substr(half), 19800, range) == RangeError::None) {
        if (range.to - range.from + 1 > kMaxRangeDays || range.from > range.to) __builtin_trap();
    }
    return 0;
}
