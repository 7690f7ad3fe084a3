#include "shell/single_instance.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <istream>

namespace quorv::shell {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;

namespace {

constexpr std::string_view kSocketName = "com.quorv.desktop-si.sock";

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

// Sends the message to a running instance; false when none listens.
bool hand_over(const sockaddr_un& addr, const std::string& message) {
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return false;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
    timeval timeout{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    std::size_t sent = 0;
    while (sent < message.size()) {
        auto n = ::send(fd.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return true;  // it listens; what it does with a broken message is its own affair
        sent += static_cast<std::size_t>(n);
    }
    char ack[8];
    (void)::recv(fd.get(), ack, sizeof ack, 0);
    return true;
}

}  // namespace

std::filesystem::path single_instance_socket_path(const std::filesystem::path& fallback_dir) {
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir != nullptr && runtime_dir[0] == '/')
        return std::filesystem::path(runtime_dir) / kSocketName;
    return fallback_dir / kSocketName;
}

struct SingleInstance::Impl {
    std::filesystem::path path;
    Fd listen_fd;
    std::shared_ptr<local::acceptor> acceptor;
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstance::~SingleInstance() {
    stop();
    std::error_code ec;
    std::filesystem::remove(impl_->path, ec);
}

Result<std::variant<std::unique_ptr<SingleInstance>, SingleInstance::HandedOver>> SingleInstance::acquire(
    const std::filesystem::path& socket_path, const std::vector<std::string>& args, const std::string& cwd) {
    sockaddr_un addr{};
    if (!make_address(socket_path, addr)) {
        return make_error("The single-instance socket path is too long: " + socket_path.string());
    }
    boost::json::array arg_list;
    for (const auto& a : args) arg_list.emplace_back(a);
    const std::string message =
        boost::json::serialize(boost::json::object{{"args", std::move(arg_list)}, {"cwd", cwd}}) + "\n";

    std::error_code ec;
    std::filesystem::create_directories(socket_path.parent_path(), ec);
    // Two starts at the same moment take turns through a lock file.
    Fd lock(::open((socket_path.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() >= 0) ::flock(lock.get(), LOCK_EX);

    if (hand_over(addr, message)) return HandedOver{};

    ::unlink(socket_path.c_str());  // left by an instance that did not end cleanly
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return make_error(std::string("socket: ") + std::strerror(errno));
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 16) != 0) {
        return make_error("The single-instance socket " + socket_path.string() +
                          " could not be opened: " + std::strerror(errno) + ".");
    }
    ::chmod(socket_path.c_str(), 0600);
    auto impl = std::make_unique<Impl>();
    impl->path = socket_path;
    impl->listen_fd = std::move(fd);
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(impl)));
}

void SingleInstance::serve(asio::any_io_executor executor, SecondInstanceHandler on_second) {
    auto strand = asio::make_strand(executor);
    auto acceptor = std::make_shared<local::acceptor>(strand);
    boost::system::error_code ec;
    acceptor->assign(local(), impl_->listen_fd.release(), ec);
    if (ec) return;
    impl_->acceptor = acceptor;
    auto loop = [](std::shared_ptr<local::acceptor> acceptor,
                   SecondInstanceHandler on_second) -> asio::awaitable<void> {
        while (acceptor->is_open()) {
            auto [aec, socket] = co_await acceptor->async_accept(asio::as_tuple(asio::use_awaitable));
            if (aec) {
                if (aec == asio::error::operation_aborted || !acceptor->is_open()) break;
                continue;
            }
            asio::streambuf buffer(64 * 1024);
            auto [rec, n] =
                co_await asio::async_read_until(socket, buffer, '\n', asio::as_tuple(asio::use_awaitable));
            if (rec) continue;
            std::string line(n, '\0');
            std::istream(&buffer).read(line.data(), static_cast<std::streamsize>(n));
            std::vector<std::string> args;
            std::string cwd;
            boost::system::error_code pec;
            auto value = boost::json::parse(line, pec);
            if (!pec && value.is_object()) {
                if (auto* a = value.get_object().if_contains("args"); a && a->is_array()) {
                    for (const auto& item : a->get_array()) {
                        if (item.is_string()) args.emplace_back(item.get_string());
                    }
                }
                if (auto* c = value.get_object().if_contains("cwd"); c && c->is_string())
                    cwd = c->get_string();
            }
            (void)co_await asio::async_write(socket, asio::buffer("ok\n", 3),
                                             asio::as_tuple(asio::use_awaitable));
            if (on_second) on_second(std::move(args), std::move(cwd));
        }
    };
    asio::co_spawn(strand, loop(acceptor, std::move(on_second)), [](std::exception_ptr) {});
}

void SingleInstance::stop() {
    if (auto acceptor = impl_->acceptor) {
        asio::post(acceptor->get_executor(), [acceptor] {
            boost::system::error_code ec;
            acceptor->close(ec);
        });
        impl_->acceptor.reset();
    }
}

}  // namespace quorv::shell
