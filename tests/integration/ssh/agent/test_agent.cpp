/*
 * Runs a private ssh-agent for a test, loads keys into it with ssh-add and decodes ".pub" lines
 * into the blobs that identities are compared by. The constructor waits until the socket accepts
 * connections, or records a failure after about 60 seconds. Each ssh-add is given the socket in
 * its own environment; the test process's SSH_AUTH_SOCK changes only through
 * name_in_environment(), and the destructor puts it back.
 */
#include "test_agent.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace quorv::ssh::agent::test {

namespace {

// True once something listens on the socket: ssh-agent makes the file before it listens, and a
// connect in between is refused.
bool accepts_connections(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket.string();
    // The path must fit together with its terminating zero, so a length equal to the array is
    // already too long.
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

TestAgent::TestAgent(const std::filesystem::path& dir, std::map<std::string, std::string> env)
    : socket_(dir / "agent.sock") {
    // -D keeps the agent in the foreground, so the child held here is the agent itself and not a
    // parent that has forked and left.
    agent_ = testpeers::Child::start({"ssh-agent", "-D", "-a", socket_.string()}, env, dir / "agent.log");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!accepts_connections(socket_) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(accepts_connections(socket_)) << "ssh-agent did not start";
}

TestAgent::~TestAgent() {
    if (!named_) return;
    if (previous_)
        ::setenv("SSH_AUTH_SOCK", previous_->c_str(), 1);
    else
        ::unsetenv("SSH_AUTH_SOCK");
}

void TestAgent::name_in_environment() {
    // Only the first call saves the old value; a second would save this agent's own socket as the
    // one to restore.
    if (!named_) {
        if (const char* old = std::getenv("SSH_AUTH_SOCK")) previous_ = old;
        named_ = true;
    }
    ::setenv("SSH_AUTH_SOCK", socket_.c_str(), 1);
}

int TestAgent::add(const std::filesystem::path& key, const std::vector<std::string>& options) {
    std::vector<std::string> argv{"ssh-add", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(key.string());
    auto r = testpeers::run(argv, {{"SSH_AUTH_SOCK", socket_.string()}});
    EXPECT_EQ(r.status, 0) << r.output;
    return r.status;
}

std::string TestAgent::list() const {
    return testpeers::run({"ssh-add", "-l"}, {{"SSH_AUTH_SOCK", socket_.string()}}).output;
}

std::vector<std::uint8_t> blob_of(const std::string& public_line) {
    std::istringstream in(public_line);
    std::string type, base64;
    in >> type >> base64;
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<std::uint8_t> out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : base64) {
        auto at = alphabet.find(c);
        // The '=' padding isn't in the alphabet and ends the decoding.
        if (at == std::string::npos) break;
        buffer = (buffer << 6) | static_cast<unsigned>(at);
        bits += 6;
        // Two characters give 12 bits: one byte goes out and 4 bits wait for the next character.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace quorv::ssh::agent::test
