// The program and arguments of one Ansible run, and the shell line that starts them where a shell
// does (inside WSL, on a remote host). Each argument is given unchanged, one argument each; in the
// shell line every argument is one shell word that the shell reads back unchanged (blanks, quotes,
// "$", "&", globs and the empty word included), except the remote password file's path, which the
// system builds as "$HOME/.quorv/ansible/<id>/.vault-pass" and writes bare so $HOME expands.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansible/records.hpp"

namespace quorv::ansible {

struct CommandLine {
    std::string program;
    std::vector<std::string> args;
    bool operator==(const CommandLine&) const = default;
};

// The program and arguments of `request`; `vault_password_file` (as the program will see it) adds
// "--vault-password-file" to every command but the five galaxy commands, before the extra arguments.
CommandLine ansible_command_line(const AnsibleCommandRequest& request,
                                 const std::optional<std::string>& vault_password_file = std::nullopt);

// "cd <directory> && ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 <program> <words>". `directory` is
// given in its final form.
std::string ansible_shell_line(std::string_view directory, const CommandLine& line);

// Whether `id` is made of letters, digits and hyphens only (the ids the system makes): only such an
// id names the remote project folder, whose path is written bare so that $HOME expands.
bool is_plain_id(std::string_view id);

// "$HOME/.quorv/ansible/<id>", the remote project folder, and its password file.
std::string remote_project_dir(std::string_view project_id);
std::string remote_password_file(std::string_view project_id);

}  // namespace quorv::ansible
