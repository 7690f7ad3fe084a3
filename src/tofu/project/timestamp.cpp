/*
 * Turns Unix seconds into UTC text such as "1970-01-01T00:00:00Z" with plain calendar arithmetic,
 * using neither the time zone nor the locale. The clock reading is cut to whole seconds and goes
 * through the same formatter.
 */
#include "tofu/project/timestamp.hpp"

#include <array>
#include <chrono>
#include <cstdio>

namespace quorv::tofu {

namespace {

bool leap(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace

std::string timestamp_text(std::int64_t seconds) {
    // Times before 1970 become the epoch, which keeps the remainders below from going negative.
    if (seconds < 0) seconds = 0;
    const std::int64_t of_day = seconds % 86400;
    std::int64_t days = seconds / 86400;
    std::int64_t year = 1970;
    // Whole years are taken off first, then whole months: 951782400 is day 11016, leaving 59 in
    // 2000, then 28 after January, hence 2000-02-29.
    while (days >= (leap(year) ? 366 : 365)) {
        days -= leap(year) ? 366 : 365;
        ++year;
    }
    std::array<int, 12> lengths{31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int month = 0;
    while (days >= lengths[static_cast<std::size_t>(month)]) {
        days -= lengths[static_cast<std::size_t>(month)];
        ++month;
    }
    const long long day = days + 1;
    const long long hour = of_day / 3600;
    const long long minute = of_day % 3600 / 60;
    const long long second = of_day % 60;
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02d-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(year), month + 1, day, hour, minute, second);
    return buffer;
}

std::string now_timestamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return timestamp_text(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace quorv::tofu
