// A command started inside a container: the exec created and started attached (container_exec
// collects its output from here), and the multiplexed output of one whose output is read as it
// comes (a followed file), handed over piece by piece with no cap and no time limit (the caller
// stops reading).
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

// An exec created and started attached: its id and the connection it took over, whose `leftover`
// bytes (read with the answer's header) come before anything read from `stream`.
struct StartedExec {
    std::string id;
    net::ByteStreamPtr stream;
    std::string leftover;
};

// The whole answer of a request sent under the engine's version (up to kEngineAnswerLimit), or the
// engine's status sentence for an error status.
boost::asio::awaitable<Result<std::string>> exec_request(const EngineClient& client, std::string method,
                                                         std::string target, std::string body = {});

// POST /containers/{container}/exec with AttachStdout, AttachStderr and Cmd only, then POST
// /exec/{id}/start with "{}" asking for the upgrade (attached, without a terminal). A refusal fails
// with the engine's status sentence; an answer that is not the exec's id with "The engine's answer
// could not be read: `Id` is not a string".
boost::asio::awaitable<Result<StartedExec>> start_container_exec(const EngineClient& client,
                                                                 std::string container,
                                                                 std::vector<std::string> command);

}  // namespace quorv::container
