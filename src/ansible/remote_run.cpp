// The run on the host of a live SSH connection: the project folder packed in memory and unpacked
// into "$HOME/.quorv/ansible/<project id>" (everything in it replaced, a stale password file
// included), the password staged there with mode 0600, the shell line run on an exec channel
// without a terminal and with its standard input ended (its pieces of output passed on as the SSH
// layer sends them), and the
// password file removed before the closing line (a removal that fails says so in a note naming the
// file). Runs of one project to one account wait for one another. Every command is a POSIX script
// run by /bin/sh (`ssh::posix_sh_command`), so it means the same under any login shell of the host.
#include <fmt/format.h>

#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "ansible/archive.hpp"
#include "ansible/bring_back.hpp"
#include "ansible/command_line.hpp"
#include "ansible/run.hpp"
#include "ansible/run_events.hpp"
#include "records/run_output.hpp"
#include "runtime/blocking.hpp"
#include "ssh/base/error.hpp"
#include "ssh/base/shell_quote.hpp"
#include "ssh/client/exec.hpp"

namespace quorv::ansible {

namespace asio = boost::asio;

namespace {

struct Found {
    std::shared_ptr<ssh::SharedConnection> connection;
    ssh::control::SshConnectionInfo info;
};

// The registry's lock is held for the look alone.
asio::awaitable<std::optional<Found>> look_up(const RunTools& tools, const std::string& id) {
    if (!tools.connections) co_return std::nullopt;
    auto map = co_await tools.connections->lock();
    auto it = map->find(id);
    if (it == map->end() || !it->second.connection) co_return std::nullopt;
    co_return Found{it->second.connection, it->second.info};
}

std::string sync_command(const std::string& dir) {
    return ssh::posix_sh_command(fmt::format(
        "umask 077 && mkdir -p {0} && find {0} -mindepth 1 -maxdepth 1 -exec rm -rf {{}} + && tar xzf - -C "
        "{0}",
        dir));
}

// Stages the password as `file` on the host; none (with the note saying why) when it cannot.
asio::awaitable<bool> stage_remote_password(std::shared_ptr<ssh::SharedConnection> connection,
                                            const std::string& file, std::string password,
                                            const std::string& run_id, const records::EventSink& sink) {
    if (password.empty() || password.back() != '\n') password += '\n';
    auto staging = ssh::client::exec_command_merged(
        std::move(connection),
        ssh::posix_sh_command(fmt::format("umask 077 && cat > {0} && chmod 600 {0}", file)),
        std::move(password));
    Result<ssh::client::MergedRun> staged = co_await std::move(staging);
    if (!staged) {
        emit_run_note(sink, run_id, "Could not stage the vault password: " + staged.message());
        co_return false;
    }
    if (staged->exit_status != 0) {
        emit_run_note(sink, run_id,
                      fmt::format("Could not stage the vault password: Could not write {} (exit {}): {}",
                                  file, staged->exit_status, staged->output));
        co_return false;
    }
    co_return true;
}

// Removes the staged password file; a removal that fails (or cannot be asked for) says so.
asio::awaitable<void> remove_remote_password(std::shared_ptr<ssh::SharedConnection> connection,
                                             const std::string& file, const std::string& run_id,
                                             const records::EventSink& sink) {
    std::string problem;
    try {
        auto removing = ssh::client::exec_command_merged(
            std::move(connection), ssh::posix_sh_command("rm -f " + file), std::string());
        Result<ssh::client::MergedRun> removed = co_await std::move(removing);
        if (!removed)
            problem = removed.message();
        else if (removed->exit_status != 0)
            problem = fmt::format("exit {}: {}", removed->exit_status, removed->output);
    } catch (const std::exception& e) {
        problem = e.what();
    }
    while (!problem.empty() && (problem.back() == '\n' || problem.back() == '\r')) problem.pop_back();
    if (!problem.empty())
        emit_run_note(sink, run_id,
                      fmt::format("Could not remove the vault password file {} from the remote host ({})",
                                  file, problem));
}

// Brings what the command changed in the remote copy back into the project folder, and says what
// it brought.
asio::awaitable<Status> bring_back(std::shared_ptr<ssh::SharedConnection> connection, const std::string& dir,
                                   std::filesystem::path folder,
                                   std::map<std::string, crypto::Sha256Digest> sent, bool removals,
                                   const std::string& run_id, const records::EventSink& sink) {
    emit_run_note(sink, run_id, "Bringing the changed project files back from the remote host\xE2\x80\xA6");
    auto packing = ssh::client::exec_command_with_stderr(
        std::move(connection), ssh::posix_sh_command(remote_pack_script(dir)), std::string());
    Result<ssh::client::SplitRun> packed = co_await std::move(packing);
    if (!packed) co_return packed.error();
    if (packed->exit_status != 0) {
        std::string said = packed->err;
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        co_return make_error(
            Errc::io, fmt::format("packing the remote copy failed (exit {}): {}", packed->exit_status, said));
    }
    auto applying = runtime::run_blocking([text = std::move(packed->out), folder = std::move(folder),
                                           sent = std::move(sent), removals]() -> Result<BroughtBack> {
        QUORV_TRY(ReturnedCopy copy, unpack_returned_copy(text));
        return bring_back_changes(folder, sent, copy, removals);
    });
    Result<BroughtBack> done = co_await std::move(applying);
    if (!done) co_return done.error();
    if (done->written == 0 && done->removed == 0)
        emit_run_note(sink, run_id, "No project file changed on the remote host.");
    else
        emit_run_note(sink, run_id,
                      fmt::format("Brought the changes back into the project: {} files written, {} removed.",
                                  done->written, done->removed));
    co_return ok_status();
}

}  // namespace

asio::awaitable<void> run_ansible_remote(RunTools tools, RunContext run, records::EventSink sink) {
    const std::string& id = run.run_id;
    const std::string connection_id =
        std::get<AnsibleExecutionTarget::Ssh>(run.request.target.as_variant()).connection_id;
    const std::optional<Found> first = co_await look_up(tools, connection_id);
    if (!first) {
        fail_run(sink, id,
                 "Connection is not open: " + ssh::SshError::connection_not_found(connection_id).text());
        co_return;
    }
    if (!is_plain_id(run.project_id)) {
        fail_run(sink, id, "This project's id cannot name a folder on the remote host: " + run.project_id);
        co_return;
    }

    // One run of this project on this account at a time, from the copy to the clean-up.
    // The lock is kept with its guard, which it must outlive.
    std::shared_ptr<runtime::AsyncMutex> lock;
    runtime::AsyncMutex::Guard turn;
    if (tools.remote_locks != nullptr) {
        lock = tools.remote_locks->of(
            {run.project_id, first->info.host, first->info.port, first->info.username});
        std::optional<runtime::AsyncMutex::Guard> free = lock->try_lock();
        if (free) {
            turn = std::move(*free);
        } else {
            emit_run_note(sink, id,
                          "Waiting for the other run of this project on this host to end\xE2\x80\xA6");
            runtime::AsyncMutex::Guard waited = co_await lock->lock();
            turn = std::move(waited);
        }
    }

    emit_run_note(sink, id, std::string(kSyncingNote));
    const std::filesystem::path folder = run.project_dir;
    auto packing = runtime::run_blocking([folder] { return pack_project_archive(folder); });
    Result<ProjectArchive> archive = co_await std::move(packing);
    if (!archive) {
        fail_run(sink, id, archive.message());
        co_return;
    }
    const std::string dir = remote_project_dir(run.project_id);
    const std::size_t files = archive->files;
    const std::size_t kib = archive_kib(*archive);
    std::map<std::string, crypto::Sha256Digest> sent = std::move(archive->digests);
    auto syncing =
        ssh::client::exec_command_merged(first->connection, sync_command(dir), std::move(archive->bytes));
    Result<ssh::client::MergedRun> synced = co_await std::move(syncing);
    if (!synced) {
        fail_run(sink, id, synced.message());
        co_return;
    }
    if (synced->exit_status != 0) {
        fail_run(
            sink, id,
            fmt::format("Sync failed on the remote host (exit {}): {}", synced->exit_status, synced->output));
        co_return;
    }
    emit_run_note(sink, id, fmt::format("Synced {} files ({} KB) to {}", files, kib, dir));

    const std::string password_file = remote_password_file(run.project_id);
    // The run's outcome: the exit code, or the failure sent as the closing line. A step that
    // throws ends the run as a failure too, after the clean-up.
    std::optional<std::int32_t> exit_code;
    std::string failure;
    try {
        bool staged = false;
        if (run.vault_password) {
            auto staging =
                stage_remote_password(first->connection, password_file, *run.vault_password, id, sink);
            staged = co_await std::move(staging);
        }
        std::optional<std::string> password_path;
        if (staged) password_path = password_file;
        std::string line =
            ssh::posix_sh_command(ansible_shell_line(dir, ansible_command_line(run.request, password_path)));

        const std::optional<Found> again = co_await look_up(tools, connection_id);
        if (!again) {
            failure = ssh::SshError::connection_not_found(connection_id).text();
        } else {
            // Standard input ends at once, as a local run's reads /dev/null: a prompt (a vault
            // password nobody gave) fails at once with Ansible's own error instead of waiting.
            auto running = ssh::client::exec_command_streamed(again->connection, std::move(line),
                                                              std::string(), records::pass_on(sink),
                                                              std::string(events::kOutputPrefix), id);
            Result<std::int32_t> ran = co_await std::move(running);
            if (ran)
                exit_code = *ran;
            else
                failure = ran.message();
        }
    } catch (const std::exception& e) {
        failure = std::string("The run failed: ") + e.what();
    }
    if (run.vault_password) {
        // Also when staging failed half-way. Through the handle of the first look: it stays valid
        // when the registry has let go of it.
        auto removing = remove_remote_password(first->connection, password_file, id, sink);
        co_await std::move(removing);
    }
    // A command that changes project files has changed only the remote copy so far: its success is
    // the project's once the changes are back here (after the password file has gone, so it never
    // travels back).
    if (exit_code && *exit_code == 0 && changes_project_files(run.request.command)) {
        Status brought = ok_status();
        try {
            auto bringing = bring_back(first->connection, dir, folder, std::move(sent),
                                       removes_project_files(run.request.command), id, sink);
            brought = co_await std::move(bringing);
        } catch (const std::exception& e) {
            brought = make_error(Errc::io, e.what());
        }
        if (!brought) {
            exit_code.reset();
            failure =
                "The command ran on the remote host, but its changes could not be brought back into the "
                "project: " +
                brought.message();
        }
    }
    if (exit_code)
        complete_run(sink, id, *exit_code);
    else
        fail_run(sink, id, std::move(failure));
}

}  // namespace quorv::ansible
