/*
 * Finds which tofu version a project folder asks for, and changes that pin or deletes an installed
 * version. A lookup tries the pin file first and scans the .tf files only when that gives no text,
 * recording in the result which source won. Reads turn failures into an absent value, whereas
 * writes and removals report them as a Status.
 */
#include "tofu/cli/pins.hpp"

#include <system_error>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/regular_file.hpp"
#include "text/utf8.hpp"
#include "toolchain/tofu_binary.hpp"

namespace quorv::tofu {

namespace fs = std::filesystem;

namespace {

// ASCII white space, as the pin file and the .tf lines are trimmed.
std::string_view trim(std::string_view s) {
    // Spelled out instead of using std::isspace, which depends on the locale and is undefined for
    // negative char values, such as UTF-8 bytes where char is signed.
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::string> read_text(const fs::path& path) {
    auto file = RegularFile::open(path);
    if (!file) return std::nullopt;
    std::string text;
    if (!file->read_rest(text)) return std::nullopt;
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace

std::string not_installed_text(std::string_view version) {
    return "OpenTofu " + std::string(version) + " is not installed";
}

// Works by peeling the line from both ends: for required_version = "= 1.6.2" the key and first
// equals sign go, then the quotes, then the inner equals sign, leaving 1.6.2.
std::optional<std::string> parse_required_version(std::string_view config) {
    constexpr std::string_view kKey = "required_version";
    std::string_view line;
    bool found = false;
    while (!config.empty()) {
        const std::size_t lf = config.find('\n');
        std::string_view raw = config.substr(0, lf);
        config = lf == std::string_view::npos ? std::string_view{} : config.substr(lf + 1);
        if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
        raw = trim(raw);
        // The first line with this prefix settles the result: if it holds a constraint, later
        // lines are not tried. A longer name such as required_version_x also stops the search,
        // then fails the equals sign test.
        if (raw.substr(0, kKey.size()) == kKey) {
            line = raw;
            found = true;
            break;
        }
    }
    if (!found) return std::nullopt;
    std::string_view rest = trim(line.substr(kKey.size()));
    if (rest.empty() || rest.front() != '=') return std::nullopt;
    rest = trim(rest.substr(1));
    while (!rest.empty() && rest.front() == '"') rest.remove_prefix(1);
    while (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
    rest = trim(rest);
    if (rest.empty()) return std::nullopt;
    if (rest.front() == '=') {
        rest = trim(rest.substr(1));
        if (rest.empty()) return std::nullopt;
    }
    const char first = rest.front();
    if (first == '<' || first == '>' || first == '!' || first == '~') return std::nullopt;
    // Only digits and dots may remain, so a list like "1.6.0, < 2.0", a suffix like 1.6.0-beta1 or
    // a comment after the closing quote gives no pin.
    for (char c : rest)
        if (!(c == '.' || (c >= '0' && c <= '9'))) return std::nullopt;
    return std::string(rest);
}

std::optional<VersionPin> read_version_pin(const fs::path& project_dir) {
    if (auto text = read_text(project_dir / std::string(kPinFile))) {
        const std::string_view v = toolchain::strip_leading_v(trim(*text));
        // A blank pin file does not count as a pin; the search goes on to the .tf files.
        if (!v.empty()) return VersionPin{std::string(v), std::string(kPinFile)};
    }
    std::error_code ec;
    fs::directory_iterator it(project_dir, ec);
    if (ec) return std::nullopt;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->path().extension() != ".tf") continue;
        auto text = read_text(it->path());
        if (!text) continue;
        if (auto version = parse_required_version(*text))
            return VersionPin{std::move(*version), std::string(kRequiredVersionSource)};
    }
    return std::nullopt;
}

Status write_version_pin(const fs::path& project_dir, const std::optional<std::string>& version) {
    const fs::path file = project_dir / std::string(kPinFile);
    if (!version) {
        std::error_code ec;
        // Removing a file that does not exist leaves ec clear, so clearing an absent pin succeeds.
        fs::remove(file, ec);
        if (ec) return make_error(Errc::io, ec.message());
        return ok_status();
    }
    const std::string text = std::string(trim(*version)) + "\n";
    return write_file_atomic(file, text, ".tmp", 0644);
}

Status remove_tofu_version(const fs::path& data_dir, std::string_view version) {
    const auto exe = toolchain::installed_tofu_exe(data_dir, version);
    std::error_code ec;
    if (!exe || !fs::is_regular_file(*exe, ec))
        return make_error(Errc::not_found, not_installed_text(version));
    // Takes the whole folder around the executable, so the check above must come first: it ensures
    // that the path names an existing regular file.
    fs::remove_all(exe->parent_path(), ec);
    if (ec) return make_error(Errc::io, ec.message());
    return ok_status();
}

}  // namespace quorv::tofu
