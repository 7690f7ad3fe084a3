/*
 * Steers and observes the imitated service through files in the site's work folder. Changes go
 * into state.json by reading the whole object, altering it in memory and writing it all back, so
 * members that are not touched survive. What the service received is read back from requests.log.
 * Nothing is cached, so each call sees the files as they are at that moment.
 */
#include "platform_peer.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <fstream>
#include <sstream>

namespace quorv::vault::turso_api::testing {

namespace {

// A file that cannot be opened gives an empty string, which the callers treat as no state or no
// requests.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the text is written out
    // before the function returns.
    std::ofstream(path, std::ios::trunc) << text;
}

}  // namespace

Endpoints PlatformPeer::endpoints() const {
    Endpoints endpoints;
    endpoints.api_base = base() + "/v1";
    endpoints.location_url = base() + "/location";
    endpoints.extra_ca_file = site_.work() / "ca.pem";
    return endpoints;
}

boost::json::object PlatformPeer::state() const {
    const std::string text = read_text(site_.work() / "state.json");
    // Parsing empty text would throw.
    if (text.empty()) return {};
    return boost::json::parse(text).as_object();
}

void PlatformPeer::set(const boost::json::object& members) {
    boost::json::object current = state();
    // The merge is shallow: setting {"a":{"y":2}} over {"a":{"x":1}} leaves only y inside a.
    for (const auto& [key, value] : members) current[key] = value;
    write_text(site_.work() / "state.json", boost::json::serialize(current));
}

void PlatformPeer::script(boost::json::object entry) {
    boost::json::object current = state();
    // The array must exist first, since as_array() throws on the null that a new key starts with.
    if (!current.contains("script")) current["script"] = boost::json::array{};
    current["script"].as_array().push_back(std::move(entry));
    write_text(site_.work() / "state.json", boost::json::serialize(current));
}

std::vector<boost::json::object> PlatformPeer::requests() const {
    std::vector<boost::json::object> out;
    std::istringstream lines(read_text(site_.work() / "requests.log"));
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) out.push_back(boost::json::parse(line).as_object());
    return out;
}

std::vector<std::string> PlatformPeer::request_lines() const {
    std::vector<std::string> out;
    for (const auto& request : requests())
        out.push_back(std::string(request.at("method").as_string()) + " " +
                      std::string(request.at("path").as_string()));
    return out;
}

}  // namespace quorv::vault::turso_api::testing
