#include "peers/stopped_server.hpp"

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace quorv::testpeers {

std::vector<pid_t> descendants_of(pid_t root) {
    std::vector<pid_t> found{root};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const std::size_t close = line.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            rest >> state >> parent;
            if (parent == found[i]) found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    found.erase(found.begin());
    return found;
}

namespace {

// The state letter of /proc/<pid>/stat ('T' once stopped); 0 when the process is gone.
char state_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return 0;
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) return 0;
    return line[close + 2];
}

}  // namespace

StoppedServer::StoppedServer(pid_t listener) : pids_(descendants_of(listener)) {
    for (pid_t p : pids_) ::kill(p, SIGSTOP);
    // The signal takes effect on its own time: wait until each process has stopped (or is gone).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (pid_t p : pids_) {
        for (char state = state_of(p); state != 0 && state != 'T' && state != 't'; state = state_of(p)) {
            if (std::chrono::steady_clock::now() >= until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

StoppedServer::~StoppedServer() {
    resume();
}

void StoppedServer::resume() {
    if (!stopped_) return;
    stopped_ = false;
    for (pid_t p : pids_) ::kill(p, SIGCONT);
}

}  // namespace quorv::testpeers
