/*
 * Lists the hosts of an OpenSSH configuration and resolves each one as ssh would.
 * scan_config_hosts first resolves a name that no plain Host pattern matches, just to learn which
 * files are read, then gathers the aliases from their texts and calls import_config_host for each.
 * One SystemConfigEnv serves the whole scan and accumulates refused files and commands, while a
 * new RecordingConfigEnv around it tells which files a single resolution read. File texts are
 * pooled in the scan's sources, and hosts point to them by index.
 */
#include "ssh/sshconf/host_scan.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <utility>

#include "ssh/sshconf/config_lex.hpp"
#include "ssh/sshconf/config_tokens.hpp"
#include "ssh/sshconf/jump_chain.hpp"
#include "ssh/sshconf/library_algorithms.hpp"
#include "ssh/sshconf/name_lists.hpp"
#include "ssh/sshconf/report.hpp"
#include "ssh/sshconf/resolve.hpp"
#include "ssh/sshconf/transport_config.hpp"
#include "ssh/sshconf/value_parsers.hpp"

namespace quorv::ssh::sshconf {

namespace {

// Compares path elements without touching the disk: a doubled slash makes no difference, but links
// and ".." are not resolved.
bool same_path(const std::string& a, const std::string& b) {
    return std::filesystem::path(a) == std::filesystem::path(b);
}

// A 16-bit decimal port with one optional leading "+".
std::optional<std::uint16_t> read_port(std::string_view text) {
    // std::from_chars does not take a leading "+", so it is removed first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The whole text must be consumed and fit 16 bits: "22x" stops early and "65536" is out of
    // range, so both give none.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return port;
}

std::uint16_t port_of(const ResolvedConfig& options) {
    const auto first = options.first(Keyword::Port);
    return first ? read_port(*first).value_or(22) : 22;
}

std::string user_of(const ResolvedConfig& options, const std::string& default_user) {
    const auto first = options.first(Keyword::User);
    return first ? std::string(*first) : default_user;
}

// The jump list of ProxyJump, unless it is absent or "none".
std::optional<std::string> jump_list(const ResolvedConfig& options) {
    const auto first = options.first(Keyword::ProxyJump);
    if (!first || is_none(*first)) return std::nullopt;
    return std::string(*first);
}

std::int64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    // A clock set before 1970 gives 0 instead of a negative time.
    return std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

// The place of `file` in `sources`, adding it when it is not there yet.
std::size_t source_of(const StoredFile& file, std::vector<ScannedFile>& sources, const std::string& user_path,
                      const std::string& system_path) {
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (sources[i].path == file.path) return i;
    // The user's path is tested first, so if both paths are the same file its role is user. The
    // role is fixed when the file is first added.
    const ScannedFileRole role = same_path(file.path, user_path)     ? ScannedFileRole::user
                                 : same_path(file.path, system_path) ? ScannedFileRole::system
                                                                     : ScannedFileRole::included;
    // Entries are only ever appended, so the indexes already stored in earlier hosts stay valid.
    sources.push_back(ScannedFile{file.path, file.text, role});
    return sources.size() - 1;
}

ScannedHost import_config_host(const std::string& alias, SystemConfigEnv& env,
                               std::span<const ConfigFileInput> inputs, const std::string& user_path,
                               const std::string& system_path, std::vector<ScannedFile>& sources) {
    // The environment keeps every refused command of the scan; this alias's are those after here.
    const std::size_t asked_before = env.requested_commands().size();
    // A view per alias keeps its list of read files apart from those of the other aliases, though
    // commands are still counted in env.
    RecordingConfigEnv view(env);
    ResolvedHostConfig resolved =
        resolve_host_config(inputs, HostConfigRequest{alias, {}, std::nullopt}, view);
    const std::vector<std::string> problems = finish_host_config(resolved, view);
    const auto& asked = env.requested_commands();
    // Taken after both resolution steps, so that a command refused in either is included. If env
    // held 2 refused commands before this alias and holds 3 now, only the third is reported here.
    const std::vector<std::string> unapproved(asked.begin() + static_cast<std::ptrdiff_t>(asked_before),
                                              asked.end());

    const LibraryAlgorithms& library = LibraryAlgorithms::installed();
    // The transport options are worked out only for the report. They start from the library's
    // defaults, with the host's options applied on top.
    const ConnectionOptions transport =
        apply_transport_config(resolved.options, default_library_config(library), {}, false, library);

    ScannedHost host;
    host.alias = alias;
    host.report = build_options_report(resolved, transport, problems, unapproved);
    for (const StoredFile& file : view.read_files())
        host.files.push_back(source_of(file, sources, user_path, system_path));
    const std::string default_user = env.user_name();
    host.identity_files = expand_identity_files(resolved.identity_files, env.home_dir());
    if (auto jumps = jump_list(resolved.options)) {
        // Starting with the alias itself stops a jump list that leads back to this host. The hops
        // are resolved through env and not through view, and after the report was built, so their
        // files and refused commands are not counted as this host's.
        std::vector<std::string> visited{alias};
        host.proxy_jump = resolve_jump_chain(*jumps, env, inputs, visited, default_user);
    }
    host.hostname = resolved.hostname;
    host.port = port_of(resolved.options);
    host.user = user_of(resolved.options, default_user);
    host.at = now_seconds();
    return host;
}

// The aliases of the Host lines of one file's text, added to `aliases` in order, without repeats.
void collect_aliases(std::string_view text, std::vector<std::string>& aliases) {
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without a line feed is still handled: text becomes empty and the loop ends
        // after it.
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        // Files with CRLF line ends would otherwise leave a carriage return on the last alias of a
        // line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto lexed = lex_config_line(line);
        // A line that cannot be read is skipped here without an error, and the scan goes on with
        // the next.
        if (!lexed) continue;
        const auto keyword = lookup_config_keyword(lexed->keyword);
        if (!std::holds_alternative<Keyword>(keyword) || std::get<Keyword>(keyword) != Keyword::Host)
            continue;
        auto words = split_config_args(lexed->rest);
        if (!words) continue;
        for (std::string& word : *words) {
            // Patterns and negations name no single host to import. "Host web !db *.lan" adds only
            // "web".
            if (word.empty() || word.front() == '!' || word.find_first_of("*?") != std::string::npos)
                continue;
            // A linear search keeps the order of first appearance, which becomes the order of the
            // imported hosts.
            if (std::find(aliases.begin(), aliases.end(), word) == aliases.end())
                aliases.push_back(std::move(word));
        }
    }
}

}  // namespace

