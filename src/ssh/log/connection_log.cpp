/*
 * Filters the log records of one SSH connection, strips secrets from them and turns them into
 * display lines. A record enters through a sink, is tested against the log's level and patterns,
 * is redacted and escaped, and then goes to the attached sender or, failing that, to a bounded
 * buffer. The sender and the buffer have separate mutexes, and where both are held the buffer's is
 * taken first. A registry shares ownership of the open logs and caches the highest detail that
 * they ask for.
 */
#include "ssh/log/connection_log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "logging/log.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::log {
namespace {

// Application-log targets of the records a connection log takes.
constexpr std::string_view kClientTarget = "quorv_lib::ssh::client";
constexpr std::string_view kLibraryTarget = "libssh";
constexpr std::string_view kBannerTarget = "quorv::ssh_banner";

// The lowest numeric OpenSshLogLevel that shows a record of this level. The two scales are offset:
// a warning needs 3 (INFO), and an info record needs 4 (VERBOSE), so it stays hidden at the
// default INFO. library_verbosity() relies on the same steps and must change with them.
int threshold(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return 2;
        case LogLevel::warn:
            return 3;
        case LogLevel::info:
            return 4;
        case LogLevel::debug:
            return 5;
        case LogLevel::trace:
            return 6;
    }
    return 6;
}

logging::Level process_level(LogLevel level) {
    switch (level) {
        case LogLevel::error:
            return logging::Level::Error;
        case LogLevel::warn:
            return logging::Level::Warn;
        case LogLevel::info:
            return logging::Level::Info;
        case LogLevel::debug:
            return logging::Level::Debug;
        case LogLevel::trace:
            return logging::Level::Trace;
    }
    return logging::Level::Trace;
}

// Both separators count, so "src\ssh/a.cpp" gives "a.cpp"; a path without one is returned whole.
std::string_view base_name(std::string_view path) {
    auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// libssh prefixes its messages with the function that made them ("ssh_connect: ...").
std::string_view library_function(std::string_view text) {
    auto colon = text.find(": ");
    if (colon == std::string_view::npos || colon == 0) return {};
    auto name = text.substr(0, colon);
    // A colon in ordinary prose must not yield a function name: "ssh_connect: failed" gives
    // "ssh_connect", but "no route: retry" gives nothing because of the space.
    bool ident = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
    return ident ? name : std::string_view{};
}

// Empty lines inside the text are kept, but a final newline adds no extra piece: "a\n\nb\n" gives
// "a", "" and "b". Empty text gives no pieces at all.
std::vector<std::string> split_banner(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string_view::npos) {
            if (start < text.size()) pieces.emplace_back(text.substr(start));
            break;
        }
        pieces.emplace_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    // Banners may end their lines with CR LF; a CR left here would later be shown as "\015".
    for (auto& p : pieces) {
        while (!p.empty() && (p.back() == '\r' || p.back() == '\n')) p.pop_back();
    }
    return pieces;
}

}  // namespace

std::vector<LogVerboseEntry> parse_log_verbose(std::span<const std::string> values) {
    std::vector<LogVerboseEntry> out;
    for (const auto& value : values) {
        std::string_view rest = value;
        while (true) {
            auto comma = rest.find(',');
            // Without a comma the length is npos, so substr takes everything left; the same holds
            // for the colon cuts below.
            auto piece = rest.substr(0, comma);
            if (!piece.empty()) {
                LogVerboseEntry entry;
                auto c1 = piece.find(':');
                std::string_view file = piece.substr(0, c1), function, line;
                if (c1 != std::string_view::npos) {
                    auto after = piece.substr(c1 + 1);
                    auto c2 = after.find(':');
                    function = after.substr(0, c2);
                    if (c2 != std::string_view::npos) line = after.substr(c2 + 1);
                }
                // Empty parts leave the entry's "*" default in place: "a.c::7" means file "a.c",
                // any function, line "7". Colons after the second stay in the line part.
                if (!file.empty()) entry.file = std::string(file);
                if (!function.empty()) entry.function = std::string(function);
                if (!line.empty()) entry.line = std::string(line);
                out.push_back(std::move(entry));
            }
            if (comma == std::string_view::npos) break;
            rest = rest.substr(comma + 1);
        }
    }
    return out;
}

// Matches in one pass without recursion, remembering just the latest star. On a mismatch that star
// takes one more character and matching resumes after it. For "abcb" against "*b", the star first
// takes "a", the "b" matches too early, and the star then grows to "abc" so that the last "b"
// fits.
bool match_pattern(std::string_view text, std::string_view pattern) {
    std::size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++t, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

std::string sanitize_log_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        auto cp = text::code_point_at(text, i);
        // A newline is escaped as well, so one call always yields one line. Characters above
        // U+007F are escaped byte by byte: U+0085 becomes "\302\205".
        bool control = (cp.value < 0x20 && cp.value != '\t') || (cp.value >= 0x7F && cp.value <= 0x9F);
        // An invalid byte is kept as it is written: escaped, so the line stays valid text.
        bool invalid = cp.value == 0xFFFD && cp.length == 1;
        // The length tells a bad byte from a real U+FFFD in the text, which takes three bytes and
        // is copied unchanged.
        if (control || invalid) {
            for (std::size_t k = 0; k < cp.length; ++k) {
                out += fmt::format("\\{:03o}", static_cast<unsigned char>(text[i + k]));
            }
        } else {
            out.append(text.substr(i, cp.length));
        }
        i += cp.length;
    }
    return out;
}

