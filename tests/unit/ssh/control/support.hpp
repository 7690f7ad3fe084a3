// What the connection-sharing and registry tests share: a fake live connection that says when it
// was closed or destroyed, and the log lines written on the test's thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/filter.hpp"
#include "logging/subscriber.hpp"
#include "ssh/base/live.hpp"

namespace quorv::ssh::control::test {

struct ConnectionProbe {
    std::atomic<bool> closed{false};
    std::atomic<int> disconnects{0};
    std::atomic<bool> destroyed{false};
};

class FakeConnection final : public LiveConnection {
  public:
    explicit FakeConnection(std::shared_ptr<ConnectionProbe> probe) : probe_(std::move(probe)) {}
    ~FakeConnection() override { probe_->destroyed = true; }
    bool is_closed() const override { return probe_->closed; }
    void disconnect() override {
        ++probe_->disconnects;
        probe_->closed = true;
    }

  private:
    std::shared_ptr<ConnectionProbe> probe_;
};

struct FakeShared {
    std::shared_ptr<ConnectionProbe> probe = std::make_shared<ConnectionProbe>();
    std::shared_ptr<SharedConnection> handle =
        std::make_shared<SharedConnection>(std::make_shared<FakeConnection>(probe));
};

// Log lines written on this thread while it lives (debug and up, every target).
class ThreadLog {
  public:
    ThreadLog() : scoped_(make_subscriber(sink_)) {}

    std::vector<std::string> lines() const { return sink_->lines(); }
    std::size_t count(std::string_view text) const {
        std::size_t n = 0;
        for (const auto& line : lines()) n += line.find(text) != std::string::npos;
        return n;
    }
    // The one line holding `text`, or "" when there is not exactly one.
    std::string only(std::string_view text) const {
        std::string found;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) {
                if (!found.empty()) return {};
                found = line;
            }
        return found;
    }

  private:
    class Sink final : public logging::LineSink {
      public:
        void write_line(std::string_view line) override {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        }
        std::vector<std::string> lines() const {
            std::lock_guard lock(mutex_);
            return lines_;
        }

      private:
        mutable std::mutex mutex_;
        std::vector<std::string> lines_;
    };

    static std::shared_ptr<const logging::Subscriber> make_subscriber(Sink*& out) {
        auto owned = std::make_unique<Sink>();
        out = owned.get();
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("debug"), false, std::move(owned));
        return subscriber;
    }

    Sink* sink_ = nullptr;
    logging::ScopedDefault scoped_;
};

}  // namespace quorv::ssh::control::test
