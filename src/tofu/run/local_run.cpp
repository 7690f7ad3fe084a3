/*
 * Runs the tool as a child process and reports its progress on the event sink. run_tofu resolves
 * the executable, installs a missing pinned version and resolves again, then starts the child,
 * relays its output and waits for the exit. A failure on the way leaves through ended, which sends
 * the done line and returns the same sentence as the error, so a caller need not report it to the
 * page again.
 */
#include "tofu/run/local_run.hpp"

#include <boost/asio/this_coro.hpp>

#include <variant>

#include "process/child.hpp"
#include "process/environment.hpp"
#include "process/relay.hpp"
#include "tofu/cli/one_shot.hpp"
#include "tofu/cli/resolve.hpp"
#include "tofu/run/command_args.hpp"
#include "tofu/run/events.hpp"

namespace quorv::tofu {

namespace asio = boost::asio;

void send_run_line(const records::EventSink& sink, const std::string& run_id, std::string stream,
                   std::string line, bool done, std::optional<std::int32_t> exit_code) {
    records::send_run_line(sink, events::kOutput, run_id, std::move(stream), std::move(line), done,
                           exit_code);
}

namespace {

// The 1 is a fixed code, not one the tool returned. The line is sent from a copy of the sentence,
// because the return moves it into the error.
Error ended(const records::EventSink& sink, const std::string& run_id, std::string sentence) {
    send_run_line(sink, run_id, "stderr", sentence, true, 1);
    return make_error(Errc::io, std::move(sentence));
}

}  // namespace

asio::awaitable<Result<int>> run_tofu(LocalTools tools, RunParams params, records::EventSink sink) {
    // Refers into params, which the coroutine holds by value, so the reference stays valid across
    // each co_await and inside the lambdas below.
    const std::string& id = params.run_id;
    TofuResolution resolved = co_await resolve_tofu_binary(tools.data_dir, *tools.env, params.folder);
    if (std::holds_alternative<resolution::NotFound>(resolved))
        co_return ended(sink, id, std::string(kNotInstalledLine));
    if (auto* missing = std::get_if<resolution::PinnedMissing>(&resolved)) {
        // missing points into resolved, which is assigned again after the installation; the copy
        // does not depend on it.
        const std::string version = missing->version;
        send_run_line(sink, id, "system", "This project pins OpenTofu " + version + ". Installing it…");
        auto report = [&sink, &id](std::string line) { send_run_line(sink, id, "system", std::move(line)); };
        Result<std::string> installed = co_await toolchain::install_tofu_version(
            *tools.feed, *tools.locks, tools.data_dir, version, report);
        if (!installed) co_return ended(sink, id, installed.message());
        // The earlier result still says PinnedMissing, so the executable is looked up anew. Ending
        // the run on anything but Found is what lets the std::get below succeed.
        resolved = co_await resolve_tofu_binary(tools.data_dir, *tools.env, params.folder);
        if (!std::holds_alternative<resolution::Found>(resolved))
            co_return ended(sink, id, "OpenTofu was installed but could not be resolved");
    }
    const ResolvedBinary& binary = std::get<resolution::Found>(resolved).binary;

    process::ChildSpec spec = tools.env->child(binary.path.string(), params.args);
    process::set_environment_value(spec.env, "TF_IN_AUTOMATION", "1");
    // Turns off the tool's prompts, which would otherwise wait for an answer during the run.
    process::set_environment_value(spec.env, "TF_INPUT", "0");
    for (const auto& [name, value] : params.env) process::set_environment_value(spec.env, name, value);
    spec.cwd = params.folder;
    spec.end_grace = kToolEndGrace;
    auto executor = co_await asio::this_coro::executor;
    auto child = process::Child::start(executor, spec);
    if (!child) co_return ended(sink, id, "Failed to spawn tofu: " + child.message());

    // Both relays to the end of their pipes and the exit, side by side: the done line comes last.
    auto relayed =
        process::relay_until_exit(*child, [&sink, &id](std::string_view stream, std::string_view line) {
            send_run_line(sink, id, std::string(stream), std::string(line));
        });
    const Result<int> code = co_await std::move(relayed);
    if (!code) co_return ended(sink, id, "Failed to wait for tofu: " + code.message());
    // A nonzero exit code is still a result and not an Error: a plan that exits with 2 sends "Plan
    // complete: changes pending." and returns 2.
    send_run_line(sink, id, "system", run_summary_text(params.args, *code), true, *code);
    co_return *code;
}

}  // namespace quorv::tofu
