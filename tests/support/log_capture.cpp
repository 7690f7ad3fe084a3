/*
 * Collects log lines in one process-wide list that the installed sink fills and `LogCapture`
 * reads. `LogCapture` holds no state itself, so clearing affects all its users. Every access to
 * the list takes the same mutex, since lines may arrive from other threads during a query.
 */
#include "support/log_capture.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "logging/filter.hpp"
#include "logging/subscriber.hpp"

namespace quorv::test {

namespace {

struct Lines {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

Lines& captured() {
    static Lines lines;
    return lines;
}

class Sink final : public logging::LineSink {
  public:
    void write_line(std::string_view line) override {
        std::lock_guard lock(captured().mutex);
        captured().lines.emplace_back(line);
    }
};

// The parts may stand in any order and may overlap; an empty list matches every line.
bool holds_all(const std::string& line, std::initializer_list<std::string_view> parts) {
    return std::all_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return line.find(p) != std::string::npos; });
}

}  // namespace

LogCapture& LogCapture::get(std::string_view level) {
    // The static's initializer runs once, even when threads race to the first call.
    static LogCapture capture = [level] {
        auto subscriber = std::make_shared<logging::Subscriber>();
        // The temporary string supplies the ending zero that a string_view need not have.
        subscriber->add_output(logging::Filter::from_value(std::string(level).c_str()), false,
                               std::make_unique<Sink>());
        (void)logging::try_install_global(subscriber);
        return LogCapture{};
    }();
    return capture;
}

// Indexes got from `find` before this no longer fit.
void LogCapture::clear() {
    std::lock_guard lock(captured().mutex);
    captured().lines.clear();
}

// Returns a copy, so the caller can walk it while logging goes on.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(captured().mutex);
    return captured().lines;
}

std::size_t LogCapture::count(std::string_view text) const {
    // The braces choose the list overload; without them this would call itself.
    return count({text});
}

// Counts lines, not occurrences: a line holding the text twice counts once.
std::size_t LogCapture::count(std::initializer_list<std::string_view> parts) const {
    std::lock_guard lock(captured().mutex);
    return static_cast<std::size_t>(
        std::count_if(captured().lines.begin(), captured().lines.end(),
                      [&](const std::string& line) { return holds_all(line, parts); }));
}

// Passing the last result plus one finds the next match; a `from` past the end gives npos.
std::size_t LogCapture::find(std::string_view text, std::size_t from) const {
    std::lock_guard lock(captured().mutex);
    const auto& all = captured().lines;
    for (std::size_t i = from; i < all.size(); ++i)
        if (all[i].find(text) != std::string::npos) return i;
    return std::string::npos;
}

}  // namespace quorv::test
