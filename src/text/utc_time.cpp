/*
 * Splits a count of seconds into a calendar day and a time of day and prints both with leading
 * zeros; the current time takes the same path.
 */
#include "text/utc_time.hpp"

#include <fmt/format.h>

#include <chrono>

namespace quorv::text {

std::string utc_seconds_text(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds at{std::chrono::seconds(seconds < 0 ? 0 : seconds)};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    // The remainder after whole days is the time of day: 3661 gives day 1970-01-01 and clock
    // 01:01:01.
    const hh_mm_ss clock{at - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                       static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                       clock.hours().count(), clock.minutes().count(), clock.seconds().count());
}

std::string utc_now_text() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return utc_seconds_text(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace quorv::text
