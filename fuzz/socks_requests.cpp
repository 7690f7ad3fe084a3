// libFuzzer target: the SOCKS server of a dynamic forward reading what a local application sends:
// the SOCKS4/4a request, or SOCKS5's method offer and its CONNECT request, then the final reply to
// a request it read. The bytes come from memory in pieces whose size follows the input, the
// server's writes are taken in and dropped. The target asks only that nothing crashes, leaks or
// runs past the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/socks_requests/), the bytes these clients send to a SOCKS proxy:
//   curl-socks5           `curl --socks5 127.0.0.1:1080 http://192.0.2.10:8080/`: methods 00 and 01
//                         (curl built with GSS-API), then CONNECT to an IPv4 address
//   curl-socks5-hostname  `curl --socks5-hostname ...`: CONNECT to the name "intranet.example"
//   chromium-socks5       Chromium's `--proxy-server=socks5://...`: method 00 alone, CONNECT to a name
//   curl-socks4           `curl --socks4 ...`: CONNECT to 192.0.2.10:8080, empty user id
//   curl-socks4a          `curl --socks4a ...`: 0.0.0.1, empty user id, then the host name
//   socks5-ipv6           a CONNECT to [2001:db8::10]:22 (address type 04), as `ssh -o ProxyCommand=
//                         'nc -X 5 ...'` sends it
//   socks5-longest-name   a CONNECT to a name of 255 bytes (the most one length byte names), then data
//   socks4a-long-name     a SOCKS4a host name of 300 bytes, past the 256 a string may hold
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "ssh/forwarding/socks.hpp"

using namespace quorv;
using namespace quorv::ssh::forwarding;

namespace {

// The input as a client's stream: each read takes at most as many bytes as the byte before them
// says (at least one), so a request arrives cut in all the ways a socket may cut it.
class InputStream final : public ByteStream {
  public:
    explicit InputStream(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    boost::asio::awaitable<Result<std::size_t>> read(std::span<char> buffer) override {
        if (bytes_.empty() || buffer.empty()) co_return std::size_t{0};
        const std::size_t piece = std::max<std::size_t>(1, bytes_[0] % 64);
        const std::size_t n = std::min({buffer.size(), bytes_.size(), piece});
        std::memcpy(buffer.data(), bytes_.data(), n);
        bytes_ = bytes_.subspan(n);
        co_return n;
    }
    boost::asio::awaitable<Status> write(std::span<const char>) override { co_return ok_status(); }
    boost::asio::awaitable<Status> shutdown_write() override { co_return ok_status(); }

  private:
    std::span<const std::uint8_t> bytes_;
};

boost::asio::awaitable<void> serve(InputStream& stream) {
    Result<SocksRequest> request = co_await serve_socks_proxy(stream);
    if (request) (void)co_await send_socks_reply(stream, request->version, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputStream stream({data, size});
    boost::asio::io_context io;
    boost::asio::co_spawn(io, serve(stream), boost::asio::detached);
    io.run();
    return 0;
}
