#include "app/command_line.hpp"

#include "update/update_check.hpp"

namespace quorv::app {

std::string version_text() {
    return "quorv " + std::string(update::kRunningVersion) + "\n";
}

std::string help_text() {
    return "Usage: quorv [--headless]\n"
           "\n"
           "Quorv, a workbench for remote machines: SSH, SFTP, tunnels, remote desktops and an\n"
           "encrypted vault.\n"
           "\n"
           "Options:\n"
           "  --headless   run without a window; the page's address is printed on standard output\n"
           "  -h, --help   print this help and exit\n"
           "  --version    print the version and exit\n";
}

std::optional<std::string> command_line_answer(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--help" || a == "-h") return help_text();
        if (a == "--version") return version_text();
    }
    return std::nullopt;
}

}  // namespace quorv::app
