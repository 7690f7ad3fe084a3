// The monitoring commands through the real dispatcher: an application whose events reach the
// in-process shell, and what the tests compare a host's sample with (this machine's own readings,
// since every peer runs here).
#pragma once

#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "monitoring/collector.hpp"
#include "support/test_app.hpp"

namespace quorv::monitoring::test {

// Waits (at most `limit`) until `done` holds.
bool eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(60));

// This machine's MemTotal in bytes and the use percent `df -P /` shows.
std::uint64_t local_mem_total();
double local_disk_percent();

// An application over a temporary data directory; its events reach the shell.
class MonitoringApp {
  public:
    MonitoringApp();
    ~MonitoringApp();

    quorv::test::Answer call(const std::string& command, const boost::json::object& args);
    // The stored sample of `id` as monitoring_get_stats answers it, or none with the rejection's text.
    std::optional<boost::json::object> stats(const std::string& id, std::string* rejection = nullptr);
    // Waits until monitoring_get_stats has a sample for `id`.
    std::optional<boost::json::object> first_stats(const std::string& id);
    std::size_t events_named(const std::string& name) const;
    // Runs `work` on the collector with its lock held.
    void with_collector(const std::function<void(MonitoringCollector&)>& work);
    // Stops every id's poller and drops the live connections while the runtime still runs.
    void stop_all(const std::vector<std::string>& ids);

    std::unique_ptr<quorv::test::TestApp> app = std::make_unique<quorv::test::TestApp>();
};

}  // namespace quorv::monitoring::test
