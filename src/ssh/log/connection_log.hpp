// The connection log: what one SSH connection's own code and libssh report while it is opened
// and used, as OpenSSH-like lines ("debug1: ..."), chosen by the connection's LogLevel and
// LogVerbose. Lines are buffered while no terminal takes them (they are appended to a failed
// connect's error); once a terminal subscribes, they go to it as they come.
//
// Every text is passed through the connection's secret filter before it is kept or written to the
// application log, so a password, passphrase, prompt answer or key never appears in either.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/base/callbacks.hpp"
#include "ssh/log/redact.hpp"
#include "ssh/sshconf/log_level_names.hpp"

namespace quorv::ssh::log {

// OpenSSH's LogLevel values.
// The LogLevel option's verbosity (its names are read by sshconf::parse_log_level).
using OpenSshLogLevel = sshconf::LogVerbosity;

// One LogVerbose entry: patterns for the source file's base name, the function and the line.
struct LogVerboseEntry {
    std::string file = "*";
    std::string function = "*";
    std::string line = "*";
    bool operator==(const LogVerboseEntry&) const = default;
};

// Each value split at commas (empty pieces skipped), each piece at its first two colons;
// a missing or empty part is "*".
std::vector<LogVerboseEntry> parse_log_verbose(std::span<const std::string> values);

// OpenSSH's pattern match: "*" any run, "?" any one character.
bool match_pattern(std::string_view text, std::string_view pattern);

// Where a record comes from: our SSH code, libssh, or the server's login banner.
enum class RecordOrigin { quorv, library, banner };

struct LogRecord {
    RecordOrigin origin = RecordOrigin::quorv;
    LogLevel level = LogLevel::info;
    std::string_view text;
    std::string_view file{};      // source file, when known
    std::string_view function{};  // function or module, when known
    std::optional<unsigned> line{};
};

// Control characters (other than TAB) and U+007F..U+009F written as backslash and three octal
// digits per UTF-8 byte ("\033" for ESC).
std::string sanitize_log_line(std::string_view text);

// Where lines go once a terminal is attached: true when the line was delivered, false when the
// receiving side is gone (the line is then buffered again).
using LineSender = std::function<bool(std::string line)>;

class ConnectionLog {
  public:
    static constexpr std::size_t kMaxBufferedLines = 5000;

    ConnectionLog(std::uint64_t id, OpenSshLogLevel level, std::vector<LogVerboseEntry> verbose);
    ConnectionLog(const ConnectionLog&) = delete;
    ConnectionLog& operator=(const ConnectionLog&) = delete;

    std::uint64_t id() const noexcept { return id_; }
    OpenSshLogLevel level() const noexcept { return level_; }
    const std::vector<LogVerboseEntry>& verbose_entries() const noexcept { return verbose_; }
    bool attached() const;

    // Whether this log shows the record (by level, origin and LogVerbose).
    bool wants(const LogRecord& record) const;

    // Takes one record: filters secrets, writes it to the application log (which has its own
    // level filter), and, when this log wants it, formats and appends its line(s).
    void record(const LogRecord& record);

    // Appends one line as it is (secrets filtered, control characters escaped).
    void append_line(std::string_view text);

    // The buffered lines; the buffer is left empty.
    std::vector<std::string> take_lines();

    // Marks the log attached, makes `sender` the place for later lines (an earlier sender is
    // dropped) and returns the lines buffered so far.
    std::vector<std::string> attach_sink(LineSender sender);

    // Drops the sender; later lines are buffered again.
    void detach_sink();

    // A secret this connection uses; never shown in any line from now on.
    void add_secret(std::string_view secret) { secrets_.add(secret); }
    std::string redact(std::string_view text) const { return secrets_.apply(text); }

    // The libssh verbosity (SSH_LOG_NOLOG 0 .. SSH_LOG_PACKET 3) whose records this log can show.
    int library_verbosity() const noexcept;

  private:
    void append_sanitized(std::string line);

    const std::uint64_t id_;
    const OpenSshLogLevel level_;
    const std::vector<LogVerboseEntry> verbose_;
    SecretFilter secrets_;

    mutable std::mutex lines_mutex_;
    std::vector<std::string> lines_;

    mutable std::mutex sink_mutex_;
    LineSender sink_;
    bool attached_ = false;
};

// The open connection logs of the process, by id (ids start at 1). Held by the application state.
class ConnectionLogRegistry {
  public:
    // A new log: LogLevel text (INFO when absent or unknown) and the LogVerbose values.
    std::shared_ptr<ConnectionLog> open(std::optional<std::string_view> log_level,
                                        std::span<const std::string> log_verbose);
    // Removes the log from the table; holders keep theirs.
    void close(const ConnectionLog& log);
    std::shared_ptr<ConnectionLog> find(std::uint64_t id) const;
    std::size_t open_count() const;

    // The most any open log asks for: 5 with LogVerbose entries, else its level as QUIET 0,
    // FATAL 0, ERROR 1, INFO 2, VERBOSE 3, DEBUG1 4, DEBUG2 5, DEBUG3 5; 0 when none is open.
    int interest() const noexcept;

  private:
    void recompute_interest_locked();

    mutable std::mutex mutex_;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, std::shared_ptr<ConnectionLog>> logs_;
    int interest_ = 0;
};

// Closes its log in the registry when dropped (the end of the connection).
class ConnectionLogGuard {
  public:
    ConnectionLogGuard(ConnectionLogRegistry& registry, std::shared_ptr<ConnectionLog> log)
        : registry_(&registry), log_(std::move(log)) {}
    ConnectionLogGuard(ConnectionLogGuard&& other) noexcept
        : registry_(other.registry_), log_(std::move(other.log_)) {}
    ConnectionLogGuard& operator=(ConnectionLogGuard&&) = delete;
    ConnectionLogGuard(const ConnectionLogGuard&) = delete;
    ~ConnectionLogGuard() {
        if (log_) registry_->close(*log_);
    }
    const std::shared_ptr<ConnectionLog>& log() const noexcept { return log_; }

  private:
    ConnectionLogRegistry* registry_;
    std::shared_ptr<ConnectionLog> log_;
};

// Opens a log in the registry.
std::shared_ptr<ConnectionLog> open_connection_log(ConnectionLogRegistry& registry,
                                                   std::optional<std::string_view> log_level,
                                                   std::span<const std::string> log_verbose);

// A terminal attaches: the lines so far, in order; later lines go to `sender`.
std::vector<std::string> subscribe_connection_log(ConnectionLog& log, LineSender sender);

// The terminal session has ended: the log stops feeding it.
void end_connection_log_session(ConnectionLog& log);

// The sink a connection's code (RecordOrigin::quorv) or libssh callback (RecordOrigin::library)
// reports through. For library records a leading "function: " names the function for LogVerbose.
ConnectionLogSink make_connection_log_sink(std::shared_ptr<ConnectionLog> log,
                                           RecordOrigin origin = RecordOrigin::quorv);

// The server's login banner, one line per banner line (empty ones kept), when the level shows it.
void record_banner(ConnectionLog& log, std::string_view banner);

// A failed connect's error text followed by a blank line and the buffered lines (the buffer is
// emptied); the text unchanged when there are none.
std::string error_with_log_lines(std::string error_text, ConnectionLog& log);

// The connection-log level of a libssh record priority (1 warn, 2 debug, 3 and above trace).
LogLevel library_record_level(int priority) noexcept;

}  // namespace quorv::ssh::log
