#include "shell/single_instance.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <thread>

#include "core/paths.hpp"

namespace quorv::shell {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxMessageBytes = 64 * 1024;

class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        reset();
        fd_ = std::exchange(o.fd_, -1);
        return *this;
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

bool make_address(const std::filesystem::path& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const std::string s = path.string();
    if (s.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
    return true;
}

bool peer_is_this_user(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

int remaining_ms(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on `fd` until the deadline; false on time-out or error.
bool wait_for(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, remaining_ms(deadline));
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && (p.revents & events);
    }
}

enum class HandOver { Delivered, NoListener, Failed };

// Sends the message to the instance listening at `path` and waits for its "ok": nothing is
// sent to a listener of another user, and every step ends by the deadline.
HandOver hand_over(const std::filesystem::path& path, const std::string& message,
                   std::chrono::milliseconds limit) {
    sockaddr_un addr{};
    if (!make_address(path, addr)) return HandOver::NoListener;
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return HandOver::Failed;
    const auto deadline = Clock::now() + limit;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ENOENT || errno == ECONNREFUSED || errno == ENOTDIR) return HandOver::NoListener;
        if (errno != EINPROGRESS && errno != EAGAIN) return HandOver::Failed;
        if (errno == EAGAIN) return HandOver::Failed;  // a listener whose queue is full
        if (!wait_for(fd.get(), POLLOUT, deadline)) return HandOver::Failed;
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0)
            return error == ECONNREFUSED ? HandOver::NoListener : HandOver::Failed;
    }
    if (!peer_is_this_user(fd.get())) return HandOver::Failed;
    std::size_t sent = 0;
    while (sent < message.size()) {
        auto n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!wait_for(fd.get(), POLLOUT, deadline)) return HandOver::Failed;
            continue;
        }
        if (n <= 0) return HandOver::Failed;
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    while (answer.find('\n') == std::string::npos && answer.size() < 16) {
        if (!wait_for(fd.get(), POLLIN, deadline)) return HandOver::Failed;
        char buf[16];
        auto n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    return answer.starts_with("ok\n") ? HandOver::Delivered : HandOver::Failed;
}

// Binds and listens at `path` (replacing a file left there); the socket file is the user's only.
Result<Fd> listen_at(const std::filesystem::path& path) {
    sockaddr_un addr{};
    if (!make_address(path, addr))
        return make_error("The path " + path.string() + " is too long for a socket.");
    ::unlink(path.c_str());
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return make_error(std::string("socket: ") + std::strerror(errno));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        return make_error("The single-instance socket " + path.string() +
                          " could not be opened: " + std::strerror(errno) + ".");
    }
    ::chmod(path.c_str(), 0600);
    return fd;
}

// Takes an exclusive lock on `path` within the deadline.
Fd lock_file(const std::filesystem::path& path, Clock::time_point deadline) {
    Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0) return fd;
    for (;;) {
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) return fd;
        if (errno != EWOULDBLOCK && errno != EINTR) return Fd();
        if (Clock::now() >= deadline) return Fd();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

struct Listener {
    std::filesystem::path path;
    Fd fd;
    std::shared_ptr<local::acceptor> acceptor;
};

void parse_message(const std::string& line, std::vector<std::string>& args, std::string& cwd) {
    boost::system::error_code ec;
    auto value = boost::json::parse(line, ec);
    if (ec || !value.is_object()) return;
    if (auto* a = value.get_object().if_contains("args"); a && a->is_array()) {
        for (const auto& item : a->get_array())
            if (item.is_string()) args.emplace_back(item.get_string());
    }
    if (auto* c = value.get_object().if_contains("cwd"); c && c->is_string()) cwd = c->get_string();
}

// One later start: its message within the limit, then "ok" and the handler.
asio::awaitable<void> serve_client(std::shared_ptr<local::socket> socket, std::chrono::milliseconds limit,
                                   std::shared_ptr<SecondInstanceHandler> on_second) {
    asio::steady_timer timer(socket->get_executor(), limit);
    timer.async_wait([socket](boost::system::error_code ec) {
        if (ec) return;
        boost::system::error_code ignored;
        socket->close(ignored);
    });
    asio::streambuf buffer(kMaxMessageBytes);
    auto [rec, n] =
        co_await asio::async_read_until(*socket, buffer, '\n', asio::as_tuple(asio::use_awaitable));
    if (rec) co_return;
    std::string line(n, '\0');
    std::istream(&buffer).read(line.data(), static_cast<std::streamsize>(n));
    std::vector<std::string> args;
    std::string cwd;
    parse_message(line, args, cwd);
    auto [wec, written] =
        co_await asio::async_write(*socket, asio::buffer("ok\n", 3), asio::as_tuple(asio::use_awaitable));
    timer.cancel();
    if (wec) co_return;
    if (*on_second) (*on_second)(std::move(args), std::move(cwd));
}

