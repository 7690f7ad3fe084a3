#include "log_capture.hpp"

#include <memory>
#include <mutex>

#include "logging/subscriber.hpp"

namespace quorv::ssh::dnsfp::test {

namespace {

struct Captured {
    std::mutex mutex;
    std::string text;
};

Captured& captured() {
    static Captured c;
    return c;
}

class MemorySink final : public logging::LineSink {
  public:
    void write_line(std::string_view line) override {
        std::lock_guard lock(captured().mutex);
        captured().text.append(line);
    }
};

}  // namespace

void install_log_capture() {
    auto subscriber = std::make_shared<logging::Subscriber>();
    subscriber->add_output(*logging::Filter::parse("debug"), false, std::make_unique<MemorySink>());
    logging::install_global(subscriber);
}

std::string take_log() {
    std::lock_guard lock(captured().mutex);
    return std::exchange(captured().text, {});
}

}  // namespace quorv::ssh::dnsfp::test
