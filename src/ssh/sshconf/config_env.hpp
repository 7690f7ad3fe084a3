// Everything the OpenSSH configuration reader needs from outside the configuration text: files,
// Include patterns, user and host facts, environment variables, interface addresses, Match exec
// commands, name resolution and the client version. The reader asks only this interface, so the
// same reader resolves hosts from the disk, from the texts stored with a saved session, or while
// recording what an import read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh::sshconf {

// One address of a local network interface; an IPv4 address fills the first 4 bytes.
struct LocalAddress {
    enum class Family : std::uint8_t { ipv4, ipv6 };
    Family family = Family::ipv4;
    std::array<std::uint8_t, 16> bytes{};

    bool operator==(const LocalAddress&) const = default;
};

// The version the Match criterion "version" compares against.
inline constexpr std::string_view client_version_text = "OpenSSH_10.3";

// The twelve questions of the reader. An environment serves one task at a time (one connection's
// option building, one scan or import) and may cache its answers for its own lifetime.
class ConfigEnv {
  public:
    virtual ~ConfigEnv() = default;

    virtual std::string home_dir() = 0;           // %d, "~"
    virtual std::string user_name() = 0;          // %u, the default remote user, Match localuser
    virtual std::string user_id() = 0;            // %i
    virtual std::string host_name() = 0;          // %l, %L, %C
    virtual std::string system_config_dir() = 0;  // anchor of relative Include paths of system files
    // The file's text; none when it cannot be read.
    virtual std::optional<std::string> read_file(const std::string& path) = 0;
    // The files matching an Include pattern, in path order; empty when none match.
    virtual std::vector<std::string> glob(const std::string& pattern) = 0;
    // ${NAME}; none when the variable is not set or is not valid text.
    virtual std::optional<std::string> env_var(const std::string& name) = 0;
    virtual std::vector<LocalAddress> local_addresses() = 0;  // Match localnetwork
    // Match exec: true when the command ran and exited 0, false when it exited otherwise; the error
    // "not approved" or "could not run \"{command}\": {error}" when it was not run.
    virtual Result<bool> run_command(const std::string& command) = 0;
    // Hostname canonicalisation: none when the name does not resolve; otherwise the canonical name
    // the resolver reports, empty when it reports none.
    virtual std::optional<std::string> resolve_host(const std::string& name) = 0;
    virtual std::string version() { return std::string(client_version_text); }
};

// What one environment reads at most: a configuration file larger than the first is refused, and
// so is a file that would take the texts read for one evaluation past the second.
inline constexpr std::uintmax_t config_file_limit = 4u << 20;
inline constexpr std::uintmax_t config_total_limit = 16u << 20;

// The facts of this machine (Linux): $HOME (else the password database), the effective user,
// gethostname with its canonical name, /etc/ssh, the process environment, getifaddrs, glob(3)
// sorted, getaddrinfo, and approved Match exec commands through /bin/sh -c. Facts and files are
// looked up once per environment.
class SystemConfigEnv final : public ConfigEnv {
  public:
    // `approved_commands`: the Match exec commands that may run (compared byte for byte); none
    // means no command may run. `system_dir`: the system configuration directory ("/etc/ssh" unless
    // a test gives its own).
    explicit SystemConfigEnv(std::optional<std::vector<std::string>> approved_commands = std::nullopt,
                             std::optional<std::string> system_dir = std::nullopt);
    ~SystemConfigEnv() override;
    SystemConfigEnv(const SystemConfigEnv&) = delete;
    SystemConfigEnv& operator=(const SystemConfigEnv&) = delete;

    std::string home_dir() override;
    std::string user_name() override;
    std::string user_id() override;
    std::string host_name() override;
    std::string system_config_dir() override;
    std::optional<std::string> read_file(const std::string& path) override;
    std::vector<std::string> glob(const std::string& pattern) override;
    std::optional<std::string> env_var(const std::string& name) override;
    std::vector<LocalAddress> local_addresses() override;
    Result<bool> run_command(const std::string& command) override;
    std::optional<std::string> resolve_host(const std::string& name) override;

    // Every Match exec command refused for want of approval, in the order asked, repeats included.
    const std::vector<std::string>& requested_commands() const noexcept { return requested_; }
    // The sentences of the files refused for their size (each names the file), in the order
    // refused; such a file reads as one that cannot be read.
    const std::vector<std::string>& refused_files() const noexcept { return refused_files_; }

  private:
    struct Cache;
    std::optional<std::vector<std::string>> approved_;
    std::optional<std::string> system_dir_;
    std::vector<std::string> requested_;
    std::vector<std::string> refused_files_;
    std::uintmax_t bytes_read_ = 0;
    std::unique_ptr<Cache> cache_;
};

