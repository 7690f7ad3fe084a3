/*
 * Gives the engine opening tests something to run against: temporary folders of shell scripts that
 * go first on PATH, and a Unix-socket server that sends one prebuilt HTTP answer to whatever
 * arrives. An accepting thread hands each connection to a thread of its own; a mutex guards the
 * recorded request lines and the connection list. Shutting down ends the accepting thread first,
 * because it is the one that adds connections, and then the connection threads. The last two
 * functions run a coroutine to its end on the caller's runtime, so the tests stay synchronous.
 */
#include "engine_open_support.hpp"

#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): mkdtemp, setenv
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace quorv::containers_test {

namespace fs = std::filesystem;

namespace {

fs::path make_folder(const char* prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp writes the real name over the six X characters in `pattern`, so the string is the
    // folder's path from here on.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    // mkdtemp makes the folder for its owner alone; this widens it to 0755 so that other users can
    // enter it.
    fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    return pattern;
}

}  // namespace

ScriptFolder::ScriptFolder() : path_(make_folder("quorv-engine-bin")) {}

ScriptFolder::~ScriptFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ScriptFolder::write(const std::string& name, const std::string& body) const {
    const auto file = path_ / name;
    const auto temp = path_ / ("." + name + ".new");
    // The unnamed stream closes at the end of this statement, so the script is complete before it
    // is made executable and renamed. The rename swaps it in as one step: a run started meanwhile
    // finds the old script or the new one, not half of one.
    std::ofstream(temp) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(temp, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::rename(temp, file);
}

CannedEngine::CannedEngine(unsigned status, std::string content_type, std::string body)
    : folder_(make_folder("quorv-canned-engine")) {
    // Content-Length tells the client where the body ends, since the connection stays open and no
    // close marks it.
    answer_ = "HTTP/1.1 " + std::to_string(status) + " Canned\r\nContent-Type: " + content_type +
              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto path = socket_path();
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 16) != 0)
        throw std::runtime_error("the canned engine cannot listen");
    acceptor_ = std::thread([this] {
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0 || stopping_) {
                if (fd >= 0) ::close(fd);
                return;
            }
            std::lock_guard lock(mutex_);
            connections_.push_back(fd);
            threads_.emplace_back([this, fd] { serve(fd); });
        }
    });
}

CannedEngine::~CannedEngine() {
    // Set before the shutdown wakes accept4, so that the acceptor sees the flag and leaves its
    // loop.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    {
        std::lock_guard lock(mutex_);
        for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    }
    // Joined without holding the mutex, because serve takes it to record a line. The descriptors
    // are closed after the joins, so no thread can still use a number that the system has given
    // out again.
    for (auto& thread : threads_) thread.join();
    for (int fd : connections_) ::close(fd);
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

void CannedEngine::serve(int fd) {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const auto end = pending.find("\r\n\r\n");
        if (end == std::string::npos) {
            const auto got = ::read(fd, buffer, sizeof(buffer));
            if (got <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        {
            std::lock_guard lock(mutex_);
            // Recorded before the answer is written, so a client that has its answer finds its
            // line in request_lines().
            lines_.push_back(pending.substr(0, pending.find("\r\n")));
        }
        // Bytes after the blank line stay as the start of the next request, so requests sent here
        // must carry no body.
        pending.erase(0, end + 4);
        if (::write(fd, answer_.data(), answer_.size()) != static_cast<ssize_t>(answer_.size())) return;
    }
}

std::vector<std::string> CannedEngine::request_lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void set_path(const fs::path& first) {
    const std::string path = first.string() + ":/usr/sbin:/usr/bin:/sbin:/bin";
    ::setenv("PATH", path.c_str(), 1);  // NOLINT(concurrency-mt-unsafe): tests set it before any run
}

Result<container::ConnectedEngine> open_engine(runtime::Runtime& rt, container::HostTarget target,
                                               container::Engine engine) {
    // Filled inside the coroutine and read right after block_on, which must therefore return only
    // once the coroutine has ended.
    std::optional<Result<container::ConnectedEngine>> out;
    rt.block_on([&]() -> boost::asio::awaitable<void> {
        out.emplace(co_await container::open_container_engine(std::move(target), engine));
    }());
    return std::move(*out);
}

Result<Got> get(runtime::Runtime& rt, const container::EngineClient& client, const std::string& target) {
    std::optional<Result<Got>> out;
    rt.block_on([&]() -> boost::asio::awaitable<void> {
        auto response = co_await client.send("GET", target);
        if (!response) {
            out.emplace(std::move(response).error());
            co_return;
        }
        auto body = co_await response->body.read_all(16 * 1024 * 1024);
        if (!body) {
            out.emplace(std::move(body).error());
            co_return;
        }
        out.emplace(Got{response->status, std::move(*body)});
    }());
    return std::move(*out);
}

}  // namespace quorv::containers_test
