// Test peer: the scripted RDP gateway (tests/peers/rdcleanpath_gateway.py) on 127.0.0.1, with its
// own folder, test CA and event log; stopped by pid when dropped.
#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "peers/process.hpp"

namespace quorv::rdp::gateway::testing {

class GatewayPeer {
  public:
    static std::unique_ptr<GatewayPeer> start();

    std::uint16_t ws_port() const { return ws_port_; }
    std::uint16_t wss_port() const { return wss_port_; }
    std::filesystem::path file(const std::string& name) const { return dir_->path() / name; }
    std::string ws_url(const std::string& path) const;
    std::string wss_url(const std::string& path) const;

    std::vector<boost::json::object> events() const;
    // The first event that `match` accepts, waiting for it while the peer runs; none if it never comes.
    std::optional<boost::json::object> wait_event(
        const std::function<bool(const boost::json::object&)>& match) const;
    // The event named `event` of the connection whose URL query is `query`.
    std::optional<boost::json::object> wait_event(const std::string& event, const std::string& query) const;

  private:
    std::unique_ptr<testpeers::TempDir> dir_;
    testpeers::Child child_;
    std::uint16_t ws_port_ = 0;
    std::uint16_t wss_port_ = 0;
};

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);
// The DER of the first certificate of a PEM file.
std::vector<std::uint8_t> pem_certificate_der(const std::filesystem::path& path);

}  // namespace quorv::rdp::gateway::testing
