#include "ansible/run.hpp"

#include <fmt/format.h>
#include <boost/asio/this_coro.hpp>

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "ansible/child_environment.hpp"
#include "ansible/command_line.hpp"
#include "ansible/engines.hpp"
#include "ansible/run_events.hpp"
#include "ansible/vault_password.hpp"
#include "process/child.hpp"
#include "process/environment.hpp"
#include "process/relay.hpp"
#include "records/run_output.hpp"
#include "runtime/blocking.hpp"
#include "toolchain/detect.hpp"

namespace quorv::ansible {

namespace asio = boost::asio;
namespace fs = std::filesystem;

void emit_run_note(const records::EventSink& sink, const std::string& run_id, std::string text) {
    records::send_run_line(sink, events::kOutput, run_id, "system", std::move(text));
}

void fail_run(const records::EventSink& sink, const std::string& run_id, std::string message) {
    records::send_run_line(sink, events::kOutput, run_id, "stderr", std::move(message), true, 1);
}

void complete_run(const records::EventSink& sink, const std::string& run_id, int exit_code) {
    std::string text = exit_code == 0 ? std::string("Command completed successfully.")
                                      : fmt::format("Command exited with code {}.", exit_code);
    records::send_run_line(sink, events::kOutput, run_id, "system", std::move(text), true, exit_code);
}

std::shared_ptr<runtime::AsyncMutex> RemoteRunLocks::of(const Key& key) {
    const std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = locks_.begin(); it != locks_.end();) it = it->second.expired() ? locks_.erase(it) : ++it;
    std::weak_ptr<runtime::AsyncMutex>& slot = locks_[key];
    std::shared_ptr<runtime::AsyncMutex> lock = slot.lock();
    if (!lock) {
        lock = std::make_shared<runtime::AsyncMutex>();
        slot = lock;
    }
    return lock;
}

