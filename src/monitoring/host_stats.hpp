// One sample of a monitored host, as the page reads it: the payload of the per-connection event
// and the answer of the statistics command. Written by the records writer with its members in
// this order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::monitoring {

struct HostStats {
    // CPU busy share in percent, a whole number.
    double cpu = 0.0;
    // Used memory in percent of the total.
    double ram = 0.0;
    std::uint64_t ramTotal = 0;  // bytes
    std::uint64_t ramUsed = 0;   // bytes
    // Use of the root file system in percent, as the host reports it.
    double disk = 0.0;
    // The logged-in sessions, sorted by bytes, each once.
    std::vector<std::string> users;
    std::uint64_t netUp = 0;    // bytes per second sent, loopback left out
    std::uint64_t netDown = 0;  // bytes per second received, loopback left out

    bool operator==(const HostStats&) const = default;
};
BOOST_DESCRIBE_STRUCT(HostStats, (), (cpu, ram, ramTotal, ramUsed, disk, users, netUp, netDown))

}  // namespace quorv::monitoring

template <>
struct quorv::records::record_traits<quorv::monitoring::HostStats> {
    static constexpr std::string_view name = "HostStats";
};
