/*
 * Starts the program under test in a child process and lets a test read its standard output and
 * collect its exit. The constructor forks, points the child's standard output at a pipe, and keeps
 * the read end and the pid. The reading methods drain that pipe into one shared buffer, so text
 * taken in by one stays visible to the next. `running()` is where the exit is collected and
 * stored, and the destructor kills and reaps a child whose status was not stored yet.
 */
#include "program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace quorv::test {

Program::Program(const Environment& env, const std::vector<std::string>& args,
                 const std::filesystem::path& stderr_file) {
    int out[2];
    // On failure `pid_` and `out_` stay -1, which `running()` and the destructor treat as no
    // program.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : env) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out[1], 1);
        if (err >= 0) ::dup2(err, 2);
        std::vector<std::string> all = {QUORV_PROGRAM, "--headless"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(QUORV_PROGRAM, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    out_ = out[0];
}

Program::~Program() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
}

bool Program::running() {
    if (status_ || pid_ <= 0) return false;
    int status = 0;
    // A child can be reaped only once, so its status is kept here and later calls answer from it
    // without asking for that pid again.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::optional<std::string> Program::wait_for_address(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto at = output_.find("http://127.0.0.1:"); at != std::string::npos) {
            // Without its newline the address may still be cut off inside the port number, so only
            // a finished line counts.
            auto end = output_.find('\n', at);
            if (end != std::string::npos) return output_.substr(at, end - at);
        }
        pollfd p{out_, POLLIN, 0};
        // The 50 ms bound lets the loop look at the child and the deadline even when no output
        // comes.
        if (::poll(&p, 1, 50) > 0) {
            char buf[4096];
            auto n = ::read(out_, buf, sizeof buf);
            if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
            if (n == 0 && !running()) return std::nullopt;
        } else if (!running()) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::string Program::output_until_closed(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        auto n = ::read(out_, buf, sizeof buf);
        if (n <= 0) break;
        output_.append(buf, static_cast<std::size_t>(n));
    }
    return output_;
}

std::optional<int> Program::wait_for_exit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return status_;
}

}  // namespace quorv::test
