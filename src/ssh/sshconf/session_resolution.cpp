/*
 * Builds one request from a session's connection values and option lines, resolves it against the
 * stored file texts through an environment laid over the caller's, and gathers what came out.
 */
#include "ssh/sshconf/session_resolution.hpp"

#include "ssh/sshconf/config_lex.hpp"
#include "ssh/sshconf/session_options.hpp"

namespace quorv::ssh::sshconf {

SessionResolution resolve_session_config(const SessionOptionsInput& options, std::string_view host,
                                         std::uint16_t port, std::string_view user, SystemConfigEnv& base) {
    std::vector<ConfigFileInput> files;
    std::vector<StoredFile> stored;
    if (options.imported) {
        for (const StoredConfigFile& f : options.imported->files) {
            files.push_back(ConfigFileInput{f.path, f.text, f.user});
            stored.push_back(StoredFile{f.path, f.text});
        }
    }
    StoredConfigEnv env(base, std::move(stored));

    HostConfigRequest request;
    // An imported session is matched by its alias, so Host blocks written for the alias apply; the
    // real host travels as the HostName option below.
    request.host = options.imported ? options.imported->alias : std::string(host);
    request.options.emplace_back("HostName", std::string(host));
    request.options.emplace_back("Port", std::to_string(port));
    if (!user.empty()) request.options.emplace_back("User", std::string(user));
    for (const std::string& line : options.lines) {
        const std::optional<LexedLine> lexed = lex_config_line(line);
        // A line the lexer rejects, or one without a keyword, is dropped with no entry in
        // `problems`.
        if (!lexed || lexed->keyword.empty()) continue;
        request.options.emplace_back(std::string(lexed->keyword), std::string(lexed->rest));
    }

    SessionResolution out;
    out.resolved = resolve_host_config(files, request, env);
    out.problems = finish_host_config(out.resolved, env);
    // Read after the resolution, because `base` records these commands while it runs.
    out.unapproved = base.requested_commands();
    out.home_dir = env.home_dir();
    out.system_dir = env.system_config_dir();
    return out;
}

}  // namespace quorv::ssh::sshconf
