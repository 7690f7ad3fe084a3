#include "ansible/run.hpp"

#include <fmt/format.h>
#include <boost/asio/this_coro.hpp>

#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "ansible/command_line.hpp"
#include "ansible/engines.hpp"
#include "ansible/run_events.hpp"
#include "ansible/vault_password.hpp"
#include "process/child.hpp"
#include "process/environment.hpp"
#include "process/relay.hpp"
#include "records/run_output.hpp"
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

// The project's password in a new local file, or none (with the note saying why).
std::optional<StagedPasswordFile> stage_password(const RunTools& tools, const RunContext& run,
                                                 const records::EventSink& sink) {
    if (!run.vault_password) return std::nullopt;
    Result<StagedPasswordFile> staged =
        StagedPasswordFile::create(tools.data_dir, *run.vault_password + "\n");
    if (!staged) {
        emit_run_note(sink, run.run_id, "Could not stage the vault password: " + staged.message());
        return std::nullopt;
    }
    return std::move(*staged);
}

// Starts `spec` and relays it to its end: the closing line after every output line.
asio::awaitable<void> start_and_relay(const process::ChildSpec& spec, const std::string& name,
                                      const std::string& run_id, const records::EventSink& sink) {
    auto executor = co_await asio::this_coro::executor;
    Result<process::Child> child = process::Child::start(executor, spec);
    if (!child) {
        fail_run(sink, run_id, fmt::format("Failed to spawn {}: {}", name, child.message()));
        co_return;
    }
    auto relayed =
        process::relay_until_exit(*child, [&sink, &run_id](std::string_view stream, std::string_view line) {
            records::send_run_line(sink, events::kOutput, run_id, std::string(stream), std::string(line));
        });
    const Result<int> code = co_await std::move(relayed);
    if (!code) {
        fail_run(sink, run_id, "Failed to wait for process: " + code.message());
        co_return;
    }
    complete_run(sink, run_id, *code);
}

void set_no_colour(process::Environment& env) {
    process::set_environment_value(env, "ANSIBLE_FORCE_COLOR", "0");
    process::set_environment_value(env, "ANSIBLE_NOCOLOR", "1");
}

asio::awaitable<void> run_here(RunTools tools, RunContext run, records::EventSink sink) {
    const std::optional<StagedPasswordFile> staged = stage_password(tools, run, sink);
    std::optional<std::string> password_path;
    if (staged) password_path = staged->path().string();
    CommandLine line = ansible_command_line(run.request, password_path);
    co_await toolchain::ensure_ansible_on_path(*tools.env);
    if (!tools.env->find(line.program)) {
        fail_run(sink, run.run_id, line.program + " is not installed on this machine.");
        co_return;
    }
    process::ChildSpec spec = tools.env->child(line.program, std::move(line.args));
    set_no_colour(spec.env);
    spec.cwd = run.project_dir;
    co_await start_and_relay(spec, line.program, run.run_id, sink);
}

asio::awaitable<void> run_in_container(RunTools tools, RunContext run, records::EventSink sink) {
    const std::optional<std::string> runtime = find_container_runtime(*tools.env);
    if (!runtime) {
        fail_run(sink, run.run_id, std::string(kNoRuntimeFailure));
        co_return;
    }
    const std::optional<StagedPasswordFile> staged = stage_password(tools, run, sink);
    std::optional<std::string> password_path;
    if (staged) password_path = "/runner/.vault-pass";
    CommandLine line = ansible_command_line(run.request, password_path);
    const std::string image(execution_environment_image());
    emit_run_note(sink, run.run_id, fmt::format("Running in {} \xC2\xB7 {}", *runtime, image));

    std::vector<std::string> args{"run",
                                  "--rm",
                                  "-i",
                                  "-v",
                                  run.project_dir.string() + ":/runner/project",
                                  "-w",
                                  "/runner/project",
                                  "-e",
                                  "ANSIBLE_FORCE_COLOR=0",
                                  "-e",
                                  "ANSIBLE_NOCOLOR=1"};
    if (const std::optional<fs::path> home = tools.env->home()) {
        std::error_code ec;
        const fs::path keys = *home / ".ssh";
        if (fs::is_directory(keys, ec)) {
            args.emplace_back("-v");
            args.push_back(keys.string() + ":/root/.ssh:ro");
        }
    }
    if (staged) {
        args.emplace_back("-v");
        args.push_back(staged->path().string() + ":/runner/.vault-pass:ro");
    }
    args.push_back(image);
    args.push_back(line.program);
    args.insert(args.end(), line.args.begin(), line.args.end());
    process::ChildSpec spec = tools.env->child(*runtime, std::move(args));
    co_await start_and_relay(spec, *runtime, run.run_id, sink);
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
