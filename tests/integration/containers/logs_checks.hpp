// Container logs from a real engine, read piece by piece through the HTTP/1.1 client and decoded by
// the log reader: a busybox container printing on standard output and standard error, with and
// without a terminal, the tail, time stamps and time window of the query, a log followed until its
// container stops, and the log file scan run inside a container whose output the listing reader
// takes. Each engine's test program runs these checks against its own engine.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "container/log_stream.hpp"
#include "net/http1_client.hpp"
#include "runtime/runtime.hpp"

namespace quorv::containers_test {

// A script's first command: with a terminal its line feeds stay line feeds (`stty -onlcr`). A
// terminal's CR LF can reach the engine in two reads, and Podman 4.3 rebuilds a line it logged in two
// records out of order ("two\r" "x\001y\n" "\r\n" for "two\r\nx\001y\r\n", followed or not).
inline constexpr const char* kKeepLineFeeds = "[ -t 1 ] && stty -onlcr; ";

// What a log body gave: the texts in order, the framing chosen, and how the body ended.
struct ReadLog {
    std::vector<std::string> texts;
    container::LogFraming framing = container::LogFraming::framed;
    std::string error;
};

// A client for one engine's socket with blocking helpers.
class LogsEngine {
  public:
    explicit LogsEngine(const std::filesystem::path& socket_path);
    ~LogsEngine();
    LogsEngine(const LogsEngine&) = delete;
    LogsEngine& operator=(const LogsEngine&) = delete;

    // A request whose whole answer is read: status and body.
    std::pair<unsigned, std::string> call(std::string method, std::string target, std::string body = "");
    // Creates a busybox container running `script` (with `env`) without a network; its id.
    std::string create(const std::string& name, const std::string& script, bool tty,
                       const std::vector<std::string>& env = {});
    void start(const std::string& id);
    void wait(const std::string& id);
    // Whether the container's log (read to its present end, not followed) came to hold `text`
    // within 60 s.
    bool wait_for_output(const std::string& id, std::string_view text);
    // GET .../logs with the query of `view`, each body piece pushed into the reader as it comes;
    // `tty` is the container's terminal setting, for an answer without a Content-Type.
    ReadLog follow(const std::string& id, const records::LogView& view, bool tty);
    // Removes every container made by `create`.
    void remove_created();

  private:
    runtime::Runtime rt_{2, 2};
    std::unique_ptr<net::Http1Client> client_;
    std::vector<std::string> created_;
};

void check_framed_and_terminal_logs(LogsEngine& engine);
void check_tail_time_stamps_and_window(LogsEngine& engine);
void check_followed_log_ends_on_stop(LogsEngine& engine);
void check_log_file_scan(LogsEngine& engine);

}  // namespace quorv::containers_test
