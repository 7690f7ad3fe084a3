// The RESP wire form: a command written as an array of bulk strings, and a parser that takes the
// bytes read so far and gives each complete reply (RESP2, and the RESP3 kinds a server or proxy may
// send anyway).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/redis/reply.hpp"

namespace quorv::db::redis {

// "*<n>\r\n" then "$<len>\r\n<bytes>\r\n" for each argument, appended to `out`.
void append_command(std::string& out, const Command& command);
// The same for a command of two arguments (a name and a key), without a Command's vector.
void append_command(std::string& out, std::string_view name, std::string_view key);

// The most a reply may take: the bytes of a line or a bulk string, and the memory of an aggregate
// (each element counted with its record). A reply past it fails with kReplyTooLarge.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{16} << 20;
inline constexpr std::string_view kReplyTooLarge = "The server sent a reply larger than 16 MiB";

// Reads replies as their bytes arrive, keeping what it has parsed: an aggregate's elements are
// read once however its bytes are split, and only the element not yet complete waits in the
// buffer. Memory stays within a small multiple of the bytes sent, and under kMaxReplyBytes a reply.
class RespParser {
  public:
    // Appends bytes read from the server.
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete reply, nothing while it is still incomplete, or an Errc::database error for
    // bytes that are not RESP or a reply past the cap (the stream cannot be read further then).
    Result<std::optional<Reply>> next();
    // Bytes fed but not yet taken by a reply.
    std::size_t pending() const { return buffer_.size() - offset_; }

  private:
    // Drops the bytes already parsed when they are most of the buffer.
    void compact();

    // An aggregate being filled: its record and how many elements it still waits for.
    struct Open {
        Reply* node;
        std::int64_t left;
        // A RESP3 attribute: once its pairs are in, the value it belongs to follows.
        bool attribute;
    };

    std::string buffer_;
    std::size_t offset_ = 0;
    Reply root_;
    bool started_ = false;
    std::vector<Open> open_;
    std::size_t cost_ = 0;
};

}  // namespace quorv::db::redis
