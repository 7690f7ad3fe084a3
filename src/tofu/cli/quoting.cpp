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

std::string tofu_remote_env_prefix() {
    return "TF_IN_AUTOMATION=1 TF_INPUT=0";
}

std::string remote_run_line(std::string_view folder, const EnvPairs& env,
                            const std::vector<std::string>& args) {
    std::string line = "cd " + quote_shell_arg(folder) + " && " + tofu_remote_env_prefix();
    for (const auto& [name, value] : env) line += " " + name + "=" + ssh::shell_quote(value);
    line += " tofu";
    for (const std::string& a : args) line += " " + ssh::shell_quote(a);
    return line;
}

std::string remote_cli_line(std::string_view folder, const std::vector<std::string>& args) {
    std::string line = "cd " + quote_shell_arg(folder) + " && tofu";
    for (const std::string& a : args) line += " " + ssh::shell_quote(a);
    return line;
}

}  // namespace quorv::tofu
