// A line sink that keeps what it was given, for assertions on log output.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/subscriber.hpp"

namespace quorv::test {

struct CapturedLines {
    std::mutex mutex;
    std::vector<std::string> lines;
};

class CaptureSink final : public logging::LineSink {
  public:
    explicit CaptureSink(std::shared_ptr<CapturedLines> out) : out_(std::move(out)) {}
    void write_line(std::string_view line) override {
        std::lock_guard lock(out_->mutex);
        out_->lines.emplace_back(line);
    }

  private:
    std::shared_ptr<CapturedLines> out_;
};

}  // namespace quorv::test
