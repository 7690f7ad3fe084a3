#include "theme_support.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/serialize.hpp>

#include <cstdio>
#include <cstring>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "support/temp_home.hpp"
#include "theme/document.hpp"

namespace quorv::theme::testing {

boost::json::object full_theme(const std::string& id) {
    boost::json::object colors, terminal;
    for (auto key : kInterfaceColours) colors[key] = "#101010";
    for (auto key : kTerminalColours) terminal[key] = "#e0e0e0";
    return boost::json::object{{"id", id},
                               {"name", "Theme " + id},
                               {"appearance", "dark"},
                               {"colors", colors},
                               {"terminal", terminal}};
}

std::string theme_text(const boost::json::object& theme) {
    return boost::json::serialize(theme) + "\n";
}

std::string sha256_hex(const std::string& bytes) {
    return crypto::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

RegistryPeer::RegistryPeer(std::filesystem::path work) : work_(std::move(work)) {
    std::filesystem::create_directories(work_);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::execl("/usr/bin/python3", "python3", QUORV_THEME_REGISTRY_PEER, work_.c_str(),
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

RegistryPeer::~RegistryPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

std::string RegistryPeer::requests() const {
    return test::read_file(work_ / "requests.log");
}

}  // namespace quorv::theme::testing
