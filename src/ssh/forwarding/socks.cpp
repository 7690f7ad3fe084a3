#include "ssh/forwarding/socks.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/deadline.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::forwarding {

namespace asio = boost::asio;

namespace {

// Fills all of `out`; the end of the stream first is an error.
asio::awaitable<Status> read_exact(ByteStream& stream, std::span<char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        Result<std::size_t> got = co_await stream.read(out.subspan(done));
        if (!got) co_return got.error();
        if (*got == 0) co_return make_error(Errc::io, std::string(kSocksCutShortText));
        done += *got;
    }
    co_return ok_status();
}

asio::awaitable<Result<std::uint8_t>> read_byte(ByteStream& stream) {
    char byte = 0;
    Status got = co_await read_exact(stream, std::span<char>(&byte, 1));
    if (!got) co_return got.error();
    co_return static_cast<std::uint8_t>(byte);
}

asio::awaitable<Status> write_bytes(ByteStream& stream, std::string bytes) {
    co_return co_await stream.write(std::span<const char>(bytes.data(), bytes.size()));
}

// A reply of `n` bytes (a plain function: braced lists inside coroutines trip GCC 12).
std::string reply_bytes(const char* bytes, std::size_t n) {
    return std::string(bytes, n);
}

Error socks_failure(std::string text) {
    return make_error(Errc::refused, std::move(text));
}

// The SOCKS4 refusal (CD 0x5B), then the failure: a request the server will not carry.
asio::awaitable<Result<SocksRequest>> refuse_socks4(ByteStream& stream, std::string text) {
    std::string refusal = reply_bytes("\x00\x5B\x00\x00\x00\x00\x00\x00", 8);
    if (Status sent = co_await write_bytes(stream, std::move(refusal)); !sent) co_return sent.error();
    co_return socks_failure(std::move(text));
}

std::uint16_t port_of(std::string_view b) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[0]) << 8) |
                                      static_cast<unsigned char>(b[1]));
}

std::string ipv4_text(std::string_view b) {
    asio::ip::address_v4::bytes_type bytes;
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(b[i]);
    return asio::ip::address_v4(bytes).to_string();
}

std::string ipv6_text(std::string_view b) {
    asio::ip::address_v6::bytes_type bytes;
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<unsigned char>(b[i]);
    return asio::ip::address_v6(bytes).to_string();
}

