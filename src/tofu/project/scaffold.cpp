/*
 * Prepares a new project's directory and puts a starter main.tf in it. The directory comes first,
 * then a look for an existing main.tf, and the text is built and written when that look finds
 * nothing, so repeating the call keeps the user's edits.
 */
#include "tofu/project/scaffold.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace quorv::tofu {

namespace fs = std::filesystem;

std::string scaffold_text(std::string_view name) {
    std::string out = "# OpenTofu project: ";
    out += name;
    out +=
        "\n#\n# Add your provider and resource configurations below.\n\nterraform {\n"
        "  required_version = \">= 1.6.0\"\n}\n";
    return out;
}

Status write_tofu_scaffold(const std::string& path, std::string_view name) {
    const fs::path dir = path.empty() ? fs::path(".") : fs::path(path);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
        if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
        return make_error(Errc::io, "Failed to create directory: " + ec.message());
    }
    const fs::path main = dir / "main.tf";
    // Links are not followed here, so even a dangling link named main.tf counts as existing and is
    // not written through.
    std::error_code exists_ec;
    (void)fs::symlink_status(main, exists_ec);
    if (!exists_ec) return ok_status();
    std::ofstream out(main, std::ios::binary | std::ios::trunc);
    const std::string text = scaffold_text(name);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a late write failure shows in the stream state tested next.
    out.close();
    if (!out) {
        const std::error_code write_ec(errno != 0 ? errno : EIO, std::generic_category());
        return make_error(Errc::io, "Failed to write main.tf: " + write_ec.message());
    }
    return ok_status();
}

}  // namespace quorv::tofu
