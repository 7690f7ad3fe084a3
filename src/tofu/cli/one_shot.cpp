/*
 * Runs one tofu command to its end and returns both outputs with the exit code, as a local child
 * process or, when the place holds a connection, as an SSH exec. The local path resolves an
 * executable first and then builds the child around it; the remote path packs folder, secrets and
 * arguments into one shell command plus its input. Both yield the same CliOutput, in which a
 * non-zero exit is still a value until succeeded() makes it an error.
 */
#include "tofu/cli/one_shot.hpp"

#include <variant>

#include "process/capture.hpp"
#include "process/environment.hpp"
#include "ssh/client/exec.hpp"
#include "text/utf8.hpp"
#include "tofu/cli/pins.hpp"
#include "tofu/cli/quoting.hpp"
#include "tofu/cli/resolve.hpp"

namespace quorv::tofu {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Parameters are taken by value so that the coroutine frame owns them across each suspension; a
// reference could dangle while the child runs.
asio::awaitable<Result<CliOutput>> run_here(CliPlace place, fs::path folder, std::vector<std::string> args,
                                            std::string what) {
    TofuResolution resolved = co_await resolve_tofu_binary(place.data_dir, *place.env, folder);
    if (auto* missing = std::get_if<resolution::PinnedMissing>(&resolved))
        co_return make_error(Errc::not_found, not_installed_text(missing->version));
    const auto* found = std::get_if<resolution::Found>(&resolved);
    if (found == nullptr) co_return make_error(Errc::not_found, "OpenTofu CLI not found");
    process::ChildSpec spec = place.env->child(found->binary.path.string(), std::move(args));
    // Secrets are added once child() has built the environment and before spec is moved into
    // run_captured, after which it can no longer be changed.
    for (const auto& [name, value] : place.secrets) process::set_environment_value(spec.env, name, value);
    spec.cwd = folder;
    spec.end_grace = kToolEndGrace;
    const std::chrono::milliseconds limit = place.limit;
    process::CaptureResult ran = co_await process::run_captured(std::move(spec), limit);
    if (const auto* failure = std::get_if<process::RunFailure>(&ran)) {
        if (failure->timed_out) co_return make_error(Errc::timeout, one_shot_timeout_text(what, place.limit));
        co_return make_error(Errc::io, "Failed to run " + what + ": " + failure->message);
    }
    const auto& got = std::get<process::Captured>(ran);
    co_return CliOutput{text::decode_utf8_lossy(got.out), text::decode_utf8_lossy(got.err), got.code};
}

asio::awaitable<Result<CliOutput>> run_remote(CliPlace place, fs::path folder,
                                              std::vector<std::string> args) {
    RemoteTofuCommand remote = remote_tofu_command(folder.string(), place.secrets, args, false);
    auto ran = co_await ssh::client::exec_command_with_stderr(place.connection, std::move(remote.command),
                                                              std::move(remote.input));
    if (!ran) co_return std::move(ran).error();
    co_return CliOutput{std::move(ran->out), std::move(ran->err), ran->exit_status};
}

}  // namespace

std::string command_failed_text(int code, std::string_view err) {
    return "Command failed (exit " + std::to_string(code) + "): " + std::string(err);
}

std::string one_shot_timeout_text(std::string_view what, std::chrono::seconds limit) {
    return std::string(what) + " did not finish within " + std::to_string(limit.count()) + " seconds";
}

asio::awaitable<Result<CliOutput>> run_tofu_cli(CliPlace place, fs::path folder,
                                                std::vector<std::string> args, std::string what) {
    // The remote path takes no label and does not read place.limit; both matter only to run_here.
    if (place.connection) co_return co_await run_remote(std::move(place), std::move(folder), std::move(args));
    co_return co_await run_here(std::move(place), std::move(folder), std::move(args), std::move(what));
}

Result<std::string> succeeded(Result<CliOutput> ran) {
    if (!ran) return std::move(ran).error();
    // The -1 of a lost SSH connection is non-zero too, so it becomes "Command failed (exit -1): "
    // plus the standard error received.
    if (ran->exit_code != 0) return make_error(Errc::refused, command_failed_text(ran->exit_code, ran->err));
    return std::move(ran->out);
}

}  // namespace quorv::tofu
