// The OpenTofu version a project pins: the pin file ".opentofu-version" in its folder, else the
// first exact `required_version` of its .tf files (a constraint pins nothing). Reading is lenient:
// what cannot be read counts as absent. Also writing the pin file and removing an installed version.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::tofu {

inline constexpr std::string_view kPinFile = ".opentofu-version";
inline constexpr std::string_view kRequiredVersionSource = "required_version";

struct VersionPin {
    std::string version;
    std::string source;  // ".opentofu-version" or "required_version"
    bool operator==(const VersionPin&) const = default;
};

// The exact version of the first line that begins with "required_version", or none.
std::optional<std::string> parse_required_version(std::string_view config);

std::optional<VersionPin> read_version_pin(const std::filesystem::path& project_dir);

// With a version: the file holds it trimmed of white space and one LF; without: the file is
// deleted (a missing one is fine). Failures carry the system's text.
Status write_version_pin(const std::filesystem::path& project_dir, const std::optional<std::string>& version);

// Deletes the version's folder when it holds its executable, else "OpenTofu {} is not installed".
Status remove_tofu_version(const std::filesystem::path& data_dir, std::string_view version);

// "OpenTofu {} is not installed"
std::string not_installed_text(std::string_view version);

}  // namespace quorv::tofu
