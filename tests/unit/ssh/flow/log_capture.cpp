/*
 * Collects the log lines of the whole process in one mutex-guarded list. The first call to get()
 * installs a global subscriber whose sink appends to that list; clear(), lines() and count() then
 * work on the same list, so what one test logs stays until it is cleared.
 */
#include "log_capture.hpp"

#include <memory>
#include <mutex>

#include "logging/filter.hpp"
#include "logging/subscriber.hpp"

namespace quorv::ssh::flow::test {

namespace {

struct Lines {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// A function-local static, so the list exists from whichever use comes first, the sink's or the
// capture's.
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

}  // namespace

LogCapture& LogCapture::get() {
    // Static initialisation runs the lambda once, even with several threads calling, so the sink
    // is added a single time.
    static LogCapture capture = [] {
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("debug"), false, std::make_unique<Sink>());
        (void)logging::try_install_global(subscriber);
        return LogCapture{};
    }();
    return capture;
}

void LogCapture::clear() {
    std::lock_guard lock(captured().mutex);
    captured().lines.clear();
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(captured().mutex);
    return captured().lines;
}

std::size_t LogCapture::count(std::string_view text) const {
    std::size_t n = 0;
    // Searches the copy made by lines(), so logging threads are not blocked meanwhile.
    for (const auto& line : lines()) n += line.find(text) != std::string::npos;
    return n;
}

}  // namespace quorv::ssh::flow::test