asio::awaitable<void> accept_loop(std::shared_ptr<local::acceptor> acceptor, std::chrono::milliseconds limit,
                                  std::shared_ptr<SecondInstanceHandler> on_second) {
    while (acceptor->is_open()) {
        auto [ec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor->is_open()) break;
            asio::steady_timer pause(acceptor->get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));  // e.g. out of descriptors
            continue;
        }
        if (!peer_is_this_user(socket.native_handle())) continue;  // closed unread
        auto client = std::make_shared<local::socket>(std::move(socket));
        asio::co_spawn(acceptor->get_executor(), serve_client(client, limit, on_second), asio::detached);
    }
}

}  // namespace

bool private_folder(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0700;
}

InstancePlaces single_instance_places(const std::filesystem::path& data_dir) {
    InstancePlaces places{data_dir, std::nullopt};
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir != nullptr && runtime_dir[0] == '/' && private_folder(runtime_dir))
        places.runtime_dir = std::filesystem::path(runtime_dir);
    return places;
}

struct SingleInstance::Impl {
    Fd data_lock;
    std::vector<Listener> listeners;
    std::string problem;
    std::chrono::milliseconds exchange{5000};
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// stop() throws only when memory runs out, where terminating is the answer.
SingleInstance::~SingleInstance() {  // NOLINT(bugprone-exception-escape)
    stop();
    for (const auto& l : impl_->listeners) ::unlink(l.path.c_str());
}

Result<std::variant<std::unique_ptr<SingleInstance>, SingleInstance::HandedOver>> SingleInstance::acquire(
    const InstancePlaces& places, const std::vector<std::string>& args, const std::string& cwd,
    SingleInstanceLimits limits) {
    boost::json::array arg_list;
    for (const auto& a : args) arg_list.emplace_back(a);
    const std::string message =
        boost::json::serialize(boost::json::object{{"args", std::move(arg_list)}, {"cwd", cwd}}) + "\n";

    (void)make_private_dir(places.data_dir);
    const auto lock_path = places.data_dir / kInstanceLockName;
    Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (lock.get() < 0)
        return make_error("The data folder " + places.data_dir.string() +
                          " cannot be locked: " + std::strerror(errno) + ".");

    const auto data_socket = places.data_dir / kInstanceSocketName;
    std::optional<std::filesystem::path> runtime_socket;
    if (places.runtime_dir) runtime_socket = *places.runtime_dir / kInstanceSocketName;

    const auto give_up = Clock::now() + limits.wait;
    for (;;) {
        const bool held = ::flock(lock.get(), LOCK_EX | LOCK_NB) == 0;
        HandOver to_runtime = HandOver::NoListener;
        if (runtime_socket) {
            to_runtime = hand_over(*runtime_socket, message, limits.exchange);
            if (to_runtime == HandOver::Delivered) return HandedOver{};
        }
        if (!held && hand_over(data_socket, message, limits.exchange) == HandOver::Delivered)
            return HandedOver{};
        if (held) {
            auto impl = std::make_unique<Impl>();
            impl->exchange = limits.exchange;
            if (runtime_socket && to_runtime == HandOver::NoListener) {
                // Starts on other data folders meet here; they take turns through a lock file.
                Fd turn = lock_file(runtime_socket->string() + ".lock", Clock::now() + limits.exchange);
                HandOver again = hand_over(*runtime_socket, message, limits.exchange);
                if (again == HandOver::Delivered) return HandedOver{};
                if (again == HandOver::NoListener) {
                    auto fd = listen_at(*runtime_socket);
                    if (fd) {
                        impl->listeners.push_back({*runtime_socket, std::move(fd).value(), nullptr});
                    } else {
                        impl->problem = fd.message();
                    }
                }
            }
            auto fd = listen_at(data_socket);
            if (fd) {
                impl->listeners.push_back({data_socket, std::move(fd).value(), nullptr});
            } else if (impl->problem.empty()) {
                impl->problem = fd.message();
            }
            impl->data_lock = std::move(lock);
            return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
        }
        if (Clock::now() >= give_up)
            return make_error("Quorv is already running with the data folder " + places.data_dir.string() +
                              " and did not take this start's arguments.");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::vector<std::filesystem::path> SingleInstance::socket_paths() const {
    std::vector<std::filesystem::path> paths;
    for (const auto& l : impl_->listeners) paths.push_back(l.path);
    return paths;
}

const std::string& SingleInstance::problem() const {
    return impl_->problem;
}

void SingleInstance::serve(asio::any_io_executor executor, SecondInstanceHandler on_second) {
    auto strand = asio::make_strand(executor);
    auto handler = std::make_shared<SecondInstanceHandler>(std::move(on_second));
    for (auto& l : impl_->listeners) {
        if (l.fd.get() < 0) continue;
        auto acceptor = std::make_shared<local::acceptor>(strand);
        boost::system::error_code ec;
        acceptor->assign(local(), l.fd.release(), ec);
        if (ec) continue;
        l.acceptor = acceptor;
        asio::co_spawn(strand, accept_loop(acceptor, impl_->exchange, handler), asio::detached);
    }
}

void SingleInstance::stop() {
    for (auto& l : impl_->listeners) {
        if (auto acceptor = std::exchange(l.acceptor, nullptr)) {
            asio::post(acceptor->get_executor(), [acceptor] {
                boost::system::error_code ec;
                acceptor->close(ec);
            });
        }
    }
}

}  // namespace quorv::shell
