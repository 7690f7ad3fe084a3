#include "sftp/remote_run.hpp"

#include "sftp/errors.hpp"
#include "sftp/posix_script.hpp"
#include "ssh/client/exec_stream.hpp"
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

boost::asio::awaitable<Result<RemoteRun>> run_remote(
    std::shared_ptr<ssh::SharedConnection> handle, std::string command, ssh::client::ExecLimits limits,
    std::optional<std::chrono::steady_clock::time_point> since) {
    const auto deadline = since.value_or(std::chrono::steady_clock::now()) + limits.total;
    // Read as bytes: a file name that is not UTF-8 must reach the listing as it is.
    auto start = ssh::client::ExecStream::start(handle, posix_command(command));
    auto started = co_await std::move(start);
    if (!started) co_return ssh_failure(started.error());
    ssh::client::ExecStream& stream = **started;
    if (auto st = co_await stream.finish_input(); !st) co_return ssh_failure(st.error());
    RemoteRun run;
    for (;;) {
        // Each wait is the shorter of the silence allowed and the time left: a host that sends
        // a byte now and then keeps no run past its total.
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return no_answer(limits.total);
        const bool last_wait = left <= limits.wait;
        auto piece = co_await stream.read(last_wait ? left : limits.wait);
        if (!piece) {
            if (last_wait && piece.error().is(Errc::timeout)) co_return no_answer(limits.total);
            co_return ssh_failure(piece.error());
        }
        if (piece->kind == ssh::client::StreamPiece::Kind::End) break;
        (piece->kind == ssh::client::StreamPiece::Kind::Output ? run.out : run.err) += piece->bytes;
        if (run.out.size() + run.err.size() > limits.output)
            co_return ssh_failure(make_error(Errc::io, ssh::client::exec_output_limit_text(limits.output)));
    }
    // A command cut short (the connection closed, or a signal ended it) is not one that printed
    // what came and succeeded.
    if (auto st = stream.ending(); !st) co_return ssh_failure(st.error());
    run.exit_status = *stream.exit_status();
    const bool done = take_done_mark(run.err);
    if (run.exit_status == 0 && !done) {
        // A forced SFTP server that met the end of its input exits 0 having run nothing.
        auto said = sftp_only_or(std::move(handle), parse_error(std::string(kScriptNotRunText)));
        co_return co_await std::move(said);
    }
    co_return run;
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

boost::asio::awaitable<bool> account_is_sftp_only(std::shared_ptr<ssh::SharedConnection> handle) {
    // A shell runs the command and prints "quorv". OpenSSH's sshd, whose forced command is its own
    // SFTP server, refuses any session but the SFTP subsystem with this line and status 1; a forced
    // SFTP server program reads the SSH_FXP_INIT (version 3) given as input and answers
    // SSH_FXP_VERSION: a four-byte length, then the type 2.
    static constexpr std::string_view kRefusal = "This service allows sftp connections only.";
    static constexpr char kInit[] = {0, 0, 0, 5, 1, 0, 0, 0, 3};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto start = ssh::client::ExecStream::start(std::move(handle), "echo quorv");
    auto started = co_await std::move(start);
    if (!started) co_return false;
    ssh::client::ExecStream& stream = **started;
    std::string init(kInit, sizeof kInit);
    // sshd may have refused the command and closed the channel before the input goes: what it
    // said is read below either way.
    auto write = stream.write(std::move(init));
    if (auto st = co_await std::move(write); st) (void)co_await stream.finish_input();
    std::string out;
    while (out.size() < 4096) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        auto piece = co_await stream.read(left, 4096);
        if (!piece || piece->kind == ssh::client::StreamPiece::Kind::End) break;
        if (piece->kind == ssh::client::StreamPiece::Kind::Output) out += piece->bytes;
        if (out.size() >= 9 && out[4] == 2) break;  // the version packet; the server waits for more
    }
    if (text::trim_white_space(out) == kRefusal) co_return stream.exit_status().value_or(1) != 0;
    if (out.size() < 9) co_return false;
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(out[i]));
    };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    co_return length >= 5 && length <= 256 * 1024 && byte(4) == 2;
}

boost::asio::awaitable<Error> sftp_only_or(std::shared_ptr<ssh::SharedConnection> handle, Error failure) {
    auto probe = account_is_sftp_only(std::move(handle));
    if (co_await std::move(probe)) co_return sftp_only();
    co_return failure;
}

boost::asio::awaitable<Status> check_run_on(std::shared_ptr<ssh::SharedConnection> handle,
                                            const RemoteRun& run, FailureWords words) {
    Status st = check_run(run, words);
    // Only a failure without a word of its own may be the account's refusal of every command.
    if (st || run.exit_status <= 0 || !text::trim_white_space(run.err).empty() || run.out.size() > 4096)
        co_return st;
    auto probe = account_is_sftp_only(std::move(handle));
    if (co_await std::move(probe)) co_return sftp_only();
    co_return st;
}

boost::asio::awaitable<Result<std::string>> run_checked(
    std::shared_ptr<ssh::SharedConnection> handle, std::string command, FailureWords words,
    ssh::client::ExecLimits limits, std::optional<std::chrono::steady_clock::time_point> since) {
    auto run = co_await run_remote(handle, std::move(command), limits, since);
    if (!run) co_return std::move(run).error();
    auto checked = check_run_on(std::move(handle), *run, words);
    if (auto st = co_await std::move(checked); !st) co_return std::move(st).error();
    co_return std::move(run->out);
}

}  // namespace quorv::sftp
