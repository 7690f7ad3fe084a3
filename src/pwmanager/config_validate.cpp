#include "pwmanager/config_validate.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include <fmt/format.h>

#include "core/wipe.hpp"
#include "platform/unique_fd.hpp"
#include "pwmanager/cli_location.hpp"
#include "pwmanager/url.hpp"
#include "records/json_text.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

namespace {

std::size_t count_code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); i += text::code_point_at(s, i).length) ++n;
    return n;
}

// The message of a vetting step without the provider name in front.
std::string without_provider(std::string message) {
    const std::string prefix = std::string(kProviderName) + ": ";
    if (message.rfind(prefix, 0) == 0) message.erase(0, prefix.size());
    return message;
}

}  // namespace

std::string_view io_error_kind_description(int e) noexcept {
    switch (e) {
        case ENOENT:
            return "entity not found";
        case EACCES:
        case EPERM:
            return "permission denied";
        case EISDIR:
            return "is a directory";
        case ENOTDIR:
            return "not a directory";
        case ELOOP:
            return "filesystem loop or indirection limit (e.g. symlink loop)";
        case ENAMETOOLONG:
            return "invalid filename";
        case EINVAL:
            return "invalid input parameter";
        case EINTR:
            return "operation interrupted";
        case EAGAIN:
            return "operation would block";
        case ENOMEM:
            return "out of memory";
        case EBUSY:
        case ETXTBSY:
            return "resource busy";
        case EROFS:
            return "read-only filesystem or storage medium";
        case ENOSPC:
            return "no storage space";
        case EFBIG:
            return "file too large";
        case ETIMEDOUT:
            return "timed out";
        default:
            return "uncategorized error";
    }
}

std::string key_file_read_error(int error_number) {
    return "Could not read the private key file: " + std::string(io_error_kind_description(error_number));
}

std::string key_file_not_text_error() {
    return "The private key file is not text (an armored key is expected)";
}

Result<std::optional<std::string>> validate_cli_path(const std::optional<std::string>& path,
                                                     bool check_program) {
    if (!path) return std::optional<std::string>{};
    std::string_view trimmed = text::trim_white_space(*path);
    if (trimmed.empty()) return std::optional<std::string>{};
    bool bad = count_code_points(trimmed) > 4096;
    for (std::size_t i = 0; i < trimmed.size() && !bad;) {
        auto cp = text::code_point_at(trimmed, i);
        if (cp.value < 0x20 || (cp.value >= 0x7F && cp.value <= 0x9F)) bad = true;
        i += cp.length;
    }
    if (bad) return make_error("The CLI path is not valid");
    const std::filesystem::path program{std::string(trimmed)};
    if (!is_network_path(trimmed) && !program.is_absolute())
        return make_error("The CLI path must be absolute (or leave it empty to find passbolt on PATH)");
    if (auto checked = check_cli_program(program); !checked)
        return make_error(without_provider(checked.message()));
    if (check_program) {
        auto verified = verify_passbolt_cli(program);
        if (!verified) return make_error(without_provider(verified.message()));
    }
    return std::optional<std::string>(std::string(trimmed));
}

Result<std::string> validate_server_address(std::string_view address) {
    std::string_view trimmed = text::trim_white_space(address);
    if (trimmed.empty()) return std::string();
    if (count_code_points(trimmed) > kMaxServerAddressChars)
        return make_error("The server address is too long");
    for (std::size_t i = 0; i < trimmed.size();) {
        auto cp = text::code_point_at(trimmed, i);
        if (cp.value <= 0x20 || (cp.value >= 0x7F && cp.value <= 0x9F) || text::is_white_space(cp.value))
            return make_error("The server address cannot contain spaces or control characters");
        i += cp.length;
    }
    auto url = parse_url(trimmed);
    if (!url) return make_error("The server address is not a valid URL (e.g. https://passbolt.example.com)");
    if (url->scheme != "https") return make_error("The server address must start with https://");
    if (!url->username.empty() || !url->password.empty())
        return make_error("The server address cannot contain a user name or password");
    if (url->host.empty()) return make_error("The server address has no host name");
    if (url->query || url->fragment)
        return make_error("The server address cannot have a query (?…) or a fragment (#…)");
    std::string href = url->href();
    while (!href.empty() && href.back() == '/') href.pop_back();
    return href;
}

Status check_armored_private_key(std::string_view key) {
    if (key.size() > kMaxKeyBytes) return make_error("The private key is too large to be an OpenPGP key");
    if (key.find('\0') != std::string_view::npos)
        return make_error("The private key contains a NUL character");
    auto header = key.find(kArmorHeader);
    auto tail = key.find(kArmorTail);
    if (header == std::string_view::npos || tail == std::string_view::npos || header >= tail)
        return make_error(
            fmt::format("That is not an armored OpenPGP private key: it must contain \"{}\" "
                        "(Passbolt's recovery kit, passbolt-recovery-kit.txt)",
                        kArmorHeader));
    return ok_status();
}

