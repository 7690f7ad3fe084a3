/*
 * Turns a request into a program name with separate arguments, and that pair into one line for a
 * POSIX shell. The argument list starts with what the command itself needs, then takes the vault
 * password option, then the caller's extra arguments. Quoting happens only when the shell line is
 * built, so the list can also be handed to a program directly. The remote path builders and the
 * check that lets a password path go unquoted share one fixed path shape and have to change
 * together.
 */
#include "ansible/command_line.hpp"

#include <algorithm>

#include "ssh/base/shell_quote.hpp"

namespace quorv::ansible {

namespace {

// An absent value adds nothing, while a present but empty one still becomes an empty argument.
void add_if(std::vector<std::string>& args, const std::optional<std::string>& value) {
    if (value) args.push_back(*value);
}

void add_option(std::vector<std::string>& args, const char* option, const std::optional<std::string>& value) {
    if (!value) return;
    args.emplace_back(option);
    args.push_back(*value);
}

bool is_galaxy(AnsibleCommand command) {
    switch (command) {
        case AnsibleCommand::galaxyRoleInstall:
        case AnsibleCommand::galaxyRoleList:
        case AnsibleCommand::galaxyRoleRemove:
        case AnsibleCommand::galaxyCollectionInstall:
        case AnsibleCommand::galaxyCollectionList:
            return true;
        default:
            return false;
    }
}

// A password file path the system built for a remote run: "$HOME/.quorv/ansible/<id>/.vault-pass"
// with a plain id, so the bare word expands $HOME and nothing else.
bool is_remote_password_path(std::string_view arg) {
    constexpr std::string_view head = "$HOME/.quorv/ansible/";
    constexpr std::string_view tail = "/.vault-pass";
    // The size test stops head and tail from sharing their slash:
    // "$HOME/.quorv/ansible/.vault-pass" has 32 characters, passes both text tests, and would make
    // 32 - 21 - 12 wrap around below.
    if (!arg.starts_with(head) || !arg.ends_with(tail) || arg.size() <= head.size() + tail.size())
        return false;
    return is_plain_id(arg.substr(head.size(), arg.size() - head.size() - tail.size()));
}

}  // namespace

bool is_plain_id(std::string_view id) {
    // The empty test is needed because all_of is true for an empty range. The explicit ranges keep
    // the answer independent of the locale and leave out "$", "/", "." and blanks, which matter in
    // an unquoted path.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

CommandLine ansible_command_line(const AnsibleCommandRequest& request,
                                 const std::optional<std::string>& vault_password_file) {
    CommandLine out;
    auto& args = out.args;
    switch (request.command) {
        case AnsibleCommand::playbook:
        case AnsibleCommand::syntaxCheck:
            out.program = "ansible-playbook";
            add_if(args, request.playbook);
            add_option(args, "-i", request.inventoryFile);
            if (request.command == AnsibleCommand::syntaxCheck) args.emplace_back("--syntax-check");
            break;
        case AnsibleCommand::adHoc:
            out.program = "ansible";
            // Only a missing pattern becomes "all"; an empty one is passed on as it is.
            args.push_back(request.hostPattern.value_or("all"));
            add_option(args, "-m", request.moduleName);
            add_option(args, "-a", request.moduleArgs);
            add_option(args, "-i", request.inventoryFile);
            break;
        case AnsibleCommand::inventory:
            out.program = "ansible-inventory";
            add_option(args, "-i", request.inventoryFile);
            args.emplace_back("--list");
            break;
        case AnsibleCommand::galaxyRoleInstall:
        case AnsibleCommand::galaxyRoleList:
        case AnsibleCommand::galaxyRoleRemove:
            out.program = "ansible-galaxy";
            args.emplace_back("role");
            if (request.command == AnsibleCommand::galaxyRoleList) {
                args.emplace_back("list");
            } else {
                args.emplace_back(request.command == AnsibleCommand::galaxyRoleInstall ? "install"
                                                                                       : "remove");
                add_if(args, request.roleName);
            }
            break;
        case AnsibleCommand::galaxyCollectionInstall:
            out.program = "ansible-galaxy";
            args = {"collection", "install"};
            add_if(args, request.collectionName);
            break;
        case AnsibleCommand::galaxyCollectionList:
            out.program = "ansible-galaxy";
            args = {"collection", "list"};
            break;
        case AnsibleCommand::vaultEncrypt:
        case AnsibleCommand::vaultDecrypt:
        case AnsibleCommand::vaultView:
            out.program = "ansible-vault";
            args.emplace_back(request.command == AnsibleCommand::vaultEncrypt   ? "encrypt"
                              : request.command == AnsibleCommand::vaultDecrypt ? "decrypt"
                                                                                : "view");
            add_if(args, request.vaultFile);
            break;
    }
    // Runs after the switch, so the option follows the command's own words: view secrets.yml
    // --vault-password-file <path>.
    if (vault_password_file && !is_galaxy(request.command)) {
        args.emplace_back("--vault-password-file");
        args.push_back(*vault_password_file);
    }
    args.insert(args.end(), request.extraArgs.begin(), request.extraArgs.end());
    return out;
}

std::string ansible_shell_line(std::string_view directory, const CommandLine& line) {
    // The directory goes in unquoted so that $HOME can expand; any other path must arrive already
    // quoted. With "&&" the program does not start when cd fails.
    std::string out = "cd ";
    out += directory;
    out += " && ANSIBLE_FORCE_COLOR=0 ANSIBLE_NOCOLOR=1 ";
    out += line.program;
    bool after_password_option = false;
    for (const std::string& arg : line.args) {
        out += ' ';
        // Both conditions must hold: the same path in any other position is quoted, and so is a
        // password path of another shape, in which "$HOME" then stays literal.
        if (after_password_option && is_remote_password_path(arg))
            out += arg;
        else
            out += ssh::shell_quote(arg);
        // Set after the argument is written, so it speaks about the next one only.
        after_password_option = arg == "--vault-password-file";
    }
    return out;
}

// The id is joined as given; it must satisfy is_plain_id, since the result is used unquoted.
std::string remote_project_dir(std::string_view project_id) {
    return "$HOME/.quorv/ansible/" + std::string(project_id);
}

// is_remote_password_path must accept this exact form, or the path would be quoted and $HOME would
// not expand.
std::string remote_password_file(std::string_view project_id) {
    return remote_project_dir(project_id) + "/.vault-pass";
}

}  // namespace quorv::ansible
