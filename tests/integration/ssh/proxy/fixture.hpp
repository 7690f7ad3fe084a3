// A runtime for the tests and a blocking call of open_transport, with the info lines it logs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"
#include "ssh/proxy/open_transport.hpp"

namespace quorv::ssh::test {

class TransportTest : public ::testing::Test {
  protected:
    // The log callback may run on a runtime thread while the test reads the lines, so both sides
    // lock the mutex.
    struct Log {
        std::mutex mutex;
        std::vector<std::string> lines;
    };

    Result<proxy::OpenedTransport> open(proxy::TransportRequest request) {
        // The callback holds its own shared_ptr to the log instead of the fixture, so a line
        // logged late still has a valid target. It replaces any log function the test had put in
        // the request.
        request.log = [log = log_](LogLevel, std::string_view line) {
            std::lock_guard lock(log->mutex);
            log->lines.emplace_back(line);
        };
        return runtime_.block_on(proxy::open_transport(std::move(request)));
    }

    std::vector<std::string> log_lines() {
        // Returns a copy made under the lock, so the caller can go through it while more lines are
        // added.
        std::lock_guard lock(log_->mutex);
        return log_->lines;
    }

    static proxy::TransportRequest to(std::string host, std::uint16_t port) {
        proxy::TransportRequest request;
        request.host = std::move(host);
        request.port = port;
        request.user = "alice";
        return request;
    }

    // The proxy is expected on the loopback address; user name and password keep their defaults
    // until a test sets them.
    static proxy::ProxySettings proxy_at(std::string type, std::uint16_t port) {
        proxy::ProxySettings settings;
        settings.proxy_type = std::move(type);
        settings.host = "127.0.0.1";
        settings.port = port;
        return settings;
    }

    std::shared_ptr<Log> log_ = std::make_shared<Log>();
    runtime::Runtime runtime_{2, 2};
};

// The error text of a failed open, or "ok".
inline std::string error_of(const Result<proxy::OpenedTransport>& opened) {
    return opened ? std::string("ok") : opened.message();
}

}  // namespace quorv::ssh::test
