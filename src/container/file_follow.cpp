#include "container/file_follow.hpp"

#include <algorithm>
#include <cctype>
#include <span>
#include <utility>
#include <variant>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "container/archive_read.hpp"
#include "container/log_files.hpp"
#include "container/log_stream.hpp"
#include "report/report.hpp"

namespace quorv::container {

namespace asio = boost::asio;

namespace {

// How often, and how far apart, a container is inspected after its followed output ended.
constexpr int kStopLooks = 5;
constexpr std::chrono::milliseconds kStopLookPause{200};

enum class ReadOnceReason : std::uint8_t { not_running, no_tail };

void remove_markers(std::string& text) {
    std::erase(text, kStatusMarker.front());
}

std::string crlf(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

bool names_missing_file(std::string_view error) {
    std::string lower(error);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return error.find("404") != std::string_view::npos || lower.find("no such") != std::string::npos ||
           error.find("Could not find") != std::string_view::npos;
}

std::string no_such_file(std::string_view path) {
    return std::string(path) + ": no such file in the container";
}

// The mode the probe's result leads to: nullopt for follow mode, else why the files are read once;
// an error ends the follow with its text.
Result<std::optional<ReadOnceReason>> probe_verdict(const Result<ExecOutput>& probe) {
    const std::string& text = probe.ok() ? probe->output : probe.error().message;
    switch (classify_exec_error(text)) {
        case ExecFailure::not_running:
            return std::optional<ReadOnceReason>(ReadOnceReason::not_running);
        case ExecFailure::missing_executable:
            return std::optional<ReadOnceReason>(ReadOnceReason::no_tail);
        case ExecFailure::other:
            break;
    }
    if (!probe.ok()) return probe.error();
    if (probe->exit_code == 126 || probe->exit_code == 127)
        return std::optional<ReadOnceReason>(ReadOnceReason::no_tail);
    return std::optional<ReadOnceReason>{};
}

asio::awaitable<void> send_status(FollowSink& sink, std::string_view text) {
    std::string line = log_status_line(text);
    co_await sink.send(std::move(line));
}

asio::awaitable<void> follow_live(ContainerFiles& files, const FileFollowInput& input, FollowSink& sink) {
    std::vector<std::string> command = tail_command(input.lines, input.paths);
    auto started = co_await files.start(std::move(command));
    if (!started.ok()) {
        co_await send_status(sink, started.error().message);
        co_return;
    }
    std::unique_ptr<ContainerFiles::Pieces> pieces = std::move(*started);
    for (;;) {
        auto piece = co_await pieces->next();
        if (!piece.ok()) {
            co_await send_status(sink, piece.error().message);
            co_return;
        }
        if (!*piece) break;
        std::string text = std::move(**piece);
        const bool sent = co_await sink.send(std::move(text));
        if (!sent) co_return;
    }
    pieces.reset();
    // The engine may close the exec's output (its processes were killed) a moment before it counts
    // the container as stopped, so a container still running is looked at a few more times.
    for (int look = 1;; ++look) {
        const Result<bool> running = co_await files.running();
        if (!running.ok() || !*running) break;
        if (look == kStopLooks) co_return;
        asio::steady_timer pause(co_await asio::this_coro::executor, kStopLookPause);
        co_await pause.async_wait(asio::use_awaitable);
    }
    co_await send_status(sink, kFollowStoppedText);
}

asio::awaitable<void> read_once(ContainerFiles& files, const FileFollowInput& input, ReadOnceReason reason,
                                FollowSink& sink) {
    const bool with_headers = input.paths.size() >= 2;
    for (const std::string& path : input.paths) {
        ReadFile file = co_await read_container_file(files, path);
        std::string message = read_once_message(path, with_headers, file, input.lines);
        const bool sent = co_await sink.send(std::move(message));
        if (!sent) co_return;
    }
    const std::string_view text =
        reason == ReadOnceReason::not_running ? kReadOnceNotRunningText : kReadOnceNoTailText;
    co_await send_status(sink, text);
}

}  // namespace

std::uint32_t follow_line_count(std::optional<std::uint32_t> lines) {
    if (!lines) return kDefaultLogTail;
    return std::min(*lines, kMaxFollowLines);
}

Result<FileFollowInput> follow_input(const std::vector<std::string>& paths,
                                     std::optional<std::uint32_t> lines) {
    QUORV_TRY(auto checked, check_file_paths(paths));
    return FileFollowInput{std::move(checked), follow_line_count(lines)};
}

asio::awaitable<ReadFile> read_container_file(ContainerFiles& files, std::string path) {
    for (int requests = 0;; ++requests) {
        if (requests == kArchiveRequestsPerFile)
            co_return ReadFile{std::nullopt, path + ": too many symlinks"};
        std::string asked = path;
        auto archive = co_await files.archive(std::move(asked));
        if (!archive.ok()) {
            const std::string& error = archive.error().message;
            co_return ReadFile{std::nullopt, names_missing_file(error) ? no_such_file(path) : error};
        }
        auto entry = read_archive_file(*archive);
        if (!entry.ok()) co_return ReadFile{std::nullopt, entry.error().message};
        if (auto* file = std::get_if<ArchiveFile>(&*entry)) co_return ReadFile{std::move(file->content), {}};
        if (auto* link = std::get_if<ArchiveLink>(&*entry)) {
            path = resolve_link_target(path, link->target);
            continue;
        }
        co_return ReadFile{std::nullopt, no_such_file(path)};
    }
}

std::string read_once_message(std::string_view path, bool with_header, const ReadFile& file,
                              std::uint32_t lines) {
    std::string message;
    if (with_header) {
        message += "==> ";
        message += path;
        message += " <==\n";
    }
    if (file.content) {
        const std::string& content = *file.content;
        std::string last = report::last_lines(
            std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()), lines);
        remove_markers(last);
        if (!last.empty()) {
            message += last;
            message += '\n';
        }
        if (content.size() >= kArchiveFileLimit) {
            message += kStatusMarker;
            message += kFileCutNote;
            message += '\n';
        }
    } else {
        message += kStatusMarker;
        message += file.error;
        message += '\n';
    }
    return crlf(message);
}

asio::awaitable<void> follow_container_file(ContainerFiles& files, FileFollowInput input, FollowSink& sink) {
    std::vector<std::string> probe_command{"tail", "-n", "0", "--"};
    probe_command.insert(probe_command.end(), input.paths.begin(), input.paths.end());
    const Result<ExecOutput> probe = co_await files.run(std::move(probe_command), kFollowProbeLimit);
    const auto verdict = probe_verdict(probe);
    if (!verdict.ok()) {
        co_await send_status(sink, verdict.error().message);
        co_return;
    }
    if (!*verdict) {
        co_await follow_live(files, input, sink);
        co_return;
    }
    co_await read_once(files, input, **verdict, sink);
}

}  // namespace quorv::container
