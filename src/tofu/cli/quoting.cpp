/*
 * Builds the shell text that runs tofu on a remote host, keeping secret values out of it. The
 * script holds only the names, offsets and lengths of the secrets, while their bytes travel
 * separately as input, so both must be made from the same list in the same order. Folder and
 * arguments are quoted for the remote shell, apart from a leading home reference.
 */
#include "tofu/cli/quoting.hpp"

#include "ssh/base/shell_quote.hpp"

namespace quorv::tofu {

std::string quote_shell_arg(std::string_view word) {
    if (word.find_first_of(" '\"") == std::string_view::npos) return std::string(word);
    std::string out = "'";
    for (char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

// The home part stays in double quotes so the remote shell expands it, while the rest is literal:
// ~/my infra becomes "$HOME"/'my infra'. A form like ~bob/x matches neither head and is quoted
// whole.
std::string remote_folder_word(std::string_view folder) {
    constexpr std::string_view kHome = "\"$HOME\"";
    for (std::string_view head : {std::string_view("~"), std::string_view("$HOME")}) {
        if (folder == head) return std::string(kHome);
        if (folder.size() > head.size() && folder.starts_with(head) && folder[head.size()] == '/') {
            std::string_view rest = folder.substr(head.size() + 1);
            std::string out = std::string(kHome) + "/";
            if (!rest.empty()) out += ssh::shell_quote(rest);
            return out;
        }
    }
    return ssh::shell_quote(folder);
}

std::string tofu_remote_env_prefix() {
    return "TF_IN_AUTOMATION=1 TF_INPUT=0";
}

namespace {

constexpr std::string_view kStagingFailed =
    "{ echo 'Could not stage the secret environment on the remote host.' >&2; exit 1; }";

// Reads the standard input into a private file, exports each value from its slice of the file
// (byte for byte: the "." keeps trailing line feeds from the command substitution), and removes
// the file. The umask is the caller's again for the tool.
std::string secret_preamble(const EnvPairs& secrets) {
    const std::string failed(kStagingFailed);
    std::string s;
    s += "u=$(umask); umask 077; f=$(mktemp) || " + failed + "\n";
    // The signal traps call exit so that the EXIT trap also deletes the file on a hangup,
    // interrupt or termination; the codes are 128 plus the signal number.
    s += "trap 'rm -f \"$f\"' EXIT; trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM\n";
    s += "umask \"$u\"\n";
    s += "cat > \"$f\" || " + failed + "\n";
    std::size_t offset = 0;
    for (const auto& [name, value] : secrets) {
        // Offsets count bytes: for values of 3 and 5 bytes the slices are skip=0 count=3 and
        // skip=3 count=5. Names enter the script unquoted, so they must be valid shell variable
        // names.
        s += "v=$(dd if=\"$f\" bs=1 skip=" + std::to_string(offset) +
             " count=" + std::to_string(value.size()) + " 2>/dev/null; echo .)\n";
        s += "export " + name + "=\"${v%.}\"\n";
        offset += value.size();
    }
    s += "unset v; rm -f \"$f\"\n";
    return s;
}

}  // namespace

std::string remote_tofu_script(std::string_view folder, const EnvPairs& secrets,
                               const std::vector<std::string>& args, bool automation) {
    std::string script;
    if (!secrets.empty()) script = secret_preamble(secrets);
    // With && a failed cd ends the script with its error, and tofu does not run in the wrong
    // folder.
    script += "cd " + remote_folder_word(folder) + " && ";
    if (automation) script += tofu_remote_env_prefix() + " ";
    script += "tofu";
    for (const std::string& a : args) script += " " + ssh::shell_quote(a);
    return script;
}

RemoteTofuCommand remote_tofu_command(std::string_view folder, const EnvPairs& secrets,
                                      const std::vector<std::string>& args, bool automation) {
    RemoteTofuCommand out;
    out.command = ssh::posix_sh_command(remote_tofu_script(folder, secrets, args, automation));
    // Values are joined without separators, since secret_preamble cuts them apart by length alone.
    for (const auto& [name, value] : secrets) out.input += value;
    return out;
}

}  // namespace quorv::tofu
