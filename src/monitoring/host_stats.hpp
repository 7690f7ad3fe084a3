// One sample of a monitored host, as the page reads it: the payload of the per-connection event
// and the answer of the statistics command. Written by the records writer with its members in
// this order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::monitoring {

// A figure the host's answer did not give (its command failed or timed out, its text did not parse or
// its value was out of range) is absent, written as null, never 0 or a guess.
struct HostStats {
    // CPU busy share in percent, a whole number.
    std::optional<double> cpu = 0.0;
    // Used memory in percent of the total.
    std::optional<double> ram = 0.0;
    std::optional<std::uint64_t> ramTotal = 0;  // bytes
    std::optional<std::uint64_t> ramUsed = 0;   // bytes
    // Use of the root file system in percent, as the host reports it.
    std::optional<double> disk = 0.0;
    // The logged-in sessions, sorted by bytes, each once.
    std::optional<std::vector<std::string>> users = std::vector<std::string>{};
    std::optional<std::uint64_t> netUp = 0;    // bytes per second sent, loopback left out
    std::optional<std::uint64_t> netDown = 0;  // bytes per second received, loopback left out
    // When the sample was taken, in milliseconds since the Unix epoch (0: not dated), so the page
    // can tell a sample that stopped coming from a fresh one.
    std::uint64_t sampledAt = 0;

    bool operator==(const HostStats&) const = default;
};
BOOST_DESCRIBE_STRUCT(HostStats, (), (cpu, ram, ramTotal, ramUsed, disk, users, netUp, netDown, sampledAt))

}  // namespace quorv::monitoring

template <>
struct quorv::records::record_traits<quorv::monitoring::HostStats> {
    static constexpr std::string_view name = "HostStats";
};
