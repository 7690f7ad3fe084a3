/*
 * Picks the passbolt program, a configured path first and the folders of PATH second, and passes
 * either choice through the same vetting. The vetting goes from rules on the path's text, to the
 * file's existence, to who may write to the file and its folders. A configured path that fails is
 * an error and does not fall back to PATH.
 */
#include "pwmanager/cli_location.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "pwmanager/file_safety.hpp"
#include "records/json_text.hpp"
#include "text/shorten.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

namespace fs = std::filesystem;

std::string_view install_hint() {
    return "Install go-passbolt-cli (the `passbolt` command): a release deb/rpm/zip from "
           "https://github.com/passbolt/go-passbolt-cli/releases (on Debian or Ubuntu: "
           "`sudo apt install ./go-passbolt-cli_*.deb`). Then put it on PATH or set its path here.";
}

bool is_network_path(std::string_view path) noexcept {
    std::string_view rest = text::trim_white_space_start(path);
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    // Mixed pairs count too, and "//usr/bin/passbolt" is refused as well; a single leading slash
    // passes.
    return rest.size() >= 2 && separator(rest[0]) && separator(rest[1]);
}

Status check_cli_program(const fs::path& path) {
    // Tested before the absolute rule, because "//host/passbolt" counts as absolute on POSIX and
    // would pass it.
    if (is_network_path(path.native()))
        return make_error("Passbolt: the CLI must be on this computer, not on a network share");
    if (!path.is_absolute()) return make_error("Passbolt: the CLI path must be absolute");
    std::string name = path.filename().native();
    // A name that is not UTF-8 is emptied, so it fails the comparison below and none of its bytes
    // reach the message.
    if (!records::is_valid_utf8(name)) name.clear();
    std::string lower;
    for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "passbolt" && lower != "passbolt.exe")
        return make_error(
            fmt::format("Passbolt: the CLI must be the passbolt program itself (a file named passbolt or "
                        "passbolt.exe), not '{}'",
                        text::clean_and_shorten(name, 80)));
    return ok_status();
}

Result<fs::path> verify_passbolt_cli(const fs::path& path) {
    QUORV_CHECK(check_cli_program(path));
    std::error_code ec;
    // Follows links. `ec` is not looked at, so a path that cannot be examined is also reported as
    // "no CLI".
    if (!fs::is_regular_file(path, ec))
        return make_error(fmt::format("Passbolt: no CLI at {}. {}", path.string(), install_hint()));
    fs::path canonical = fs::canonical(path, ec);
    if (ec)
        return make_error(
            fmt::format("Passbolt: the CLI at {} cannot be read: {}", path.string(), ec.message()));
    QUORV_CHECK(check_not_writable_by_others(canonical, "the CLI"));
    // Both the folder of the resolved file and, below, the folder of the given path are checked:
    // when the path is a link, writing to the second is enough to point it elsewhere.
    if (canonical.has_parent_path())
        QUORV_CHECK(check_not_writable_by_others(canonical.parent_path(), "the CLI's folder"));
    if (path.has_parent_path())
        QUORV_CHECK(check_not_writable_by_others(path.parent_path(), "the CLI's folder"));
    return path;
}

namespace {

bool is_executable_file(const fs::path& candidate) {
    struct stat st {};
    // Folders usually carry the execute bit too, hence the regular file test.
    if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

Result<fs::path> locate_passbolt_cli_in(const std::optional<std::string>& configured,
                                        const std::optional<std::string>& search_path,
                                        const fs::path& current_folder) {
    if (configured) {
        std::string_view trimmed = text::trim_white_space(*configured);
        if (!trimmed.empty()) return verify_passbolt_cli(fs::path(std::string(trimmed)));
    }
    std::optional<fs::path> found;
    if (search_path) {
        std::string_view rest = *search_path;
        while (!found) {
            auto colon = rest.find(':');
            // Without a colon the count is npos and the entry is all that remains. "/usr/bin:"
            // gives "/usr/bin" and then an empty entry.
            std::string_view entry = rest.substr(0, colon);
            // An empty entry is the current folder, as the shell reads PATH.
            fs::path folder = entry.empty() ? fs::path(".") : fs::path(std::string(entry));
            fs::path candidate = folder / "passbolt";
            if (is_executable_file(candidate.is_absolute() ? candidate : current_folder / candidate))
                found = candidate;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (!found)
        return make_error(fmt::format("Passbolt: the passbolt CLI was not found. {}", install_hint()));
    // The vetting refuses relative paths: with the current folder "/home/u", the entry "." gives
    // "./passbolt", which becomes "/home/u/passbolt" here.
    if (!found->is_absolute()) found = (current_folder / *found).lexically_normal();
    return verify_passbolt_cli(*found);
}

Result<fs::path> locate_passbolt_cli(const std::optional<std::string>& configured) {
    const char* path = std::getenv("PATH");
    std::error_code ec;
    // On failure `cwd` is empty, so a hit from a relative PATH entry stays relative and is
    // refused.
    fs::path cwd = fs::current_path(ec);
    return locate_passbolt_cli_in(configured, path ? std::optional<std::string>(path) : std::nullopt, cwd);
}

}  // namespace quorv::pwmanager
