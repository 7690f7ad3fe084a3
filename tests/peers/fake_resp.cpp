#include "peers/fake_resp.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <thread>

namespace quorv::testpeers {

namespace {

// Reads one command (an array of bulk strings) from `buffer`, taking its bytes; none while it is
// incomplete.
std::optional<std::vector<std::string>> take_command(std::string& buffer) {
    std::size_t at = 0;
    auto read_line = [&](std::string& out) {
        const std::size_t end = buffer.find("\r\n", at);
        if (end == std::string::npos) return false;
        out = buffer.substr(at, end - at);
        at = end + 2;
        return true;
    };
    std::string head;
    if (!read_line(head) || head.empty() || head[0] != '*') return std::nullopt;
    const long count = std::stol(head.substr(1));
    std::vector<std::string> args;
    for (long i = 0; i < count; ++i) {
        std::string size_line;
        if (!read_line(size_line) || size_line.empty() || size_line[0] != '$') return std::nullopt;
        const auto size = static_cast<std::size_t>(std::stol(size_line.substr(1)));
        if (buffer.size() < at + size + 2) return std::nullopt;
        args.push_back(buffer.substr(at, size));
        at += size + 2;
    }
    buffer.erase(0, at);
    return args;
}

}  // namespace

std::unique_ptr<FakeResp> FakeResp::start(FakeRespOptions options) {
    std::unique_ptr<FakeResp> peer(new FakeResp());
    peer->options_ = std::move(options);
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    peer->port_ = ntohs(address.sin_port);
    peer->threads_.start(listener, [p = peer.get()](int fd) { p->serve(fd); });
    return peer;
}

FakeResp::~FakeResp() = default;

void FakeResp::stream_on(std::string name, FakeRespStream stream) {
    std::lock_guard lock(mutex_);
    streams_[std::move(name)] = std::move(stream);
}

void FakeResp::hang_up_after(std::string name) {
    std::lock_guard lock(mutex_);
    hang_up_after_.push_back(std::move(name));
}

std::vector<std::string> FakeResp::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeResp::write_stream(int fd, const FakeRespStream& stream) {
    auto send_all = [&](const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
            streamed_ += static_cast<std::uint64_t>(n);
        }
        return true;
    };
    if (!send_all(stream.head)) return;
    for (std::size_t i = 0; stream.times == 0 || i < stream.times; ++i) {
        if (threads_.stopping() || !send_all(stream.unit)) return;
        if (stream.pause.count() > 0) std::this_thread::sleep_for(stream.pause);
    }
    // Then silence, until the client hangs up.
    char chunk[4096];
    while (!threads_.stopping())
        if (ClientThreads::readable(fd) && ::read(fd, chunk, sizeof chunk) <= 0) return;
}

void FakeResp::serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (!threads_.stopping()) {
        if (!ClientThreads::readable(fd)) continue;
        if (options_.stall) {
            // Taken and dropped: nothing is ever answered.
            if (::read(fd, chunk, sizeof chunk) <= 0) return;
            continue;
        }
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
        if (buffer[0] != '*') {
            // What Redis does with bytes that are not a command array: one error, then it hangs up.
            const std::string refusal = "-ERR Protocol error: expected '*', got something else\r\n";
            [[maybe_unused]] const ssize_t n = ::write(fd, refusal.data(), refusal.size());
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
        while (auto args = take_command(buffer)) {
            if (args->empty()) continue;
            std::string name = (*args)[0];
            for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            std::string key = name;
            for (std::size_t i = 1; i < args->size(); ++i) key += " " + (*args)[i];
            {
                std::lock_guard lock(mutex_);
                received_.push_back(key);
            }
            std::optional<FakeRespStream> stream;
            {
                std::lock_guard lock(mutex_);
                if (auto found = streams_.find(name); found != streams_.end()) stream = found->second;
            }
            if (stream) {
                write_stream(fd, *stream);
                return;
            }
            std::string reply = name == "PING" ? "+PONG\r\n" : "+OK\r\n";
            if (auto whole = options_.replies.find(key); whole != options_.replies.end())
                reply = whole->second;
            else if (auto by_name = options_.replies.find(name); by_name != options_.replies.end())
                reply = by_name->second;
            std::size_t sent = 0;
            while (sent < reply.size()) {
                const ssize_t n = ::write(fd, reply.data() + sent, reply.size() - sent);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
            bool hang_up = false;
            {
                std::lock_guard lock(mutex_);
                hang_up =
                    std::find(hang_up_after_.begin(), hang_up_after_.end(), name) != hang_up_after_.end();
            }
            if (hang_up) {
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
        }
    }
}

}  // namespace quorv::testpeers
