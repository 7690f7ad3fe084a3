#include "k8s/pod_files.hpp"

#include <utility>

#include "container/log_files.hpp"
#include "k8s/pod_log.hpp"
#include "runtime/deadline.hpp"
#include "text/line_endings.hpp"
#include "text/utf8.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kFollowChunk = 16384;

// What a failed run says: its failure text first, its standard error when that says nothing.
container::ExecFailure exec_outcome(const ExecOutput& output) {
    if (output.failure) {
        const container::ExecFailure outcome = container::classify_exec_error(*output.failure);
        if (outcome != container::ExecFailure::other) return outcome;
    }
    return container::classify_exec_error(output.stderr_text);
}

std::string without_marker(std::string text) {
    if (text.find('\x01') != std::string::npos) std::erase(text, '\x01');
    return text;
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

// The follow's output, passed on read by read. What cut it short (a read error, or the connection
// ending before tail's Status); none when tail ended or the page went.
asio::awaitable<std::optional<std::string>> follow(PodExec& exec, PodFileSink& sink) {
    for (;;) {
        co_await sink.wait_open();
        Result<std::optional<ExecEvent>> event = co_await exec.next();
        if (!event) co_return event.message();
        if (!*event) {
            if (exec.saw_status()) co_return std::nullopt;
            co_return std::string(kExecCutOff);
        }
        if ((*event)->kind != ExecEvent::Kind::output) continue;
        const std::string& bytes = (*event)->data;
        for (std::size_t at = 0; at < bytes.size(); at += kFollowChunk) {
            const std::string text =
                without_marker(text::decode_utf8_lossy(std::string_view(bytes).substr(at, kFollowChunk)));
            if (!text.empty() && !sink.send(text)) co_return std::nullopt;
        }
    }
}

enum class ShowEnd { done, neither, gone };

asio::awaitable<ShowEnd> show_once(const ApiClient& client, const PodFileInput& input, PodFileSink& sink) {
    for (const std::string& path : input.paths) {
        ExecTarget cat{input.ns, input.pod, input.container, {"cat", "--", path}};
        Result<ExecOutput> run = co_await run_in_pod(client, std::move(cat), std::chrono::seconds(60));
        std::string message;
        if (input.paths.size() >= 2) message = "==> " + path + " <==\n";
        if (!run) {
            message += "\x01" + run.message() + "\n";
        } else if (exec_outcome(*run) == container::ExecFailure::missing_executable) {
            co_return ShowEnd::neither;
        } else if (const std::string complaint = trimmed(run->stderr_text);
                   !complaint.empty() && run->stdout_text.empty()) {
            message += "\x01" + complaint + "\n";
        } else {
            message += without_marker(last_lines(run->stdout_text, input.lines));
        }
        co_await sink.wait_open();
        if (!sink.send(text::to_crlf(message))) co_return ShowEnd::gone;
    }
    co_return ShowEnd::done;
}

}  // namespace

asio::awaitable<Result<std::vector<records::LogFileEntry>>> pod_log_files(
    const ApiClient& client, std::string ns, std::string pod, std::optional<std::string> container) {
    ExecTarget scan{std::move(ns),
                    std::move(pod),
                    std::move(container),
                    {"sh", "-c", std::string(container::kLogFileScanScript)}};
    QUORV_CO_TRY(ExecOutput output, co_await run_in_pod(client, std::move(scan), std::chrono::seconds(30)));
    if (exec_outcome(output) == container::ExecFailure::missing_executable)
        co_return make_error(Errc::unavailable, std::string(kNoShell));
    co_return container::parse_log_file_listing(output.stdout_text);
}

asio::awaitable<void> follow_pod_files(std::shared_ptr<const ApiClient> client, PodFileInput input,
                                       PodFileSink& sink) {
    std::vector<std::string> probe_command = {"tail", "-n", "0", "--"};
    probe_command.insert(probe_command.end(), input.paths.begin(), input.paths.end());
    ExecTarget probe{input.ns, input.pod, input.container, std::move(probe_command)};
    Result<ExecOutput> probed = co_await run_in_pod(*client, std::move(probe), std::chrono::seconds(15));
    if (!probed) {
        (void)sink.send(error_notice(probed.message()));
        co_return;
    }
    if (exec_outcome(*probed) == container::ExecFailure::missing_executable) {
        const ShowEnd end = co_await show_once(*client, input, sink);
        if (end == ShowEnd::done) (void)sink.send(error_notice(kNoTail));
        if (end == ShowEnd::neither) (void)sink.send(error_notice(kNeitherTailNorCat));
        co_return;
    }
    ExecTarget tail{input.ns, input.pod, input.container, container::tail_command(input.lines, input.paths)};
    Result<std::unique_ptr<PodExec>> opened = co_await PodExec::open(*client, std::move(tail));
    if (!opened) {
        (void)sink.send(error_notice(opened.message()));
        co_return;
    }
    std::optional<std::string> cut = co_await follow(**opened, sink);
    (void)sink.send(error_notice(cut ? *cut : std::string(kTailEnded)));
}

}  // namespace quorv::k8s
