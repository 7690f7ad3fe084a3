#include "ssh/sshconf/config_env.hpp"

namespace quorv::ssh::sshconf {

struct SystemConfigEnv::Cache {};

SystemConfigEnv::SystemConfigEnv(std::optional<std::vector<std::string>> approved_commands,
                                 std::optional<std::string> system_dir)
    : approved_(std::move(approved_commands)),
      system_dir_(std::move(system_dir)),
      cache_(std::make_unique<Cache>()) {}
SystemConfigEnv::~SystemConfigEnv() = default;

std::string SystemConfigEnv::home_dir() {
    return {};
}
std::string SystemConfigEnv::user_name() {
    return {};
}
std::string SystemConfigEnv::user_id() {
    return {};
}
std::string SystemConfigEnv::host_name() {
    return {};
}
std::string SystemConfigEnv::system_config_dir() {
    return system_dir_.value_or(system_ssh_dir());
}
std::optional<std::string> SystemConfigEnv::read_file(const std::string&) {
    return std::nullopt;
}
std::vector<std::string> SystemConfigEnv::glob(const std::string&) {
    return {};
}
std::optional<std::string> SystemConfigEnv::env_var(const std::string&) {
    return std::nullopt;
}
std::vector<LocalAddress> SystemConfigEnv::local_addresses() {
    return {};
}
Result<bool> SystemConfigEnv::run_command(const std::string& command) {
    requested_.push_back(command);
    return make_error("not approved");
}
std::optional<std::string> SystemConfigEnv::resolve_host(const std::string&) {
    return std::nullopt;
}

StoredConfigEnv::StoredConfigEnv(ConfigEnv& base, std::vector<StoredFile> files)
    : base_(base), files_(std::move(files)) {}
std::optional<std::string> StoredConfigEnv::read_file(const std::string&) {
    return std::nullopt;
}
std::vector<std::string> StoredConfigEnv::glob(const std::string&) {
    return {};
}

std::optional<std::string> RecordingConfigEnv::read_file(const std::string& path) {
    return base_.read_file(path);
}

std::string system_ssh_dir() {
    return "/etc/ssh";
}
std::optional<std::string> user_config_path(ConfigEnv&) {
    return std::nullopt;
}
Result<bool> run_match_command(const std::string& command) {
    return make_error("could not run \"" + command + "\": not available in this build yet");
}

}  // namespace quorv::ssh::sshconf