namespace {

// The project's password in a new local file, or none (with the note saying why). The file is
// made on the blocking pool.
asio::awaitable<std::optional<StagedPasswordFile>> stage_password(const RunTools& tools,
                                                                  const RunContext& run,
                                                                  const records::EventSink& sink) {
    if (!run.vault_password) co_return std::nullopt;
    const std::filesystem::path data_dir = tools.data_dir;
    std::string text = *run.vault_password + "\n";
    auto creating = runtime::run_blocking([&data_dir, &text] { return stage_password_file(data_dir, text); });
    Result<StagedPasswordFile> staged = co_await std::move(creating);
    if (!staged) {
        emit_run_note(sink, run.run_id, "Could not stage the vault password: " + staged.message());
        co_return std::nullopt;
    }
    co_return std::move(*staged);
}

// Removes the staged file on the blocking pool.
asio::awaitable<void> unstage(std::optional<StagedPasswordFile>& staged) {
    if (!staged) co_return;
    auto removing = runtime::run_blocking([&staged] { staged.reset(); });
    co_await std::move(removing);
}

// Starts `spec` and relays it to its end: the exit code once every output line has gone out, or
// the failure to send as the closing line.
asio::awaitable<Result<int>> start_and_relay(const process::ChildSpec& spec, const std::string& name,
                                             const std::string& run_id, const records::EventSink& sink) {
    auto executor = co_await asio::this_coro::executor;
    Result<process::Child> child = process::Child::start(executor, spec);
    if (!child) co_return make_error(Errc::io, fmt::format("Failed to spawn {}: {}", name, child.message()));
    auto relayed =
        process::relay_until_exit(*child, [&sink, &run_id](std::string_view stream, std::string_view line) {
            records::send_run_line(sink, events::kOutput, run_id, std::string(stream), std::string(line));
        });
    const Result<int> code = co_await std::move(relayed);
    if (!code) co_return make_error(Errc::io, "Failed to wait for process: " + code.message());
    co_return *code;
}

// Relays `spec`, removes the staged password file, then sends the closing line.
asio::awaitable<void> relay_and_close(const process::ChildSpec& spec, const std::string& name,
                                      std::optional<StagedPasswordFile>& staged, const RunContext& run,
                                      const records::EventSink& sink) {
    auto relaying = start_and_relay(spec, name, run.run_id, sink);
    const Result<int> code = co_await std::move(relaying);
    auto removing = unstage(staged);
    co_await std::move(removing);
    if (code)
        complete_run(sink, run.run_id, *code);
    else
        fail_run(sink, run.run_id, code.message());
}

// A bind mount "source:target[:ro]": a source holding ':' would be read as another mount.
std::optional<std::string> mount_of(const fs::path& source, std::string_view target) {
    const std::string text = source.string();
    if (text.find(':') != std::string::npos) return std::nullopt;
    return text + std::string(target);
}

std::string unmountable(const fs::path& source) {
    return fmt::format("Cannot mount {} into the container: its path holds ':', which separates mounts.",
                       source.string());
}

asio::awaitable<void> run_here(RunTools tools, RunContext run, records::EventSink sink) {
    auto staging = stage_password(tools, run, sink);
    std::optional<StagedPasswordFile> staged = co_await std::move(staging);
    std::optional<std::string> password_path;
    if (staged) password_path = staged->path().string();
    CommandLine line = ansible_command_line(run.request, password_path);
    co_await toolchain::ensure_ansible_on_path(*tools.env);
    if (!tools.env->find(line.program)) {
        auto removing = unstage(staged);
        co_await std::move(removing);
        fail_run(sink, run.run_id, line.program + " is not installed on this machine.");
        co_return;
    }
    process::ChildSpec spec = tools.env->child(line.program, std::move(line.args));
    prepare_ansible_environment(spec.env);
    spec.cwd = run.project_dir;
    auto relaying = relay_and_close(spec, line.program, staged, run, sink);
    co_await std::move(relaying);
}

asio::awaitable<void> run_in_container(RunTools tools, RunContext run, records::EventSink sink) {
    const std::optional<std::string> runtime = find_container_runtime(*tools.env);
    if (!runtime) {
        fail_run(sink, run.run_id, std::string(kNoRuntimeFailure));
        co_return;
    }
    // A runtime that is installed but not running would leave the run waiting on it (or on an
    // image pull): the engine's own probe decides, and its reason ends the run.
    AnsibleEngineStatus engine = co_await probe_container_engine(*tools.env);
    if (!engine.available) {
        fail_run(sink, run.run_id, engine.reason.value_or(std::string(kNoRuntimeFailure)));
        co_return;
    }
    const std::optional<std::string> project_mount = mount_of(run.project_dir, ":/runner/project");
    if (!project_mount) {
        fail_run(sink, run.run_id, unmountable(run.project_dir));
        co_return;
    }
    std::optional<std::string> keys_mount;
    if (const std::optional<fs::path> home = tools.env->home()) {
        const fs::path keys = *home / ".ssh";
        auto looking = runtime::run_blocking([&keys] {
            std::error_code ec;
            return fs::is_directory(keys, ec);
        });
        const bool has_keys = co_await std::move(looking);
        if (has_keys) {
            keys_mount = mount_of(keys, ":/root/.ssh:ro");
            if (!keys_mount) {
                fail_run(sink, run.run_id, unmountable(keys));
                co_return;
            }
        }
    }
    auto staging = stage_password(tools, run, sink);
    std::optional<StagedPasswordFile> staged = co_await std::move(staging);
    std::optional<std::string> password_mount;
    if (staged) {
        password_mount = mount_of(staged->path(), ":/runner/.vault-pass:ro");
        if (!password_mount) {
            const std::string refused = unmountable(staged->path());
            auto removing = unstage(staged);
            co_await std::move(removing);
            fail_run(sink, run.run_id, refused);
            co_return;
        }
    }
    std::optional<std::string> password_path;
    if (staged) password_path = "/runner/.vault-pass";
    CommandLine line = ansible_command_line(run.request, password_path);
    const std::string image(execution_environment_image());
    emit_run_note(sink, run.run_id, fmt::format("Running in {} \xC2\xB7 {}", *runtime, image));

    std::vector<std::string> args{"run",
                                  "--rm",
                                  "-i",
                                  "-v",
                                  *project_mount,
                                  "-w",
                                  "/runner/project",
                                  "-e",
                                  "ANSIBLE_FORCE_COLOR=0",
                                  "-e",
                                  "ANSIBLE_NOCOLOR=1"};
    if (keys_mount) {
        args.emplace_back("-v");
        args.push_back(*keys_mount);
    }
    if (password_mount) {
        args.emplace_back("-v");
        args.push_back(*password_mount);
    }
    args.push_back(image);
    args.push_back(line.program);
    args.insert(args.end(), line.args.begin(), line.args.end());
    process::ChildSpec spec = tools.env->child(*runtime, std::move(args));
    auto relaying = relay_and_close(spec, *runtime, staged, run, sink);
    co_await std::move(relaying);
}

}  // namespace

asio::awaitable<void> run_ansible(RunTools tools, RunContext run, records::EventSink sink) {
    const auto& target = run.request.target.as_variant();
    if (std::holds_alternative<AnsibleExecutionTarget::Local>(target)) {
        co_await run_here(std::move(tools), std::move(run), std::move(sink));
    } else if (std::holds_alternative<AnsibleExecutionTarget::Container>(target)) {
        co_await run_in_container(std::move(tools), std::move(run), std::move(sink));
    } else if (std::holds_alternative<AnsibleExecutionTarget::Wsl>(target)) {
        // wsl.exe is a Windows program: starting it fails here as it would on a Windows machine
        // without WSL. A staged password file would be removed at once, so none is made.
        fail_run(sink, run.run_id, std::string(kWslSpawnFailure));
    } else {
        co_await run_ansible_remote(std::move(tools), std::move(run), std::move(sink));
    }
}

}  // namespace quorv::ansible
