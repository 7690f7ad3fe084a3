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

namespace quorv::recipe::testing {

RegistryPeer::RegistryPeer(std::filesystem::path work, bool sample) : work_(std::move(work)) {
    std::filesystem::create_directories(work_);
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::execl("/usr/bin/python3", "python3", QUORV_RECIPE_REGISTRY_PEER, work_.c_str(),
                sample ? "--sample" : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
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

std::string sha256_hex(const std::string& bytes) {
    return crypto::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())));
}

}  // namespace quorv::recipe::testing
