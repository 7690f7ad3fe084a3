#include "test_agent.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <thread>

namespace quorv::ssh::agent::test {

TestAgent::TestAgent(const std::filesystem::path& dir, std::map<std::string, std::string> env)
    : socket_(dir / "agent.sock") {
    agent_ = testpeers::Child::start({"ssh-agent", "-D", "-a", socket_.string()}, env, dir / "agent.log");
    for (int i = 0; i < 6000 && !std::filesystem::exists(socket_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::exists(socket_)) << "ssh-agent did not start";
}

TestAgent::~TestAgent() {
    if (!named_) return;
    if (previous_)
        ::setenv("SSH_AUTH_SOCK", previous_->c_str(), 1);
    else
        ::unsetenv("SSH_AUTH_SOCK");
}

void TestAgent::name_in_environment() {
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
        if (at == std::string::npos) break;
        buffer = (buffer << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xff));
        }
    }
    return out;
}

}  // namespace quorv::ssh::agent::test
