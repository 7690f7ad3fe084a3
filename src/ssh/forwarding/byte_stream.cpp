// A byte stream's default read (into the caller's buffer) and its default watch of the far end. On its own,
// so that a stream made of anything (the SOCKS server's tests and fuzzing feed bytes from memory) needs
// nothing else of forwarding.
#include "ssh/forwarding/peer_gone.hpp"
#include "ssh/forwarding/stream_copy.hpp"

namespace quorv::ssh::forwarding {

boost::asio::awaitable<Result<std::span<const char>>> ByteStream::read_some(std::span<char> buffer) {
    Result<std::size_t> got = co_await read(buffer);
    if (!got) co_return got.error();
    co_return std::span<const char>(buffer.data(), *got);
}

// A stream without a watch of its own for its far end waits until cancelled.
boost::asio::awaitable<void> ByteStream::until_peer_gone() {
    co_await until_cancelled();
}

}  // namespace quorv::ssh::forwarding