// An environment of given facts that never touches the machine: no files, no DNS, no commands run
// (a command's exit is looked up in `commands`; others are refused and recorded). Tests and the
// fuzzer put it under a `StoredConfigEnv`.
struct ConfigFacts {
    std::string home = "/home/user";
    std::string user = "user";
    std::string uid = "1000";
    std::string host = "workstation.example";
    std::string system_dir = "/etc/ssh";
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<LocalAddress> addresses;
    std::vector<std::pair<std::string, bool>> commands;           // command -> exited 0
    std::vector<std::pair<std::string, std::string>> resolvable;  // name (no final dot) -> canonical name
};

class FixedConfigEnv final : public ConfigEnv {
  public:
    explicit FixedConfigEnv(ConfigFacts facts) : facts_(std::move(facts)) {}

    std::string home_dir() override { return facts_.home; }
    std::string user_name() override { return facts_.user; }
    std::string user_id() override { return facts_.uid; }
    std::string host_name() override { return facts_.host; }
    std::string system_config_dir() override { return facts_.system_dir; }
    std::optional<std::string> read_file(const std::string&) override { return std::nullopt; }
    std::vector<std::string> glob(const std::string&) override { return {}; }
    std::optional<std::string> env_var(const std::string& name) override;
    std::vector<LocalAddress> local_addresses() override { return facts_.addresses; }
    Result<bool> run_command(const std::string& command) override;
    std::optional<std::string> resolve_host(const std::string& name) override;

    const std::vector<std::string>& requested_commands() const noexcept { return requested_; }
    const std::vector<std::string>& commands_run() const noexcept { return run_; }

  private:
    ConfigFacts facts_;
    std::vector<std::string> requested_;
    std::vector<std::string> run_;
};

// A configuration file stored with a saved session.
struct StoredFile {
    std::string path;
    std::string text;
};

// The view of a saved session: files and Include patterns are answered from the stored texts
// (backslashes read as "/", "*" and "?" also match "/"), the system directory is the machine's, and
// every other question goes to the environment it wraps (approvals included).
class StoredConfigEnv final : public ConfigEnv {
  public:
    StoredConfigEnv(ConfigEnv& base, std::vector<StoredFile> files);

    std::string home_dir() override { return base_.home_dir(); }
    std::string user_name() override { return base_.user_name(); }
    std::string user_id() override { return base_.user_id(); }
    std::string host_name() override { return base_.host_name(); }
    std::string system_config_dir() override { return base_.system_config_dir(); }
    std::optional<std::string> read_file(const std::string& path) override;
    std::vector<std::string> glob(const std::string& pattern) override;
    std::optional<std::string> env_var(const std::string& name) override { return base_.env_var(name); }
    std::vector<LocalAddress> local_addresses() override { return base_.local_addresses(); }
    Result<bool> run_command(const std::string& command) override { return base_.run_command(command); }
    std::optional<std::string> resolve_host(const std::string& name) override {
        return base_.resolve_host(name);
    }
    std::string version() override { return base_.version(); }

  private:
    ConfigEnv& base_;
    std::vector<StoredFile> files_;
};

// The view of an import: the environment it wraps, recording every file read through it (each
// path once, in the order first read) so the import can store the texts with the session.
class RecordingConfigEnv final : public ConfigEnv {
  public:
    explicit RecordingConfigEnv(ConfigEnv& base) : base_(base) {}

    std::string home_dir() override { return base_.home_dir(); }
    std::string user_name() override { return base_.user_name(); }
    std::string user_id() override { return base_.user_id(); }
    std::string host_name() override { return base_.host_name(); }
    std::string system_config_dir() override { return base_.system_config_dir(); }
    std::optional<std::string> read_file(const std::string& path) override;
    std::vector<std::string> glob(const std::string& pattern) override { return base_.glob(pattern); }
    std::optional<std::string> env_var(const std::string& name) override { return base_.env_var(name); }
    std::vector<LocalAddress> local_addresses() override { return base_.local_addresses(); }
    Result<bool> run_command(const std::string& command) override { return base_.run_command(command); }
    std::optional<std::string> resolve_host(const std::string& name) override {
        return base_.resolve_host(name);
    }
    std::string version() override { return base_.version(); }

    const std::vector<StoredFile>& read_files() const noexcept { return read_; }

  private:
    ConfigEnv& base_;
    std::vector<StoredFile> read_;
};

// The machine's system configuration directory: "/etc/ssh".
std::string system_ssh_dir();
// The user's configuration file: "{home}/.ssh/config"; none when there is no home directory.
std::optional<std::string> user_config_path(ConfigEnv& env);
// Runs `command` with /bin/sh -c, standard input from /dev/null, and waits for it: true for exit
// status 0, false otherwise; "could not run \"{command}\": {error}" when it cannot be started.
Result<bool> run_match_command(const std::string& command);

}  // namespace quorv::ssh::sshconf