ConnectionLog::ConnectionLog(std::uint64_t id, OpenSshLogLevel level, std::vector<LogVerboseEntry> verbose)
    : id_(id), level_(level), verbose_(std::move(verbose)) {}

bool ConnectionLog::attached() const {
    std::lock_guard lock(sink_mutex_);
    return attached_;
}

bool ConnectionLog::wants(const LogRecord& r) const {
    const int level = static_cast<int>(level_);
    // A banner is decided by the log's level alone, from INFO up; its own record level and the
    // LogVerbose patterns play no part.
    if (r.origin == RecordOrigin::banner) return level > static_cast<int>(OpenSshLogLevel::error);
    const int needed = threshold(r.level);
    if (r.origin == RecordOrigin::library && (r.level == LogLevel::debug || r.level == LogLevel::trace)) {
        // Once a terminal has attached, libssh debug and trace records no longer pass by level and
        // need a matching LogVerbose entry. This stays so after detach_sink(), which does not
        // clear the attached mark.
        if (!attached() && level >= needed) return true;
    } else if (level >= needed) {
        return true;
    }
    // An unknown line number becomes empty text, which "*" matches and a pattern such as "120"
    // does not.
    std::string line_text = r.line ? std::to_string(*r.line) : std::string();
    std::string_view file = base_name(r.file);
    for (const auto& e : verbose_) {
        std::string_view fn = e.function;
        // Lets an entry be written as "connect()" and still match the function name "connect".
        if (fn.size() >= 2 && fn.substr(fn.size() - 2) == "()") fn.remove_suffix(2);
        bool function_ok = e.function == "*" || match_pattern(r.function, fn);
        if (match_pattern(file, e.file) && function_ok && match_pattern(line_text, e.line)) return true;
    }
    return false;
}

void ConnectionLog::record(const LogRecord& r) {
    const std::string_view target = r.origin == RecordOrigin::quorv     ? kClientTarget
                                    : r.origin == RecordOrigin::library ? kLibraryTarget
                                                                        : kBannerTarget;
    const bool to_process_log = logging::enabled(process_level(r.level), target);
    const bool shown = wants(r);
    if (!to_process_log && !shown) return;  // libssh's chatter costs nothing when nobody reads it
    // Redaction comes before both outputs and before the banner is split, so the filter sees the
    // text whole and neither output gets the raw form.
    std::string text = secrets_.apply(r.text);
    if (to_process_log) {
        logging::EventBuilder(process_level(r.level), target, text).field("connlog", id_).emit();
    }
    if (!shown) return;
    if (r.origin == RecordOrigin::banner) {
        for (auto& piece : split_banner(text)) append_sanitized(sanitize_log_line(piece));
        return;
    }
    // Errors, warnings and info records carry no prefix.
    std::string_view prefix = r.level == LogLevel::debug   ? "debug1: "
                              : r.level == LogLevel::trace ? "debug2: "
                                                           : "";
    append_sanitized(sanitize_log_line(fmt::format("{}{}", prefix, text)));
}

void ConnectionLog::append_line(std::string_view text) {
    append_sanitized(sanitize_log_line(secrets_.apply(text)));
}

void ConnectionLog::append_sanitized(std::string line) {
    {
        std::lock_guard lock(sink_mutex_);
        // The sender gets a copy, so the line is still intact for the buffer if delivery fails. It
        // runs with sink_mutex_ held and must not call back into code that takes that mutex, such
        // as attached() or detach_sink(), or it would deadlock.
        if (sink_ && sink_(line)) return;
    }
    // sink_mutex_ is already released here. Holding it would reverse the lock order of
    // attach_sink() and could deadlock.
    std::lock_guard lock(lines_mutex_);
    // When the buffer is full, new lines are dropped and the earliest 5000 stay.
    if (lines_.size() < kMaxBufferedLines) lines_.push_back(std::move(line));
}

std::vector<std::string> ConnectionLog::take_lines() {
    std::lock_guard lock(lines_mutex_);
    return std::exchange(lines_, {});
}

std::vector<std::string> ConnectionLog::attach_sink(LineSender sender) {
    // Held to the end, so nothing can enter the buffer between installing the sender and taking
    // the earlier lines.
    std::lock_guard lines_lock(lines_mutex_);
    {
        std::lock_guard sink_lock(sink_mutex_);
        attached_ = true;
        sink_ = std::move(sender);
    }
    return std::exchange(lines_, {});
}

