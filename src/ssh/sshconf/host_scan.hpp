// The hosts named in the user's OpenSSH configuration, prepared for import as saved sessions: each
// with its address, user, identity files, jump chain, the configuration files it was resolved
// from (each file's text once for the whole scan) and the report on its options. Reads files; writes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "ssh/sshconf/config_env.hpp"
#include "ssh/sshconf/config_reader.hpp"
#include "ssh/sshconf/report_records.hpp"

namespace quorv::ssh::sshconf {

// The host name resolved to read the configuration without selecting any named host: a control
// character keeps every Host pattern but a wildcard from matching it.
inline constexpr std::string_view scan_host_name = "\x01quorv-scan";

enum class ScannedFileRole { user, system, included };

struct ScannedFile {
    std::string path;
    std::string text;
    ScannedFileRole role = ScannedFileRole::included;
    bool operator==(const ScannedFile&) const = default;
};

struct JumpHost {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    std::vector<std::string> identity_files;
    std::string alias;  // the name as ProxyJump gives it: the Host block the hop is resolved from
    bool operator==(const JumpHost&) const = default;
};

struct ScannedHost {
    std::string alias;
    std::string hostname;
    std::uint16_t port = 22;
    std::string user;
    std::vector<std::string> identity_files;
    std::vector<JumpHost> proxy_jump;  // the first hop is connected first
    // Every file the alias's resolution read, in reading order, as places in HostScan::sources.
    std::vector<std::size_t> files;
    std::int64_t at = 0;  // seconds since the Unix epoch
    SshOptionsReport report;
};

struct HostScan {
    std::vector<ScannedHost> hosts;  // in the order the aliases were found
    std::vector<std::string> files;  // every file the scan read, in the order first read
    // The text of every file a host's resolution read, each file once, in the order first read.
    std::vector<ScannedFile> sources;
};

// The two configuration files as the reader takes them: the user's, then the system's.
std::vector<ConfigFileInput> config_file_inputs(const std::string& user_path, const std::string& system_path);

// Every alias of a `Host` line (not negated, without wildcards) in the files the configuration
// leads to, except the system file, each resolved through `env`. Fails only when a file was refused
// for its size (config_file_limit, config_total_limit), with the sentence that names it.
Result<HostScan> scan_config_hosts(SystemConfigEnv& env, const std::string& user_path,
                                   const std::string& system_path);

// The IdentityFile values with a leading "~" replaced by `home`; tokens stay as written.
std::vector<std::string> expand_identity_files(const std::vector<PathEntry>& values, const std::string& home);

}  // namespace quorv::ssh::sshconf
