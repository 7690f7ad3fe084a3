/*
 * Builds the helm command for a rollback or an uninstall, runs it on this machine and turns its
 * output into an answer. helm_arguments checks the request and gives the words that both routes
 * share. run_helm_here passes them straight to the process, while helm_command_line and
 * helm_remote_script turn them into shell text for an SSH host. Each route adds --kubeconfig
 * itself, since the path is known only once the file exists. helm_answer judges the exit code.
 */
#include "k8s/helm_run.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "process/capture.hpp"
#include "process/environment.hpp"
#include "projectfs/private_file.hpp"
#include "runtime/blocking.hpp"
#include "ssh/base/shell_quote.hpp"
#include "text/utf8.hpp"

namespace quorv::k8s {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// `revision` is read only for a rollback. Release "web" in "prod" at revision 3 gives rollback web
// 3 --wait --namespace prod --kube-context and the context.
Result<std::vector<std::string>> helm_arguments(HelmAction action, const std::string& ns,
                                                const std::string& name, std::optional<std::int32_t> revision,
                                                const std::string& context) {
    // helm would read a word starting with "-" as one of its options (another kubeconfig or
    // context, --no-hooks): the release and its namespace are never options.
    if (name.empty() || name.front() == '-')
        return make_error(Errc::invalid_argument, "Not a Helm release name: " + name);
    if (ns.starts_with('-')) return make_error(Errc::invalid_argument, "Not a namespace: " + ns);
    std::vector<std::string> args;
    if (action == HelmAction::rollback) {
        if (!revision)
            return make_error(Errc::invalid_argument, "A rollback needs the revision to go back to");
        if (*revision <= 0) return make_error(Errc::invalid_argument, "Revisions start at 1");
        args = {"rollback", name, std::to_string(*revision), "--wait"};
    } else {
        args = {"uninstall", name, "--wait"};
    }
    args.insert(args.end(), {"--namespace", ns, "--kube-context", context});
    return args;
}

// Each word is quoted on its own, so spaces or shell characters in a name stay within one
// argument.
std::string helm_command_line(const std::vector<std::string>& arguments) {
    std::string line = "helm";
    for (const std::string& word : arguments) line += " " + ssh::shell_quote(word);
    return line;
}

// `command_line` goes into the script unchanged and must already be quoted. The umask precedes
// mktemp, and the trap precedes the write, so a failed write still removes the file. The && keeps
// helm from starting on a partly written kubeconfig.
std::string helm_remote_script(const std::string& command_line) {
    return "umask 077; f=$(mktemp) || exit 1; trap 'rm -f \"$f\"' EXIT; cat > \"$f\" && " + command_line +
           " --kubeconfig \"$f\"";
}

// The parameters are taken by value so that they live in the coroutine's frame across its
// suspensions, where the lambdas refer to them.
asio::awaitable<Result<container::HostOutput>> run_helm_here(fs::path data_dir,
                                                             std::vector<std::string> arguments,
                                                             std::string kubeconfig) {
    // The private kubeconfig is made and removed on the blocking pool; should the run be dropped on
    // the way, it goes with it all the same.
    auto make = [&data_dir, &kubeconfig] {
        return projectfs::PrivateFile::create(data_dir, "kubeconfig-", kubeconfig);
    };
    Result<projectfs::PrivateFile> made = co_await runtime::run_blocking(make);
    if (!made) co_return std::move(made).error();
    // Held in an optional so that reset() can destroy it, and so delete the file, at a chosen
    // moment.
    std::optional<projectfs::PrivateFile> file(std::move(*made));
    arguments.insert(arguments.end(), {"--kubeconfig", file->path().string()});
    process::ChildSpec spec{"helm", std::move(arguments), process::current_environment()};
    auto running = process::run_captured(std::move(spec), std::chrono::seconds(kHelmLimitSeconds));
    process::CaptureResult run = co_await std::move(running);
    // Runs after helm has ended, as helm needs the file, and before the result is looked at, so
    // failure and success share this removal.
    auto remove = [&file] { file.reset(); };
    co_await runtime::run_blocking(remove);
    if (auto* failed = std::get_if<process::RunFailure>(&run)) {
        if (failed->timed_out)
            co_return make_error(Errc::timeout,
                                 "No answer within " + std::to_string(kHelmLimitSeconds) + " seconds");
        co_return make_error(Errc::unavailable, failed->message);
    }
    auto& done = std::get<process::Captured>(run);
    // A nonzero exit code is passed on as output, not as an error; helm_answer decides on it.
    container::HostOutput output;
    output.stdout_text = text::decode_utf8_lossy(done.out);
    output.stderr_text = text::decode_utf8_lossy(done.err);
    output.exit_code = static_cast<std::uint32_t>(done.code);
    co_return output;
}

// A missing exit code counts as a failure, just like a nonzero one.
Result<std::string> helm_answer(const container::HostOutput& output) {
    if (output.exit_code && *output.exit_code == 0) return output.stdout_text + output.stderr_text;
    return make_error(Errc::refused, container::command_failure_text(output, "helm"));
}

}  // namespace quorv::k8s
