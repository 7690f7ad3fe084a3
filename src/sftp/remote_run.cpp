#include "sftp/remote_run.hpp"

#include "sftp/errors.hpp"
#include "sftp/posix_script.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::sftp {

namespace {

std::string with_code(std::string_view pattern, std::int32_t code) {
    std::string out(pattern);
    if (auto at = out.find("{}"); at != std::string::npos) out.replace(at, 2, std::to_string(code));
    return out;
}

}  // namespace

boost::asio::awaitable<Result<RemoteRun>> run_remote(std::shared_ptr<ssh::SharedConnection> handle,
                                                     std::string command, ssh::client::ExecLimits limits) {
    auto run =
        co_await ssh::client::exec_command_with_stderr(std::move(handle), posix_command(command), limits);
    if (!run) co_return ssh_failure(run.error());
    const bool done = take_done_mark(run->err);
    if (run->exit_status == 0 && !done) co_return parse_error(std::string(kScriptNotRunText));
    co_return std::move(run).value();
}

Status check_run(const RemoteRun& run, const FailureWords& words) {
    if (run.exit_status == 0) return ok_status();
    if (run.exit_status < 0) return parse_error("The remote command ended without an exit status");
    const std::string said(text::trim_white_space(run.err));
    const std::string lower = text::lower_case(said);
    if (lower.find("permission denied") != std::string::npos) return permission_denied(words.path);
    if (lower.find("no such file or directory") != std::string::npos) return path_not_found(words.path);
    if (!said.empty()) return parse_error(said);
    const std::string_view pattern = words.silent_failure.empty()
                                         ? std::string_view("Command failed with exit code {}")
                                         : words.silent_failure;
    return parse_error(with_code(pattern, run.exit_status));
}

boost::asio::awaitable<Result<std::string>> run_checked(std::shared_ptr<ssh::SharedConnection> handle,
                                                        std::string command, FailureWords words) {
    auto run = co_await run_remote(std::move(handle), std::move(command));
    if (!run) co_return std::move(run).error();
    if (auto st = check_run(*run, words); !st) co_return std::move(st).error();
    co_return std::move(run->out);
}

}  // namespace quorv::sftp