void ConnectionLog::detach_sink() {
    // Declared before the lock so that it is destroyed after the unlock; whatever the sender
    // captured is then released without sink_mutex_ held.
    LineSender dropped;
    std::lock_guard lock(sink_mutex_);
    dropped = std::exchange(sink_, {});
}

int ConnectionLog::library_verbosity() const noexcept {
    // A LogVerbose pattern can match a record of any level, so libssh must then report everything
    // whatever the LogLevel is.
    if (!verbose_.empty() || level_ >= OpenSshLogLevel::debug2) return 3;
    if (level_ == OpenSshLogLevel::debug1) return 2;
    if (level_ >= OpenSshLogLevel::info) return 1;  // warnings are shown from INFO up
    return 0;
}

std::shared_ptr<ConnectionLog> ConnectionLogRegistry::open(std::optional<std::string_view> log_level,
                                                           std::span<const std::string> log_verbose) {
    OpenSshLogLevel level = OpenSshLogLevel::info;
    if (log_level) level = sshconf::log_verbosity_or_info(*log_level);
    auto verbose = parse_log_verbose(log_verbose);
    // Covers taking the id, adding the log and updating the cached interest as one step; the
    // option text is parsed before it.
    std::lock_guard lock(mutex_);
    auto log = std::make_shared<ConnectionLog>(next_id_++, level, std::move(verbose));
    logs_.emplace(log->id(), log);
    recompute_interest_locked();
    return log;
}

void ConnectionLogRegistry::close(const ConnectionLog& log) {
    // Outlives the lock below, so if this is the last reference the log is destroyed after the
    // mutex is released. Closing a log that is no longer in the table changes nothing.
    std::shared_ptr<ConnectionLog> dropped;
    std::lock_guard lock(mutex_);
    if (auto it = logs_.find(log.id()); it != logs_.end()) {
        dropped = std::move(it->second);
        logs_.erase(it);
    }
    recompute_interest_locked();
}

std::shared_ptr<ConnectionLog> ConnectionLogRegistry::find(std::uint64_t id) const {
    std::lock_guard lock(mutex_);
    auto it = logs_.find(id);
    return it == logs_.end() ? nullptr : it->second;
}

std::size_t ConnectionLogRegistry::open_count() const {
    std::lock_guard lock(mutex_);
    return logs_.size();
}

int ConnectionLogRegistry::interest() const noexcept {
    std::lock_guard lock(mutex_);
    return interest_;
}

void ConnectionLogRegistry::recompute_interest_locked() {
    // Indexed by the numeric log level, so its order must follow that enum. With one log at ERROR
    // and one at DEBUG1 the result is max(1, 4) = 4.
    static constexpr int kByLevel[] = {0, 0, 1, 2, 3, 4, 5, 5};
    int most = 0;
    for (const auto& [id, log] : logs_) {
        int want = log->verbose_entries().empty() ? kByLevel[static_cast<int>(log->level())] : 5;
        most = std::max(most, want);
    }
    // Stays valid until the next open or close, because a log's level and patterns are const.
    interest_ = most;
}

std::shared_ptr<ConnectionLog> open_connection_log(ConnectionLogRegistry& registry,
                                                   std::optional<std::string_view> log_level,
                                                   std::span<const std::string> log_verbose) {
    return registry.open(log_level, log_verbose);
}

std::vector<std::string> subscribe_connection_log(ConnectionLog& log, LineSender sender) {
    return log.attach_sink(std::move(sender));
}

void end_connection_log_session(ConnectionLog& log) {
    log.detach_sink();
}

ConnectionLogSink make_connection_log_sink(std::shared_ptr<ConnectionLog> log, RecordOrigin origin) {
    // The sink shares ownership, so the log lives on after the registry closes it for as long as
    // the sink exists.
    return [log = std::move(log), origin](LogLevel level, std::string_view line) {
        LogRecord r{origin, level, line};
        // A view into the line, valid only during this call; the prefix also stays in the text
        // that is shown.
        if (origin == RecordOrigin::library) r.function = library_function(line);
        log->record(r);
    };
}

void record_banner(ConnectionLog& log, std::string_view banner) {
    log.record(LogRecord{RecordOrigin::banner, LogLevel::info, banner});
}

std::string error_with_log_lines(std::string error_text, ConnectionLog& log) {
    // Taking the lines empties the buffer, so a second call adds only what was logged since.
    // "failed" with lines "a" and "b" gives "failed\n\na\nb".
    auto lines = log.take_lines();
    if (lines.empty()) return error_text;
    error_text += "\n\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) error_text += '\n';
        error_text += lines[i];
    }
    return error_text;
}

LogLevel library_record_level(int priority) noexcept {
    // Priorities of 0 and below also count as warnings; no libssh record is ever classed as an
    // error or info.
    if (priority <= 1) return LogLevel::warn;
    if (priority == 2) return LogLevel::debug;
    return LogLevel::trace;
}

}  // namespace quorv::ssh::log
