#include "sftp/posix_script.hpp"

#include "ssh/base/shell_quote.hpp"

namespace quorv::sftp {

using ssh::login_shell_word;

std::string posix_command(std::string_view script, bool mark) {
    if (!mark) return "exec /bin/sh -c " + login_shell_word(script);
    // The outer sh runs the script as its own sh, so that an `exit` or a trap of the script ends
    // that one alone, and then tells how it went.
    std::string outer = "/bin/sh -c \"$1\" sh; s=$?; if [ \"$s\" -eq 0 ]; then printf '\\n%s\\n' '";
    outer += kScriptDoneMark;
    outer += "' >&2; fi; exit \"$s\"";
    return "exec /bin/sh -c " + login_shell_word(outer) + " sh " + login_shell_word(script);
}

bool take_done_mark(std::string& err) {
    const std::string tail = "\n" + std::string(kScriptDoneMark) + "\n";
    if (err.size() < tail.size() || err.compare(err.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    err.resize(err.size() - tail.size());
    return true;
}

}  // namespace quorv::sftp
