// The OpenSSH configuration commands: the hosts of the user's and the system's configuration for
// import (`sshconfig_scan`), whether the user has a configuration file (`sshconfig_exists`), and
// the report on a session's stored options (`ssh_options_report`). The reading runs on the
// blocking pool: it reads files, expands patterns and may run approved commands.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "sessions/records.hpp"
#include "ssh/sshconf/host_scan.hpp"
#include "ssh/sshconf/report_records.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ipc::sshconfig_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

inline constexpr std::string_view kNoHomeDirectory = "No home directory";

struct ConfigJumpHost {
    std::string host;
    std::uint16_t port = 22;
    std::string user;
    std::vector<std::string> identityFiles;
};
BOOST_DESCRIBE_STRUCT(ConfigJumpHost, (), (host, port, user, identityFiles))

struct ConfigHost {
    std::string alias;
    std::string hostname;
    std::uint16_t port = 22;
    std::string user;
    std::vector<std::string> identityFiles;
    std::vector<ConfigJumpHost> proxyJump;
    // The options proposed for the new session. Their `imported.files` is left empty: the files
    // are `sources`, places in the scan's `sources`, in the order the host's resolution read them.
    sessions::SshOptions options;
    std::vector<std::uint32_t> sources;
    ssh::sshconf::SshOptionsReport report;
};
BOOST_DESCRIBE_STRUCT(ConfigHost, (),
                      (alias, hostname, port, user, identityFiles, proxyJump, options, sources, report))

struct ConfigScan {
    std::vector<ConfigHost> hosts;
    std::vector<std::string> files;
    // Every file a host was resolved from, with its text, each once however many hosts read it.
    std::vector<sessions::ConfigFile> sources;
};
BOOST_DESCRIBE_STRUCT(ConfigScan, (), (hosts, files, sources))

struct OptionsReportArgs {
    std::string host;
    std::uint16_t port = 0;
    std::string username;
    sessions::SshOptions options;
};
BOOST_DESCRIBE_STRUCT(OptionsReportArgs, (), (host, port, username, options))

// The scan's records as the front end reads them: each host's options are imported from its alias,
// and its files are places in the scan's `sources` (the front end puts them into `imported.files`).
ConfigScan config_scan_record(ssh::sshconf::HostScan scan);

// The report for `host`, `port` and `user` on `options` (the approvals that count already chosen):
// the stored files and the option lines resolved through `base`, the transport step, and the
// report.
ssh::sshconf::SshOptionsReport report_session_options(const ssh::sshconf::SessionOptionsInput& options,
                                                      const std::string& host, std::uint16_t port,
                                                      const std::string& user,
                                                      ssh::sshconf::SystemConfigEnv& base);

Task<ConfigScan> sshconfig_scan();
Task<bool> sshconfig_exists();
Task<ssh::sshconf::SshOptionsReport> ssh_options_report(OptionsReportArgs& args);

}  // namespace quorv::ipc::sshconfig_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::sshconfig_cmd::ConfigJumpHost> {
    static constexpr std::string_view name = "ConfigJumpHost";
};
template <>
struct record_traits<ipc::sshconfig_cmd::ConfigHost> {
    static constexpr std::string_view name = "ConfigHost";
};
template <>
struct record_traits<ipc::sshconfig_cmd::ConfigScan> {
    static constexpr std::string_view name = "ConfigScan";
};
template <>
struct record_traits<ipc::sshconfig_cmd::OptionsReportArgs> {
    static constexpr std::string_view name = "OptionsReportArgs";
};
}  // namespace quorv::records
