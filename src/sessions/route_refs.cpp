#include "sessions/route_refs.hpp"

namespace quorv::sessions {

namespace {

ssh::sshconf::SessionOptionsInput options_base(const SshOptions& options) {
    ssh::sshconf::SessionOptionsInput in;
    if (options.imported) {
        ssh::sshconf::StoredConfig stored;
        stored.alias = options.imported->alias;
        for (const ConfigFile& f : options.imported->files)
            stored.files.push_back({f.path, f.text, f.role == FileRole::user});
        in.imported = std::move(stored);
    }
    in.lines = options.lines;
    return in;
}

}  // namespace

ssh::sshconf::SessionOptionsInput ssh_options_input(const SshOptions& options) {
    // Approvals are the user's signed ones in a stored session: a request's own lists prove nothing.
    ssh::sshconf::SessionOptionsInput in = options_base(options);
    in.lines_checked = true;
    return in;
}

ssh::sshconf::SessionOptionsInput effective_connect_options(const SshOptions& options) {
    ssh::sshconf::SessionOptionsInput in = options_base(options);
    in.approved_commands = options.my_approved_commands.value_or(std::vector<std::string>{});
    in.accepted_weakenings = options.my_accepted_weakenings.value_or(std::vector<std::string>{});
    in.lines_checked = true;
    return in;
}

Status check_untrusted_refs(const SessionConfig& session, const std::vector<std::string>& slots) {
    return require_trusted_refs(session, nullptr, slots);
}

}  // namespace quorv::sessions
