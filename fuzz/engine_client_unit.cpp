// The engine client source (src/container/engine_client.cpp) as the fuzz build compiles it, with
// the HTTP/1.1 client and the deadline it sends through: clang 14 cannot emit UBSan's function-type
// check together with the fuzzer's coverage for a coroutine ("Cannot represent a difference across
// sections"), so that one check is off for these files alone; and the connection's executor and
// the streams to the engine are never asked for by the version's reader, so asking stops the
// target. The reader the target calls is the file's own.
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("function"))), apply_to = function)
#include "container/engine_client.cpp"
#include "container/engine_transport.hpp"
#include "net/byte_stream.hpp"
#include "net/http1_client.cpp"
#include "runtime/deadline.cpp"

namespace quorv::runtime {

boost::asio::any_io_executor connection_executor(const boost::asio::any_io_executor&) {
    __builtin_trap();
}

}  // namespace quorv::runtime

namespace quorv::net {

boost::asio::awaitable<Result<ByteStreamPtr>> connect_unix_socket(std::string) {
    __builtin_trap();
    co_return make_error(Errc::io, "not in the fuzz build");
}

}  // namespace quorv::net

namespace quorv::container {

boost::asio::awaitable<Result<net::ByteStreamPtr>> EngineTransport::open_stream() {
    __builtin_trap();
    co_return make_error(Errc::io, "not in the fuzz build");
}

}  // namespace quorv::container
#pragma clang attribute pop
