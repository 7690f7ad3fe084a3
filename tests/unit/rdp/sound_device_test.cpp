// The check of which playback backend can play, against PulseAudio servers that cannot answer: none
// at the address, one that accepts and stays silent, one that speaks garbage. Each ends within its
// limit with a sentence naming both backends' reasons (ALSA is given a configuration without any
// device, whatever this computer has).
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "peers/process.hpp"
#include "rdp/sound_device.hpp"

namespace quorv::rdp {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A Unix socket server that accepts one client and sends it `greeting` (maybe nothing), then holds
// the connection until it is dropped.
class HeldSocket {
  public:
    HeldSocket(fs::path path, std::string greeting) : path_(std::move(path)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof(addr.sun_path) - 1);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd_, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path_ << ": " << std::strerror(errno);
        thread_ = std::thread([this, greeting = std::move(greeting)] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            if (!greeting.empty()) (void)::send(client, greeting.data(), greeting.size(), MSG_NOSIGNAL);
            while (!done_) std::this_thread::sleep_for(10ms);
            ::close(client);
        });
    }
    ~HeldSocket() {
        done_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    HeldSocket(const HeldSocket&) = delete;
    HeldSocket& operator=(const HeldSocket&) = delete;

  private:
    fs::path path_;
    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class RdpSoundDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(dir_.path() / "asound.conf") << "";
        ::setenv("ALSA_CONFIG_PATH", (dir_.path() / "asound.conf").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ALSA_CONFIG_PATH");
        ::unsetenv("PULSE_SERVER");
    }
    void serve_pulse_at(const fs::path& socket) {
        ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
    }

    testpeers::TempDir dir_{"quorv-sound-device"};
};

TEST_F(RdpSoundDevice, ServersThatCannotAnswerEndWithASentence) {
    struct Case {
        const char* name;
        std::optional<std::string> greeting;  // none: nothing listens
        const char* pulse_reason;             // "" for any reason
    };
    const Case cases[] = {
        {"nothing listens", std::nullopt, ""},
        {"silent", std::string(), "the server did not answer in time"},
        {"garbage", std::string(4096, '\xff'), ""},
    };
    int n = 0;
    for (const auto& k : cases) {
        const fs::path socket = dir_.path() / ("pulse-" + std::to_string(n++));
        std::optional<HeldSocket> server;
        if (k.greeting) server.emplace(socket, *k.greeting);
        serve_pulse_at(socket);
        auto found = find_playback_backend([] { return false; }, 500ms);
        ASSERT_FALSE(found) << k.name << ": " << *found;
        const std::string& m = found.message();
        EXPECT_EQ(m.rfind("no sound server is reachable on this computer (PulseAudio: ", 0), 0U)
            << k.name << ": " << m;
        EXPECT_NE(m.find("; ALSA: "), std::string::npos) << k.name << ": " << m;
        EXPECT_EQ(m.back(), ')') << k.name << ": " << m;
        if (*k.pulse_reason) {
            EXPECT_NE(m.find(k.pulse_reason), std::string::npos) << k.name << ": " << m;
        }
    }
}

// A stop ends the wait for a silent server at once, well within its limit.
TEST_F(RdpSoundDevice, ACancelledCheckEndsTheWait) {
    const fs::path socket = dir_.path() / "pulse";
    HeldSocket server(socket, "");
    serve_pulse_at(socket);
    std::atomic<int> asked{0};
    auto found = find_playback_backend([&] { return ++asked > 2; }, std::chrono::hours(1));
    ASSERT_FALSE(found);
    EXPECT_NE(found.message().find("PulseAudio: the check was cancelled"), std::string::npos)
        << found.message();
}

}  // namespace
}  // namespace quorv::rdp
