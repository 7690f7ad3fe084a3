// A started exec's output read piece by piece from its upgraded connection (one end of a socket
// pair standing for the engine): the bytes read with the header come first, a frame split across
// reads and a character split across frames come out whole, the status marker goes, and a stream
// that ends inside a frame is an error.
#include "container/exec_stream.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runtime.hpp"

namespace quorv::container {
namespace {

namespace asio = boost::asio;

std::string exec_frame(std::uint8_t lane, const std::string& payload) {
    std::string out{static_cast<char>(lane), 0, 0, 0};
    const auto size = static_cast<std::uint32_t>(payload.size());
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    return out + payload;
}

struct PiecesRead {
    std::vector<std::string> pieces;
    std::string error;
};

// Writes `writes` one after another into the engine's end, closes it, and reads every piece.
PiecesRead read_pieces(runtime::Runtime& rt, std::string leftover, const std::vector<std::string>& writes) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    auto stream = net::adopt_stream_socket(rt.executor(), fds[0]);
    EXPECT_TRUE(stream.ok());
    for (const auto& bytes : writes)
        EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    ExecPieces pieces(std::move(*stream), std::move(leftover));
    return rt.block_on([&]() -> asio::awaitable<PiecesRead> {
        PiecesRead out;
        for (;;) {
            auto piece = co_await pieces.next();
            if (!piece.ok()) {
                out.error = piece.error().message;
                co_return out;
            }
            if (!*piece) co_return out;
            out.pieces.push_back(std::move(**piece));
        }
    }());
}

TEST(ExecPieces, FramesComeOutAsTextInOrder) {
    runtime::Runtime rt{1, 1};
    const std::string euro = "\xE2\x82\xAC";
    const std::string second = exec_frame(2, "err\n");
    const PiecesRead read =
        read_pieces(rt, exec_frame(1, "first\n"),
                    {second.substr(0, 3), second.substr(3), exec_frame(1, "a" + euro.substr(0, 1)),
                     exec_frame(1, euro.substr(1) + "b\x01"
                                                    "c\n")});
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.pieces, (std::vector<std::string>{"first\n", "err\n", "a", euro + "bc\n"}));
}

TEST(ExecPieces, AStreamEndingInsideAFrameIsAnError) {
    runtime::Runtime rt{1, 1};
    const PiecesRead read =
        read_pieces(rt, "", {exec_frame(1, "whole\n"), exec_frame(1, "cut short").substr(0, 12)});
    EXPECT_EQ(read.pieces, (std::vector<std::string>{"whole\n"}));
    EXPECT_FALSE(read.error.empty());
}

}  // namespace
}  // namespace quorv::container
