/*
 * Starts a Python gateway script as a child process and talks with it through files in a temporary
 * folder. The script reports its ports in ready.json, which start() waits for, and writes what it
 * sees to events.log, one JSON object per line. The waiting functions read that log afresh on each
 * round, so an event logged before the call is found as well.
 */
#include "integration/rdp_gateway/gateway_peer.hpp"

#include <boost/json/parse.hpp>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "rdp/certificate.hpp"

namespace quorv::rdp::gateway::testing {

namespace {

constexpr auto kPoll = std::chrono::milliseconds(20);
// How long the peer may take to come up or to report an event before the test gives up waiting.
constexpr auto kPatience = std::chrono::seconds(60);

// A file that can't be opened yields an empty text, so events() returns an empty list while there
// is no log yet.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::unique_ptr<GatewayPeer> GatewayPeer::start() {
    auto peer = std::unique_ptr<GatewayPeer>(new GatewayPeer());
    peer->dir_ = std::make_unique<testpeers::TempDir>("quorv-gateway");
    const std::string script = std::string(QUORV_SOURCE_DIR) + "/tests/peers/rdcleanpath_gateway.py";
    peer->child_ = testpeers::Child::start({"/usr/bin/python3", script, peer->dir_->path().string()}, {},
                                           peer->dir_->path() / "peer.log");
    const auto ready = peer->dir_->path() / "ready.json";
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (!std::filesystem::exists(ready)) {
        // Returns null if the script exits early or isn't ready within kPatience. The caller has
        // to check this; GatewayTest does so in SetUp().
        if (!peer->child_.running() || std::chrono::steady_clock::now() > give_up) return nullptr;
        std::this_thread::sleep_for(kPoll);
    }
    const auto json = boost::json::parse(read_text(ready)).as_object();
    peer->ws_port_ = static_cast<std::uint16_t>(json.at("ws_port").as_int64());
    peer->wss_port_ = static_cast<std::uint16_t>(json.at("wss_port").as_int64());
    return peer;
}

std::string GatewayPeer::ws_url(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(ws_port_) + path;
}

std::string GatewayPeer::wss_url(const std::string& path) const {
    return "wss://127.0.0.1:" + std::to_string(wss_port_) + path;
}

std::vector<boost::json::object> GatewayPeer::events() const {
    std::vector<boost::json::object> out;
    std::istringstream lines(read_text(dir_->path() / "events.log"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(boost::json::parse(line).as_object());
    return out;
}

std::optional<boost::json::object> GatewayPeer::wait_event(
    const std::function<bool(const boost::json::object&)>& match) const {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        // The log is searched before the time is checked, so at least one search takes place, and
        // the earliest match in log order wins.
        for (const auto& event : events())
            if (match(event)) return event;
        if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

std::optional<boost::json::object> GatewayPeer::wait_event(const std::string& event,
                                                           const std::string& query) const {
    return wait_event([&](const boost::json::object& e) {
        // at() throws if the key is missing, so each logged object up to the match needs both
        // "event" and "query".
        return e.at("event").as_string() == event && e.at("query").as_string() == query;
    });
}

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    const std::string text = read_text(path);
    return {text.begin(), text.end()};
}

// Returns an empty vector if the file holds no readable certificate, so a comparison with a real
// certificate then fails.
std::vector<std::uint8_t> pem_certificate_der(const std::filesystem::path& path) {
    auto der = certificate_der_from_pem(read_text(path));
    return der ? *der : std::vector<std::uint8_t>{};
}

}  // namespace quorv::rdp::gateway::testing