asio::awaitable<Result<SocksRequest>> socks5(ByteStream& stream) {
    Result<std::uint8_t> count = co_await read_byte(stream);
    if (!count) co_return count.error();
    std::vector<char> methods(*count);
    if (Status got = co_await read_exact(stream, std::span<char>(methods)); !got) co_return got.error();
    const bool no_auth = std::find(methods.begin(), methods.end(), '\0') != methods.end();
    if (!no_auth) {
        std::string refusal = reply_bytes("\x05\xFF", 2);
        Status sent = co_await write_bytes(stream, std::move(refusal));
        if (!sent) co_return sent.error();
        co_return socks_failure("SOCKS5: no acceptable method");
    }
    std::string selection = reply_bytes("\x05\x00", 2);
    if (Status sent = co_await write_bytes(stream, std::move(selection)); !sent) co_return sent.error();

    std::string head(4, '\0');
    if (Status got = co_await read_exact(stream, std::span<char>(head)); !got) co_return got.error();
    if (head[1] != 0x01) {
        std::string unsupported = reply_bytes("\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        Status sent = co_await write_bytes(stream, std::move(unsupported));
        if (!sent) co_return sent.error();
        co_return socks_failure("SOCKS5: only CONNECT");
    }
    SocksRequest request;
    request.version = 5;
    switch (head[3]) {
        case 0x01: {
            std::string a(4, '\0');
            if (Status got = co_await read_exact(stream, std::span<char>(a)); !got) co_return got.error();
            request.host = ipv4_text(a);
            break;
        }
        case 0x03: {
            // One length byte, so at most 255 bytes of name, all of which are read.
            Result<std::uint8_t> length = co_await read_byte(stream);
            if (!length) co_return length.error();
            std::string name(*length, '\0');
            if (Status got = co_await read_exact(stream, std::span<char>(name)); !got) co_return got.error();
            if (name.empty()) {
                // An empty host would be taken for the server's own "localhost".
                std::string unreachable = reply_bytes("\x05\x04\x00\x01\x00\x00\x00\x00\x00\x00", 10);
                Status sent = co_await write_bytes(stream, std::move(unreachable));
                if (!sent) co_return sent.error();
                co_return socks_failure("SOCKS5: the host name is empty");
            }
            request.host = text::decode_utf8_lossy(name);
            break;
        }
        case 0x04: {
            std::string a(16, '\0');
            if (Status got = co_await read_exact(stream, std::span<char>(a)); !got) co_return got.error();
            request.host = ipv6_text(a);
            break;
        }
        default:
            co_return socks_failure("SOCKS5: bad address type");
    }
    std::string port(2, '\0');
    if (Status got = co_await read_exact(stream, std::span<char>(port)); !got) co_return got.error();
    request.port = port_of(port);
    co_return request;
}

asio::awaitable<Result<SocksRequest>> socks4(ByteStream& stream) {
    Result<std::uint8_t> command = co_await read_byte(stream);
    if (!command) co_return command.error();
    if (*command != 0x01) co_return socks_failure("SOCKS4: only CONNECT");
    std::string port(2, '\0');
    if (Status got = co_await read_exact(stream, std::span<char>(port)); !got) co_return got.error();
    std::string address(4, '\0');
    if (Status got = co_await read_exact(stream, std::span<char>(address)); !got) co_return got.error();
    Result<std::string> user = co_await read_socks_string(stream);
    if (!user) {
        if (user.error().is(Errc::refused))
            co_return co_await refuse_socks4(stream, "SOCKS4: the user ID is longer than 256 bytes");
        co_return user.error();
    }
    SocksRequest request;
    request.version = 4;
    request.port = port_of(port);
    const bool named = address[0] == 0 && address[1] == 0 && address[2] == 0 && address[3] != 0;
    if (named) {
        Result<std::string> host = co_await read_socks_string(stream);
        if (!host) {
            if (host.error().is(Errc::refused))
                co_return co_await refuse_socks4(stream, "SOCKS4a: the host name is longer than 256 bytes");
            co_return host.error();
        }
        // An empty host would be taken for the server's own "localhost".
        if (host->empty()) co_return co_await refuse_socks4(stream, "SOCKS4a: the host name is empty");
        request.host = text::decode_utf8_lossy(*host);
    } else {
        request.host = ipv4_text(address);
    }
    co_return request;
}

}  // namespace

asio::awaitable<Result<std::string>> read_socks_string(ByteStream& stream) {
    std::string out;
    for (;;) {
        Result<std::uint8_t> byte = co_await read_byte(stream);
        if (!byte) co_return byte.error();
        if (*byte == 0) co_return out;
        // A byte past the most a string may hold: nothing of it is taken for a shorter name, and
        // the rest is never read as the next field or relayed as the client's data.
        if (out.size() >= kSocksStringMax) co_return socks_failure(std::string(kSocksStringTooLongText));
        out.push_back(static_cast<char>(*byte));
    }
}

namespace {

asio::awaitable<Result<SocksRequest>> read_socks_request(ByteStream& stream) {
    Result<std::uint8_t> version = co_await read_byte(stream);
    if (!version) co_return version.error();
    if (*version == 5) co_return co_await socks5(stream);
    if (*version == 4) co_return co_await socks4(stream);
    co_return socks_failure("not a SOCKS request");
}

}  // namespace

asio::awaitable<Result<SocksRequest>> serve_socks_proxy(ByteStream& stream,
                                                        std::chrono::steady_clock::duration limit) {
    co_return co_await runtime::with_deadline(limit, read_socks_request(stream),
                                              std::string(kSocksSilentText));
}

asio::awaitable<Status> send_socks_reply(ByteStream& stream, std::uint8_t version, bool opened) {
    std::string reply =
        version == 4 ? std::string(8, '\0') : reply_bytes("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    if (version == 4)
        reply[1] = static_cast<char>(opened ? 0x5A : 0x5B);
    else
        reply[1] = static_cast<char>(opened ? 0x00 : 0x05);
    co_return co_await write_bytes(stream, std::move(reply));
}

}  // namespace quorv::ssh::forwarding
