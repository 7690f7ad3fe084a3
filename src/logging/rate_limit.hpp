// A limit on the lines one source may log: a bucket of `burst` lines that refills at `per_second`
// lines a second. A line that finds the bucket empty is dropped and counted; the count is handed to
// the next line that is admitted (or taken at the source's end), so that a note saying how many
// were dropped can be written before it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace quorv::logging {

class LineRateLimit {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    LineRateLimit(std::uint32_t burst, std::uint32_t per_second, Clock clock = {});

    struct Verdict {
        bool admitted = false;
        // Lines dropped since the last admitted one (only on an admitted line; 0 otherwise).
        std::uint64_t dropped_before = 0;
    };
    // One more line of the source.
    Verdict admit();
    // The lines dropped since the last admitted one, counted again from 0.
    std::uint64_t take_dropped();

    std::uint32_t per_second() const noexcept { return per_second_; }

  private:
    std::uint32_t burst_;
    std::uint32_t per_second_;
    Clock clock_;
    double tokens_;
    std::chrono::steady_clock::time_point last_;
    std::uint64_t dropped_ = 0;
};

}  // namespace quorv::logging
