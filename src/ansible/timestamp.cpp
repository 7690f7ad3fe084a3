#include "ansible/timestamp.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>

namespace quorv::ansible {

namespace {

bool leap(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

}  // namespace

std::string timestamp_text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const std::int64_t of_day = seconds % 86400;
    std::int64_t days = seconds / 86400;
    std::int64_t year = 1970;
    while (days >= (leap(year) ? 366 : 365)) {
        days -= leap(year) ? 366 : 365;
        ++year;
    }
    const std::array<int, 12> lengths{31, leap(year) ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::size_t month = 0;
    while (days >= lengths[month]) {
        days -= lengths[month];
        ++month;
    }
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month + 1, days + 1, of_day / 3600,
                       of_day % 3600 / 60, of_day % 60);
}

std::string now_timestamp() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return timestamp_text(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace quorv::ansible