Result<crypto::SecretBytes> read_private_key_file(std::string_view raw_path) {
    std::string_view path_text = text::trim_white_space(raw_path);
    if (is_network_path(path_text))
        return make_error("The private key file must be on this computer, not on a network share");
    const std::string path(path_text);
    if (!std::filesystem::path(path).is_absolute())
        return make_error("The private key file must be given with its full path");
    constexpr const char* kNotAFile = "The private key path is not a file";
    constexpr const char* kTooLarge = "The private key file is too large to be an OpenPGP key";
    // No link is followed at the last step, and a FIFO cannot hold the open.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        int err = errno;
        if (err == ELOOP || err == ENXIO) return make_error(kNotAFile);
        return make_error(key_file_read_error(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_error(key_file_read_error(errno));
    if (!S_ISREG(st.st_mode)) return make_error(kNotAFile);
    if (static_cast<std::uint64_t>(st.st_size) > kMaxKeyBytes) return make_error(kTooLarge);
    crypto::SecretBytes buffer(kMaxKeyBytes + 1);
    std::size_t got = 0;
    while (got < buffer.size()) {
        ssize_t n = ::read(fd.get(), buffer.data() + got, buffer.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(key_file_read_error(errno));
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > kMaxKeyBytes) return make_error(kTooLarge);
    buffer.resize(got);
    if (!records::is_valid_utf8(buffer.view())) return make_error(key_file_not_text_error());
    QUORV_CHECK(check_armored_private_key(buffer.view()));
    return buffer;
}

Result<crypto::SecretBytes> validate_totp_secret(std::string_view secret) {
    std::string normalised;
    WipeOnExit wipe_normalised(normalised);
    for (std::size_t i = 0; i < secret.size();) {
        auto cp = text::code_point_at(secret, i);
        std::string_view bytes = secret.substr(i, cp.length);
        i += cp.length;
        if (cp.value == '-' || text::is_white_space(cp.value)) continue;
        if (cp.value >= 'a' && cp.value <= 'z') {
            normalised += static_cast<char>(cp.value - 'a' + 'A');
        } else {
            normalised += bytes;
        }
    }
    std::string_view checked = normalised;
    while (!checked.empty() && checked.back() == '=') checked.remove_suffix(1);
    if (checked.size() < 16 || normalised.size() > 256)
        return make_error(
            "The TOTP secret should be the base32 seed shown when MFA was set up (at least 16 characters)");
    for (char c : checked)
        if (!((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7')))
            return make_error("The TOTP secret must be base32 (letters A–Z and digits 2–7)");
    return crypto::SecretBytes::copy_of(normalised);
}

Result<ValidatedPasswordManagersInput> validate_passbolt_input(
    const PasswordManagersConfigInput& input, const std::optional<std::string>& previous_cli_path) {
    const PassboltConfigInput& in = input.passbolt;
    bool changed = false;
    if (input.enabled) {
        std::string_view next = in.cli_path ? text::trim_white_space(*in.cli_path) : std::string_view{};
        if (!previous_cli_path) {
            changed = true;
        } else {
            changed = !next.empty() && next != text::trim_white_space(*previous_cli_path);
        }
    }
    QUORV_TRY(std::optional<std::string> cli_path, validate_cli_path(in.cli_path, changed));
    QUORV_TRY(std::string server_address, validate_server_address(in.server_address));

    ValidatedPasswordManagersInput out;
    out.config.enabled = input.enabled;
    PassboltConfig& p = out.config.passbolt;
    p.credentials = in.credentials;
    p.server_address = std::move(server_address);
    p.cli_path = std::move(cli_path);
    p.mfa_mode = in.mfa_mode;
    p.timeout_secs = in.timeout_secs ? clamp_timeout_secs(*in.timeout_secs) : kDefaultTimeoutSecs;
    p.passphrase_mode = in.passphrase_mode;
    p.passphrase_remember_secs =
        in.passphrase_remember_secs ? cap_remember_secs(*in.passphrase_remember_secs) : kDefaultRememberSecs;

    auto non_blank = [](const std::optional<std::string>& s) {
        return s && !text::trim_white_space(*s).empty();
    };
    if (in.clear_private_key) {
        out.private_key = secret_update::Clear{};
    } else if (non_blank(in.private_key_file)) {
        QUORV_TRY(crypto::SecretBytes key, read_private_key_file(*in.private_key_file));
        out.private_key = secret_update::Set{std::move(key)};
    } else if (non_blank(in.private_key)) {
        std::string_view key = text::trim_white_space(*in.private_key);
        QUORV_CHECK(check_armored_private_key(key));
        out.private_key = secret_update::Set{crypto::SecretBytes::copy_of(key)};
    } else {
        out.private_key = secret_update::Keep{};
    }

    if (in.passphrase_mode == PassphraseMode::Ask) {
        if (in.clear_passphrase) {
            out.passphrase = secret_update::Clear{};
        } else {
            out.passphrase = secret_update::ClearIfWasStored{};
        }
    } else if (in.clear_passphrase) {
        out.passphrase = secret_update::Clear{};
    } else if (in.passphrase && !in.passphrase->empty()) {
        if (in.passphrase->find('\0') != std::string::npos)
            return make_error("The passphrase contains a NUL character");
        if (in.passphrase->size() > kMaxPassphraseBytes) return make_error("The passphrase is too long");
        out.passphrase = secret_update::Set{crypto::SecretBytes::copy_of(*in.passphrase)};
    } else {
        out.passphrase = secret_update::Keep{};
    }

    if (in.clear_totp_secret) {
        out.totp_secret = secret_update::Clear{};
    } else if (non_blank(in.totp_secret)) {
        QUORV_TRY(crypto::SecretBytes totp, validate_totp_secret(*in.totp_secret));
        out.totp_secret = secret_update::Set{std::move(totp)};
    } else {
        out.totp_secret = secret_update::Keep{};
    }
    return out;
}

}  // namespace quorv::pwmanager
