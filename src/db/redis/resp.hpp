// The RESP wire form: a command written as an array of bulk strings, and a parser that takes the
// bytes read so far and gives each complete reply (RESP2, and the RESP3 kinds a server or proxy may
// send anyway).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/redis/reply.hpp"

namespace quorv::db::redis {

// "*<n>\r\n" then "$<len>\r\n<bytes>\r\n" for each argument, appended to `out`.
void append_command(std::string& out, const Command& command);

class RespParser {
  public:
    // Appends bytes read from the server.
    void feed(std::string_view bytes) { buffer_.append(bytes); }
    // The next complete reply, nothing while it is still incomplete, or an Errc::database error for
    // bytes that are not RESP (the stream cannot be read further then).
    Result<std::optional<Reply>> next();
    // Bytes fed but not yet taken by a reply.
    std::size_t pending() const { return buffer_.size() - offset_; }

  private:
    std::string buffer_;
    std::size_t offset_ = 0;
};

}  // namespace quorv::db::redis
