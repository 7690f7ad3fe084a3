// The stored record's reader and writer, this device's "device.json", and the view.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "logging/log.hpp"
#include "pwmanager/config.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"

namespace quorv::pwmanager {

namespace fs = std::filesystem;

namespace {
constexpr const char* kTarget = "quorv_lib::pwmanager::config";

// The reader's reason without the position it appends for text input.
std::string system_text(const std::error_code& ec) {
    return ec.message();
}
}  // namespace

std::optional<PasswordManagersConfig> parse_stored_config(std::string_view text) {
    auto parsed = records::from_json<PasswordManagersConfig>(text);
    if (!parsed) {
        QLOG_WARN(kTarget, "pwmanager: stored configuration unreadable, using defaults: {}",
                  parsed.message());
        return std::nullopt;
    }
    PasswordManagersConfig config = std::move(parsed).value();
    // The path belongs to the device, not to the record, so it leaves here unset whatever the text
    // held.
    config.passbolt.cli_path.reset();
    // Out-of-range numbers are pulled to the nearest bound instead of failing the record: a
    // timeout of 5 becomes 10 and one of 1000 becomes 300.
    config.passbolt.timeout_secs = clamp_timeout_secs(config.passbolt.timeout_secs);
    config.passbolt.passphrase_remember_secs = cap_remember_secs(config.passbolt.passphrase_remember_secs);
    return config;
}

std::string stored_config_json(const PasswordManagersConfig& config) {
    // Only the members listed in the records' BOOST_DESCRIBE_STRUCT are written, so a `cli_path`
    // set in `config` is left out.
    return records::to_json(config);
}

fs::path device_settings_path(const fs::path& data_dir) {
    return data_dir / "pwmanager" / "device.json";
}

std::optional<DeviceSettings> read_device_settings(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // No warning here: a device on which no path was ever saved has no such file.
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    std::string text = buffer.str();
    auto parsed = records::from_json<DeviceSettings>(text);
    if (!parsed) {
        QLOG_WARN(kTarget, "pwmanager: {} is unreadable, ignoring it: {}", path.string(), parsed.message());
        return std::nullopt;
    }
    return std::move(parsed).value();
}

std::optional<std::string> read_device_cli_path(const fs::path& data_dir) {
    auto settings = read_device_settings(device_settings_path(data_dir));
    if (!settings || !settings->passbolt_cli_path) return std::nullopt;
    // A blank path counts as none. Otherwise the text is returned untrimmed;
    // locate_passbolt_cli_in does its own trimming.
    if (text::trim_white_space(*settings->passbolt_cli_path).empty()) return std::nullopt;
    return settings->passbolt_cli_path;
}

Status save_device_settings(const fs::path& path, const DeviceSettings& settings) {
    const fs::path folder = path.parent_path();
    // A bare file name such as "device.json" has an empty parent.
    if (folder.empty()) return make_error("No folder for the device settings");
    std::error_code ec;
    // Returns false when the folder already exists, so success is judged by `ec` and not by the
    // result.
    fs::create_directories(folder, ec);
    if (ec) return make_error(fmt::format("Could not create {}: {}", folder.string(), system_text(ec)));
    const std::string text = records::to_json_pretty(settings);
    // The atomic writer writes "device.json.tmp", flushes it and renames it over the file; its
    // sentences are "Cannot <step> <path>: <system text>", and only the rename names the file itself.
    auto written = write_file_atomic(path, text, ".tmp", 0600);
    if (!written) {
        const std::string& said = written.message();
        // The last ": " is taken because the path may contain one too: "Cannot write /a:
        // b/device.json.tmp: No space left on device" gives "No space left on device".
        auto colon = said.rfind(": ");
        std::string reason = colon == std::string::npos ? said : said.substr(colon + 2);
        fs::path temp = path;
        temp += ".tmp";
        // Searching backwards from position 0 can match only at the start, so the same words
        // inside a path do not count.
        const bool renaming = said.rfind("Cannot replace ", 0) == 0;
        return make_error(fmt::format("Could not write {}: {}", (renaming ? path : temp).string(), reason));
    }
    return ok_status();
}

// Reduces each secret to a yes or no, so that no secret text enters the view.
PasswordManagersConfigView build_config_view(const PasswordManagerSettings& settings,
                                             const PassphraseProbe& probe) {
    const PassboltConfig& p = settings.passbolt();
    PasswordManagersConfigView view;
    view.enabled = settings.config.enabled;
    view.passbolt.cli_path = p.cli_path;
    view.passbolt.credentials = p.credentials;
    view.passbolt.server_address = p.server_address;
    view.passbolt.mfa_mode = p.mfa_mode;
    // Bounded again, so the view stays in range even for settings that did not come through
    // parse_stored_config.
    view.passbolt.timeout_secs = clamp_timeout_secs(p.timeout_secs);
    // An empty secret counts as not stored.
    auto present = [](const std::optional<crypto::SecretBytes>& s) { return s.has_value() && !s->empty(); };
    view.passbolt.has_private_key = present(settings.private_key);
    view.passbolt.has_passphrase = present(settings.passphrase);
    view.passbolt.has_totp_secret = present(settings.totp_secret);
    // Taken through the resolver, since the view's mode is not optional: an unset mode is shown as
    // Ask.
    view.passbolt.passphrase_mode = settings.passphrase_mode();
    view.passbolt.passphrase_remember_secs = cap_remember_secs(p.passphrase_remember_secs);
    // The probe may be empty, and calling an empty std::function throws; without one, nothing is
    // reported as remembered.
    view.passbolt.passphrase_cached = probe ? probe(settings) : false;
    return view;
}

}  // namespace quorv::pwmanager
