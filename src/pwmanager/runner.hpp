// The one place that starts the Passbolt command-line client: it finds and vets the program,
// builds its command line and a filtered environment that carries the credentials (never a file),
// lets at most two listings or fetches run at once, reads the output under caps and a time limit,
// and turns every failure into one sentence for the user. Output buffers are wiped.
//
// On Linux the client leads a process group of its own and is started from a long-lived thread
// with PR_SET_PDEATHSIG, so it dies with Quorv; when a run ends in any way (answer, time limit,
// the caller dropping it) the whole group is killed and the client reaped. A process the client
// moves into a session of its own escapes both.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "crypto/secret_bytes.hpp"
#include "pwmanager/config_records.hpp"
#include "runtime/semaphore.hpp"

namespace quorv::pwmanager {

// The error domain of the runner: an Error with this domain and `CliErrorCode::key_unlock_failed`
// says the client could not unlock the private key (wrong passphrase); every other failure is a
// plain message.
inline constexpr std::string_view kCliErrorDomain = "pwmanager.cli";
enum class CliErrorCode { failed = 1, key_unlock_failed = 2 };

// True when `error` is the client's refusal to unlock the private key.
bool is_key_unlock_failure(const Error& error) noexcept;

enum class CliOperationKind { version, list_entries, get_entry };

struct CliOperation {
    CliOperationKind kind = CliOperationKind::version;
    std::string entry_id;  // get_entry: the canonical entry id

    static CliOperation version() { return {CliOperationKind::version, {}}; }
    static CliOperation list_entries() { return {CliOperationKind::list_entries, {}}; }
    static CliOperation get_entry(std::string id) { return {CliOperationKind::get_entry, std::move(id)}; }
};

// The part of the command line that names the request (no options around it).
std::vector<std::string> passbolt_command_args(const CliOperation& operation);

enum class CliOutcomeKind { output, key_unlock_failed, failed };

struct CliOutcome {
    CliOutcomeKind kind = CliOutcomeKind::failed;
    crypto::SecretBytes output;  // output: everything the client wrote to standard output
    std::string message;         // key_unlock_failed, failed: the user's sentence
};

// The limits of a run. Tests shrink them; the application uses the defaults.
struct RunnerLimits {
    std::size_t stdout_cap = 0x2000000;  // 32 MiB
    std::size_t stderr_cap = 0x10000;    // 64 KiB
    std::chrono::seconds version_limit{10};
    // Added to the bounded timeout setting for listings and fetches.
    std::chrono::seconds run_margin{10};
    // When set, replaces the time limit of every run (the message still names the configured one).
    std::optional<std::chrono::milliseconds> limit_override;
};

// How runs are made; the application's runner takes the defaults, tests replace them.
struct CliRunnerOptions {
    // The program's own environment as "NAME=value" entries; unset: the process environment at the
    // time of each run.
    std::function<std::vector<std::string>()> environment;
    // Finds and vets the client from the configured path; unset: the application's check.
    std::function<Result<std::filesystem::path>(const std::optional<std::string>& configured)> locate;
    RunnerLimits limits;
};

// The gate (two concurrent listings or fetches, version checks not counted) and the long-lived
// thread the client is forked from. Lives as long as the process in the application.
class CliRunner {
  public:
    explicit CliRunner(CliRunnerOptions options);
    ~CliRunner();
    CliRunner(const CliRunner&) = delete;
    CliRunner& operator=(const CliRunner&) = delete;

    const CliRunnerOptions& options() const;
    runtime::Semaphore& gate();

    struct Impl;
    Impl& impl();

  private:
    std::unique_ptr<Impl> impl_;
};

// The runner of this process, made on first use.
CliRunner& process_cli_runner();

// "<data dir>/pwmanager/passbolt-isolated.toml": kept empty so the client reads no configuration.
std::filesystem::path isolated_config_path(const std::filesystem::path& data_dir);

// The time limit of a run of `operation` with the setting `timeout_secs` (brought into 10..300).
std::chrono::seconds run_time_limit(const CliOperation& operation, std::uint32_t timeout_secs,
                                    const RunnerLimits& limits);

// One run of the client. `data_dir` is the application's data directory (the isolated configuration
// path lies below it). `settings` and `passphrase` (may be null; used only with credentials "quorv"
// and passphrase mode "ask") must outlive the await. Never throws for the client's failures;
// dropping the run ends the client.
boost::asio::awaitable<CliOutcome> run_passbolt_cli(CliRunner& runner, std::filesystem::path data_dir,
                                                    const PasswordManagerSettings& settings,
                                                    CliOperation operation,
                                                    const crypto::SecretBytes* passphrase);

// Every entry visible to the user, in name order; a key-unlock failure is told apart by
// `is_key_unlock_failure`.
boost::asio::awaitable<Result<std::vector<PassboltEntry>>> passbolt_list_entries(
    CliRunner& runner, std::filesystem::path data_dir, const PasswordManagerSettings& settings,
    const crypto::SecretBytes* passphrase);

// The password of one entry; the id is checked first (no run for a bad one).
boost::asio::awaitable<Result<crypto::SecretBytes>> passbolt_fetch_password(
    CliRunner& runner, std::filesystem::path data_dir, const PasswordManagerSettings& settings,
    std::string entry_id, const crypto::SecretBytes* passphrase);

}  // namespace quorv::pwmanager
