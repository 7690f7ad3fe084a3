/*
 * Checks which private key files from a list of names exist under a home directory, and words the
 * errors of security-key providers. The caller passes the names in, so the search itself is tied
 * to no fixed set.
 */
#include "ssh/sshconf/default_keys.hpp"

#include <array>
#include <system_error>

namespace quorv::ssh::sshconf {

std::span<const std::string_view> default_key_file_names() {
    // Static storage keeps the array alive after the return, so the span stays valid for the whole
    // run.
    static constexpr std::array<std::string_view, 5> names = {"id_rsa", "id_ecdsa", "id_ecdsa_sk",
                                                              "id_ed25519", "id_ed25519_sk"};
    return names;
}

std::vector<std::filesystem::path> find_default_key_files(std::span<const std::string_view> names,
                                                          const std::filesystem::path& home) {
    std::vector<std::filesystem::path> found;
    for (std::string_view name : names) {
        std::filesystem::path path = home / ".ssh" / name;
        std::error_code error;
        // The error_code overload reports a failure instead of throwing, so one unreadable path
        // costs only its own entry.
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status)) continue;
        found.push_back(std::move(path));
    }
    return found;
}

std::optional<std::string> sk_provider_error_text(std::string_view provider, std::int32_t code) {
    switch (code) {
        case -4:
            return std::string("device not found");
        case -3:
            return std::nullopt;
        case -2:
            return "provider \"" + std::string(provider) + "\": feature not supported";
        default:
            return "provider \"" + std::string(provider) + "\" failure " + std::to_string(code);
    }
}

}  // namespace quorv::ssh::sshconf
