/*
 * Runs OpenSSH configuration work on the blocking pool and turns the outcome into records for the
 * front end. The scan and the existence check build an environment with no approved commands and
 * need both a user configuration path and a home directory. The options report instead builds its
 * environment from the session's own approvals, then resolves the configuration, applies it to the
 * transport and reports on both. Every job creates its environment inside itself, so no
 * environment is shared between calls.
 */
#include <filesystem>
#include <system_error>
#include <utility>

#include "ipc/sshconfig/commands.hpp"
#include "runtime/blocking.hpp"
#include "sessions/route_refs.hpp"
#include "ssh/sshconf/library_algorithms.hpp"
#include "ssh/sshconf/report.hpp"
#include "ssh/sshconf/resolve.hpp"
#include "ssh/sshconf/session_resolution.hpp"
#include "ssh/sshconf/transport_config.hpp"

namespace quorv::ipc::sshconfig_cmd {

namespace sc = ssh::sshconf;

namespace {

// The switch has no default, so a compiler can warn when a new role is added; a value outside the
// enumerators falls through to `included`.
sessions::FileRole role_of(sc::ScannedFileRole role) {
    switch (role) {
        case sc::ScannedFileRole::user:
            return sessions::FileRole::user;
        case sc::ScannedFileRole::system:
            return sessions::FileRole::system;
        case sc::ScannedFileRole::included:
            return sessions::FileRole::included;
    }
    return sessions::FileRole::included;
}

std::string system_config_path() {
    return sc::system_ssh_dir() + "/ssh_config";
}

}  // namespace

// Takes the scan by value and moves its strings out. Sources are appended in their original order,
// one for one, because the hosts refer to them by index.
ConfigScan config_scan_record(sc::HostScan scan) {
    ConfigScan out;
    out.files = std::move(scan.files);
    for (sc::ScannedFile& file : scan.sources)
        out.sources.push_back(
            sessions::ConfigFile{std::move(file.path), std::move(file.text), role_of(file.role)});
    for (sc::ScannedHost& host : scan.hosts) {
        ConfigHost h;
        // Copied, not moved: the alias is needed again below for `imported`, which then takes the
        // string itself.
        h.alias = host.alias;
        h.hostname = std::move(host.hostname);
        h.port = host.port;
        h.user = std::move(host.user);
        h.identityFiles = std::move(host.identity_files);
        for (sc::JumpHost& hop : host.proxy_jump)
            h.proxyJump.push_back(ConfigJumpHost{std::move(hop.host), hop.port, std::move(hop.user),
                                                 std::move(hop.identity_files)});
        h.options.imported = sessions::Imported{std::move(host.alias), {}, host.at};
        // The index is carried over unchanged: a host with files {0, 2} refers to the first and
        // third entries of `out.sources`. Reordering or filtering the sources would point hosts at
        // the wrong files.
        for (std::size_t place : host.files) h.sources.push_back(static_cast<std::uint32_t>(place));
        h.report = std::move(host.report);
        out.hosts.push_back(std::move(h));
    }
    return out;
}

// Works synchronously and may read files through `base`, so it belongs on the blocking pool. The
// resolution supplies the options for the transport step, and its problems and unapproved entries
// go into the report beside the transport's result.
sc::SshOptionsReport report_session_options(const sc::SessionOptionsInput& options, const std::string& host,
                                            std::uint16_t port, const std::string& user,
                                            sc::SystemConfigEnv& base) {
    const sc::SessionResolution resolution = sc::resolve_session_config(options, host, port, user, base);
    const sc::LibraryAlgorithms& library = sc::LibraryAlgorithms::installed();
    // Starts from the installed library's defaults and lays the resolved options over them, with
    // the weakenings the session has accepted. The flag passed is the negation of `lines_checked`.
    const sc::ConnectionOptions transport =
        sc::apply_transport_config(resolution.resolved.options, sc::default_library_config(library),
                                   options.accepted_weakenings, !options.lines_checked, library);
    return sc::build_options_report(resolution.resolved, transport, resolution.problems,
                                    resolution.unapproved);
}

// Each job is bound to a named local before it is awaited: a temporary handed to a coroutine and
// awaited in the same expression does not outlive the suspension with GCC 12.
Task<ConfigScan> sshconfig_scan() {
    // The job returns the plain scan or an error; the conversion into records happens after the
    // await, back in the coroutine.
    auto job = []() -> Result<sc::HostScan> {
        // The empty list means that no command is approved during a scan.
        sc::SystemConfigEnv env(std::vector<std::string>{});
        const auto user_path = sc::user_config_path(env);
        // A missing home is an error here, whereas sshconfig_exists answers false for the same
        // condition.
        if (!user_path || env.home_dir().empty()) return make_error(std::string(kNoHomeDirectory));
        return sc::scan_config_hosts(env, *user_path, system_config_path());
    };
    auto scan = co_await runtime::run_blocking(std::move(job));
    if (!scan) co_return std::move(scan).error();
    co_return config_scan_record(std::move(*scan));
}

Task<bool> sshconfig_exists() {
    auto job = [] {
        sc::SystemConfigEnv env(std::vector<std::string>{});
        const auto user_path = sc::user_config_path(env);
        if (!user_path || env.home_dir().empty()) return false;
        std::error_code ec;
        // With the error code overload a failed status lookup does not throw for the file system
        // error; a missing file simply gives false.
        return std::filesystem::exists(std::filesystem::status(*user_path, ec));
    };
    const bool exists = co_await runtime::run_blocking(std::move(job));
    co_return exists;
}

Task<sc::SshOptionsReport> ssh_options_report(OptionsReportArgs& args) {
    // Only the current user's own approvals count, whatever the stored lists hold.
    auto job = [options = sessions::effective_connect_options(args.options), host = args.host,
                port = args.port, user = args.username] {
        // Built from the effective options, not from `args.options`, so that the approvals
        // filtered above are the ones in force.
        sc::SystemConfigEnv base(options.approved_commands);
        return report_session_options(options, host, port, user, base);
    };
    sc::SshOptionsReport report = co_await runtime::run_blocking(std::move(job));
    co_return report;
}

}  // namespace quorv::ipc::sshconfig_cmd
