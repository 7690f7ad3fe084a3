// One Ansible run, the background task that `ansible_run_command` starts: the program and
// arguments of the request, run on this machine, in a container of the local runtime, or on the
// host of a live SSH connection after the project folder has been copied there (WSL exists only on
// Windows: a WSL run ends at once with its spawn failure). Everything it has to say goes out as
// lines on "ansible-output-<run id>", and it ends with exactly one line marked done, sent after
// every output line of a local or container run: "Command completed successfully." or "Command
// exited with code N." (stream "system", the exit code) or a failure (stream "stderr", exit code
// 1). A project's vault password reaches Ansible through a short-lived file that is removed on
// every path before that line. Children are waited for on the runtime, never on a thread of the
// blocking pool; the password file is made and removed there.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ansible/records.hpp"
#include "records/event.hpp"
#include "runtime/async_mutex.hpp"
#include "ssh/control/connections.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::ansible {

inline constexpr std::string_view kSyncingNote = "Syncing project to the remote host\xE2\x80\xA6";
inline constexpr std::string_view kNoRuntimeFailure = "No container runtime found (podman or docker).";
inline constexpr std::string_view kWslSpawnFailure = "Failed to spawn wsl.exe: No such file or directory";

// What the run was given when it was called; later changes to the project do not reach it.
struct RunContext {
    std::string run_id;
    AnsibleCommandRequest request;
    std::string project_id;
    std::filesystem::path project_dir;
    std::optional<std::string> vault_password;
};

// The locks that serialise the remote runs of one project to one account (project, host, port,
// user): two such runs share the remote folder and its password file, so the second one's copy
// would empty the folder under the first and the first one's clean-up would remove the second
// one's password. Lives in the application state (`slot<RemoteRunLocks>()`).
class RemoteRunLocks {
  public:
    using Key = std::tuple<std::string, std::string, std::uint16_t, std::string>;
    // The lock of `key`, shared by every run that holds it; it goes when none does.
    std::shared_ptr<runtime::AsyncMutex> of(const Key& key);

  private:
    std::mutex mutex_;
    std::map<Key, std::weak_ptr<runtime::AsyncMutex>> locks_;
};

// What a run uses of the application; the caller keeps it alive until the run ends.
struct RunTools {
    std::filesystem::path data_dir;
    toolchain::ToolEnvironment* env = nullptr;
    std::shared_ptr<runtime::Mutex<ssh::control::SshConnectionMap>> connections;
    RemoteRunLocks* remote_locks = nullptr;
};

boost::asio::awaitable<void> run_ansible(RunTools tools, RunContext run, records::EventSink sink);

// The lines of a run (a failed send is ignored): a note, a failure, the closing line of an exit.
void emit_run_note(const records::EventSink& sink, const std::string& run_id, std::string text);
void fail_run(const records::EventSink& sink, const std::string& run_id, std::string message);
void complete_run(const records::EventSink& sink, const std::string& run_id, int exit_code);

// The run on the host of the target's live connection.
boost::asio::awaitable<void> run_ansible_remote(RunTools tools, RunContext run, records::EventSink sink);

}  // namespace quorv::ansible
