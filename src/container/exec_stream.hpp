// A command started inside a container whose output is read as it comes (a followed file): the
// exec created and started exactly as container_exec does it, then its multiplexed output handed
// over piece by piece, with no cap and no time limit (the caller stops reading).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "container/engine_client.hpp"
#include "container/log_stream.hpp"
#include "core/result.hpp"
#include "net/byte_stream.hpp"

namespace quorv::container {

// The output of a started exec, piece by piece: each piece is the text of one frame (UTF-8, invalid
// bytes as U+FFFD, a character split between frames joined, no U+0001).
class ExecPieces {
  public:
    ExecPieces(net::ByteStreamPtr stream, std::string leftover);
    // The next text (never empty), nullopt at the end of the output, or the error of a broken stream
    // or frame.
    boost::asio::awaitable<Result<std::optional<std::string>>> next();

  private:
    net::ByteStreamPtr stream_;
    std::string buffer_;
    std::string leftover_;
    LogTextReader reader_;
    bool ended_ = false;
};

struct StartedExec {
    std::string id;
    ExecPieces pieces;
};

// POST /containers/{container}/exec with AttachStdout, AttachStderr and Cmd only, then POST
// /exec/{id}/start asking for the upgrade. A refusal fails with the engine's status sentence.
boost::asio::awaitable<Result<StartedExec>> start_container_exec(const EngineClient& client,
                                                                 std::string container,
                                                                 std::vector<std::string> command);

}  // namespace quorv::container
