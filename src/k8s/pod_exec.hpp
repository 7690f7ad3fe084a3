// Commands run in a pod's container through the API server's exec endpoint, over a WebSocket that
// offers "v5.channel.k8s.io, v4.channel.k8s.io" and takes only one of the two back. The command is
// an argument vector, one "command" query pair per word, no shell; standard input and a terminal
// are not asked for. `PodExec` hands the output over as it comes (for following); `run_in_pod`
// collects it (each stream up to 2,000,000 bytes) with the final Status, within a time limit.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "k8s/api_client.hpp"
#include "k8s/exec_channels.hpp"
#include "net/byte_stream.hpp"

namespace quorv::k8s {

inline constexpr std::size_t kExecCollectLimit = 2'000'000;
inline constexpr std::string_view kExecProtocols = "v5.channel.k8s.io, v4.channel.k8s.io";
// A command's connection that ended before its Status came: its output is not known to be whole.
inline constexpr std::string_view kExecCutOff =
    "The connection to the API server ended before the command did; its output may be incomplete.";

struct ExecOutput {
    std::string stdout_text;  // UTF-8, invalid sequences as U+FFFD
    std::string stderr_text;
    // The final Status's message when it says "Failure" (empty when it has none).
    std::optional<std::string> failure;
};

struct ExecTarget {
    std::string ns;
    std::string pod;
    std::optional<std::string> container;
    std::vector<std::string> command;
};

// The exec request's target: /api/v1/namespaces/{ns}/pods/{pod}/exec?stdout=true&stderr=true
// [&container=…]&command=…&command=…
Result<std::string> exec_request_target(const ExecTarget& target);

class PodExec {
  public:
    // The upgraded connection. Failure: the client's (kind network), the server's refusal
    // ("{message} ({code})"), or an answer that is not the WebSocket asked for.
    static boost::asio::awaitable<Result<std::unique_ptr<PodExec>>> open(const ApiClient& client,
                                                                         ExecTarget target);

    PodExec(net::ByteStreamPtr stream, std::string leftover, std::string protocol);
    ~PodExec();
    PodExec(const PodExec&) = delete;
    PodExec& operator=(const PodExec&) = delete;

    // The next output piece or the Status; nothing once the server closed the WebSocket or the
    // connection. Pings are answered on the way.
    // A read error or a broken frame is a failure.
    boost::asio::awaitable<Result<std::optional<ExecEvent>>> next();
    const std::string& protocol() const { return protocol_; }
    // Whether the command's Status came (a command that ran to its end sends one before closing).
    bool saw_status() const { return saw_status_; }

  private:
    net::ByteStreamPtr stream_;
    ExecChannels channels_;
    std::string protocol_;
    bool ended_ = false;
    bool saw_status_ = false;
};

// The command run to its end. Failure: as PodExec::open, a read error or broken frame on the way,
// or the connection ending before the Status (kExecCutOff).
boost::asio::awaitable<Result<ExecOutput>> pod_exec(const ApiClient& client, ExecTarget target);
// pod_exec within `limit`; past it the exec is dropped with "No answer within {seconds} seconds".
boost::asio::awaitable<Result<ExecOutput>> run_in_pod(const ApiClient& client, ExecTarget target,
                                                      std::chrono::seconds limit);

}  // namespace quorv::k8s
