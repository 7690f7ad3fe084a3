#include "registry_peer.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <span>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "support/temp_home.hpp"

namespace quorv::plugin::testing {

RegistryPeer::RegistryPeer(std::filesystem::path work) : work_(std::move(work)) {
    std::filesystem::create_directories(work_);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::execl("/usr/bin/python3", "python3", QUORV_PLUGIN_REGISTRY_PEER, work_.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    std::FILE* out = ::fdopen(fds[0], "r");
    unsigned secure = 0;
    unsigned plain = 0;
    // The peer prints its ports once it listens (after making its certificates).
    if (out && std::fscanf(out, "%u %u", &secure, &plain) == 2) {
        base_ = "https://127.0.0.1:" + std::to_string(secure);
        plain_base_ = "http://127.0.0.1:" + std::to_string(plain);
    }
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

namespace {

bool make_archives(const std::filesystem::path& out) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/usr/bin/python3", "python3", QUORV_PLUGIN_ARCHIVES, out.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const std::filesystem::path& test_archives() {
    static const test::TempHome home;
    static const std::filesystem::path folder =
        make_archives(home.root() / "archives") ? home.root() / "archives" : std::filesystem::path();
    return folder;
}

std::string sha256_hex(const std::string& bytes) {
    return crypto::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace quorv::plugin::testing
