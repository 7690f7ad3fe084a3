/*
 * Plays a container engine's HTTP API on a Unix socket from scripted answers. Each connection has
 * its own thread: bytes gather in a buffer, whole requests are taken off its front, and method and
 * target, joined by a blank, form a key. That key is recorded, then looked up among the streams
 * and after that among the fixed answers. The recorded keys are shared between the connection
 * threads and the test, so a mutex guards them.
 */
#include "peers/fake_engine.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <stdexcept>

namespace quorv::testpeers {

namespace {

struct Request {
    std::string method;
    std::string target;
};

// Takes one whole request from the front of `buffer`; none while its header or body is incomplete.
std::optional<Request> take_request(std::string& buffer) {
    const std::size_t head_end = buffer.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    const std::string head = buffer.substr(0, head_end);
    // A request without a Content-Length header counts as having no body.
    std::size_t body_length = 0;
    std::size_t line_start = head.find("\r\n");
    const std::string request_line = head.substr(0, line_start);
    while (line_start != std::string::npos) {
        const std::size_t next = head.find("\r\n", line_start + 2);
        // line_start is the line break before this header, so the text begins 2 characters later.
        // The last header has no break after it within head and runs to the end.
        std::string line = head.substr(line_start + 2,
                                       next == std::string::npos ? std::string::npos : next - line_start - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // HTTP header names ignore case, so they are compared in lower case. The cast to
            // unsigned char is needed because tolower is undefined for other negative values.
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "content-length") body_length = std::stoul(line.substr(colon + 1));
        }
        line_start = next;
    }
    // Nothing is erased until the request is whole, so a partial one waits for the next read. A
    // head of 50 bytes with a body of 12 needs 66, counting the 4 of the blank line; bytes beyond
    // that belong to the next request and stay.
    if (buffer.size() < head_end + 4 + body_length) return std::nullopt;
    buffer.erase(0, head_end + 4 + body_length);
    Request request;
    const std::size_t first_blank = request_line.find(' ');
    const std::size_t second_blank = request_line.find(' ', first_blank + 1);
    request.method = request_line.substr(0, first_blank);
    // In "GET /_ping HTTP/1.1" the blanks are at 3 and 10, so the target is the 10 - 3 - 1 = 6
    // characters from position 4.
    request.target = request_line.substr(first_blank + 1, second_blank - first_blank - 1);
    return request;
}

std::string reason_of(unsigned status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 304:
            return "Not Modified";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

std::string answer_bytes(const FakeEngineAnswer& answer) {
    std::string bytes = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_of(answer.status) + "\r\n";
    bytes += "Api-Version: 1.53\r\nServer: fake-engine\r\n";
    // HTTP gives these two statuses no body. A client would take body bytes for the start of the
    // next answer, so a scripted body is left out.
    const bool bodiless = answer.status == 204 || answer.status == 304;
    if (!bodiless) {
        if (!answer.content_type.empty()) bytes += "Content-Type: " + answer.content_type + "\r\n";
        bytes += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    }
    bytes += "\r\n";
    if (!bodiless) bytes += answer.body;
    return bytes;
}

bool write_all(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // send may accept only a part, so the loop goes on from what was sent. MSG_NOSIGNAL turns
        // a vanished client into an error return instead of a signal that would end the test
        // program.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a chunk size without leading zeros: 26 leaves 10 and then 1, which gives "1a". The loop
// body runs before its test, so 0 becomes "0" and not an empty text.
std::string hex(std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[n % 16]);
        n /= 16;
    } while (n != 0);
    return out;
}

}  // namespace

// Puts an 8-byte header before the payload: the lane, three zero bytes, then the size with its
// highest byte first. A payload of 300 bytes has the size bytes 0, 0, 1, 44.
std::string fake_log_frame(std::uint8_t lane, std::string_view payload) {
    std::string frame(8, '\0');
    frame[0] = static_cast<char>(lane);
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i) frame[4 + i] = static_cast<char>((size >> (8 * (3 - i))) & 0xff);
    frame += payload;
    return frame;
}

// Sends one chunk for each piece that next yields, until it yields none or the server is stopping,
// and then the closing chunk. A false result means that a write failed, and the caller gives the
// connection up.
bool FakeEngine::stream_answer(int fd, const FakeEngineStream& stream) {
    std::string head = "HTTP/1.1 " + std::to_string(stream.status) + " " + reason_of(stream.status) + "\r\n";
    head += "Api-Version: 1.53\r\nServer: fake-engine\r\n";
    if (!stream.content_type.empty()) head += "Content-Type: " + stream.content_type + "\r\n";
    head += "Transfer-Encoding: chunked\r\n\r\n";
    if (!write_all(fd, head)) return false;
    while (!threads_.stopping()) {
        std::optional<std::string> piece = stream.next(threads_.stopping());
        if (!piece) break;
        // A chunk of size zero would end the body, so an empty piece is not sent; the loop checks
        // for stopping and asks again.
        if (piece->empty()) continue;
        if (!write_all(fd, hex(piece->size()) + "\r\n" + *piece + "\r\n")) return false;
    }
    return write_all(fd, "0\r\n\r\n");
}

std::unique_ptr<FakeEngine> FakeEngine::start(std::filesystem::path socket_path, FakeEngineOptions options,
                                              FakeEngineStreams streams) {
    std::unique_ptr<FakeEngine> peer(new FakeEngine());
    peer->socket_path_ = std::move(socket_path);
    peer->options_ = std::move(options);
    peer->streams_ = std::move(streams);
    std::error_code ignored;
    // bind fails when the path exists, so a socket file left by an earlier run is removed first.
    std::filesystem::remove(peer->socket_path_, ignored);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = peer->socket_path_.string();
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (listener < 0) throw std::runtime_error("socket failed");
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0)
        throw std::runtime_error("bind or listen failed on " + path);
    // Starting comes last because a client may be served at once and needs the streams and answers
    // in place. The raw pointer stays valid: the destructor joins the threads before any member
    // goes.
    peer->threads_.start(listener, [p = peer.get()](int fd) { p->serve(fd); });
    return peer;
}

FakeEngine::~FakeEngine() {
    threads_.stop();
    std::error_code ignored;
    std::filesystem::remove(socket_path_, ignored);
}

// Gives a copy made under the lock, so the caller can go through it while requests still arrive.
std::vector<std::string> FakeEngine::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void FakeEngine::serve(int fd) {
    std::string buffer;
    char chunk[4096];
    while (!threads_.stopping()) {
        // Waits at most 50 ms at a time, so an idle connection still notices that the server is
        // stopping.
        if (!ClientThreads::readable(fd)) continue;
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got <= 0) return;
        buffer.append(chunk, static_cast<std::size_t>(got));
        // One read may bring several requests or only part of one; the whole ones are answered in
        // order before the next read.
        while (auto request = take_request(buffer)) {
            const std::string key = request->method + " " + request->target;
            {
                std::lock_guard lock(mutex_);
                // Recorded before the answer goes out, so a client that has its answer finds the
                // request in received().
                received_.push_back(key);
            }
            if (auto streamed = streams_.find(key); streamed != streams_.end()) {
                if (!stream_answer(fd, streamed->second)) return;
                continue;
            }
            FakeEngineAnswer answer{404, R"({"message":"page not found"})"};
            if (auto found = options_.answers.find(key); found != options_.answers.end())
                answer = found->second;
            // A client that went away meanwhile ends this connection, not the test (no SIGPIPE).
            if (!write_all(fd, answer_bytes(answer))) return;
        }
    }
}

}  // namespace quorv::testpeers