std::vector<ConfigFileInput> config_file_inputs(const std::string& user_path,
                                                const std::string& system_path) {
    // The user's file comes first because ssh keeps the first value it obtains for most options.
    // No text is given with either path, unlike the stored files in imported_jump_chain.
    return {ConfigFileInput{user_path, std::nullopt, true},
            ConfigFileInput{system_path, std::nullopt, false}};
}

std::vector<std::string> expand_identity_files(const std::vector<PathEntry>& values,
                                               const std::string& home) {
    std::vector<std::string> out;
    out.reserve(values.size());
    for (const PathEntry& entry : values) out.push_back(expand_home_prefix(entry.path, home));
    return out;
}

Result<HostScan> scan_config_hosts(SystemConfigEnv& env, const std::string& user_path,
                                   const std::string& system_path) {
    const std::vector<ConfigFileInput> inputs = config_file_inputs(user_path, system_path);
    RecordingConfigEnv view(env);
    const ResolvedHostConfig all =
        resolve_host_config(inputs, HostConfigRequest{std::string(scan_host_name), {}, std::nullopt}, view);
    // Checked before anything is collected, so a refused file fails the whole scan instead of
    // giving a partial list.
    if (!env.refused_files().empty()) return make_error(env.refused_files().front());
    // Each host is resolved over every file again: past the bound the work grows with the square
    // of the files, and what the hosts would get is cut short anyway.
    if (all.include_bound_reached) return make_error(include_bound_refusal(user_path));

    HostScan scan;
    std::vector<std::string> aliases;
    for (const StoredFile& file : view.read_files()) {
        scan.files.push_back(file.path);
        // The system file is listed among the files read but gives no aliases. Its options still
        // reach each host, since inputs contains it.
        if (!same_path(file.path, system_path)) collect_aliases(file.text, aliases);
    }
    for (const std::string& alias : aliases) {
        // All hosts share scan.sources, so a file read for ten aliases is stored once.
        scan.hosts.push_back(import_config_host(alias, env, inputs, user_path, system_path, scan.sources));
        // A host's own Match or Include may lead to a file that is refused.
        if (!env.refused_files().empty()) return make_error(env.refused_files().front());
    }
    return scan;
}

}  // namespace quorv::ssh::sshconf
