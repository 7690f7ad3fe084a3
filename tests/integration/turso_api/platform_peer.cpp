#include "platform_peer.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quorv::vault::turso_api::testing {

namespace {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

}  // namespace

PlatformPeer::PlatformPeer(std::filesystem::path work) : work_(std::move(work)) {
    std::filesystem::create_directories(work_);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::execl("/usr/bin/python3", "python3", QUORV_TURSO_PLATFORM_PEER, work_.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::FILE* out = ::fdopen(fds[0], "r");
    char line[64] = {};
    if (out && std::fgets(line, sizeof line, out))
        base_ = "https://127.0.0.1:" + std::string(line, std::strcspn(line, "\n"));
    if (out) std::fclose(out);
}

PlatformPeer::~PlatformPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

Endpoints PlatformPeer::endpoints() const {
    Endpoints endpoints;
    endpoints.api_base = base_ + "/v1";
    endpoints.location_url = base_ + "/location";
    endpoints.extra_ca_file = work_ / "ca.pem";
    return endpoints;
}

boost::json::object PlatformPeer::state() const {
    const std::string text = read_text(work_ / "state.json");
    if (text.empty()) return {};
    return boost::json::parse(text).as_object();
}

void PlatformPeer::set(const boost::json::object& members) {
    boost::json::object current = state();
    for (const auto& [key, value] : members) current[key] = value;
    write_text(work_ / "state.json", boost::json::serialize(current));
}

void PlatformPeer::script(boost::json::object entry) {
    boost::json::object current = state();
    if (!current.contains("script")) current["script"] = boost::json::array{};
    current["script"].as_array().push_back(std::move(entry));
    write_text(work_ / "state.json", boost::json::serialize(current));
}

std::vector<boost::json::object> PlatformPeer::requests() const {
    std::vector<boost::json::object> out;
    std::istringstream lines(read_text(work_ / "requests.log"));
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
