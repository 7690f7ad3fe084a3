// Commands run inside a container through the engine's exec facility: the exec is created with
// the command's words (no shell implied, no terminal, no input), started attached, and its
// multiplexed output read as text pieces. `run_in_container` collects the whole output under a time
// limit and reads the exit code; `start_container_exec` hands the pieces over as they come (a
// followed file).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "container/engine_client.hpp"
#include "container/log_stream.hpp"
#include "core/result.hpp"
#include "net/byte_stream.hpp"

namespace quorv::container {

// Output collected past this many bytes stops the reading (the last piece is kept whole).
inline constexpr std::size_t kExecOutputCap = 2'000'000;

struct ExecOutput {
    std::optional<std::int64_t> exit_code;  // absent when the engine reports none
    std::string output;                     // standard output and error in arrival order, as UTF-8
};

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

// The exec started, its output collected up to the cap, then its exit code (GET /exec/{id}/json;
// a failed inspection, a missing code or a command still running leaves it absent).
boost::asio::awaitable<Result<ExecOutput>> container_exec(const EngineClient& client, std::string container,
                                                          std::vector<std::string> command);

// container_exec within `limit` (whole seconds); past it the exec is abandoned (nothing stops the
// command inside the container) and the call fails with "No answer within {limit} seconds".
boost::asio::awaitable<Result<ExecOutput>> run_in_container(const EngineClient& client, std::string container,
                                                            std::vector<std::string> command,
                                                            std::chrono::seconds limit);

// "No answer within {seconds} seconds".
std::string no_answer_text(std::chrono::seconds limit);

}  // namespace quorv::container
