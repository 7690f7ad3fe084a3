// The stored settings record, this device's file and the view: defaults, bounds, the exact JSON.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "pwmanager/config.hpp"
#include "records/records.hpp"
#include "support/log_capture.hpp"
#include "support/temp_home.hpp"

namespace quorv::pwmanager {
namespace {

namespace fs = std::filesystem;

// Pins down three forms of the password manager settings: the stored JSON record, the device file
// that holds the program path, and the view given to callers. Record tests work on plain strings,
// in both directions between text and structure. Device tests write real files under a temporary
// home and read them back, comparing raw text so that the layout counts too. The view test builds
// settings in memory and compares the serialized result. Tests that count log lines clear the
// capture just before the call they measure.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(StoredConfig, MissingKeysTakeTheirDefaultsAndTheModeStaysUnset) {
    // An empty object is a valid record, not an unreadable one, so parsing succeeds and every
    // absent key falls back on its own.
    auto config = parse_stored_config("{}");
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->enabled);
    EXPECT_EQ(config->passbolt.credentials, PassboltCredentials::Quorv);
    EXPECT_EQ(config->passbolt.server_address, "");
    EXPECT_EQ(config->passbolt.mfa_mode, MfaMode::None);
    EXPECT_EQ(config->passbolt.timeout_secs, 60u);
    EXPECT_EQ(config->passbolt.passphrase_remember_secs, 900u);
    // Parsing keeps "no mode given" apart from "ask", while default_config() fills the mode in.
    // The difference matters later: a record without a mode can resolve to "stored" when a
    // passphrase is in the vault.
    EXPECT_FALSE(config->passbolt.passphrase_mode.has_value());
    EXPECT_EQ(default_config().passbolt.passphrase_mode, PassphraseMode::Ask);
}

TEST(StoredConfig, NumbersAreBroughtIntoTheirBoundsOnEveryRead) {
    struct Case {
        std::uint32_t timeout, remember, want_timeout, want_remember;
    };
    // Timeouts are held to 10..300 and remember times to 0..28800. Case{9, 28800, 10, 28800} lifts
    // 9 to 10 and keeps 28800, which is still allowed; Case{301, 28801, 300, 28800} pulls both
    // down by one. Zero is a valid remember time but not a valid timeout.
    for (auto c : {Case{0, 0, 10, 0}, Case{5000, 100000, 300, 28800}, Case{9, 28800, 10, 28800},
                   Case{301, 28801, 300, 28800}, Case{10, 1, 10, 1}, Case{300, 900, 300, 900}}) {
        // Doubled braces are fmt's escape for literal ones, so just the two single pairs take the
        // numbers.
        auto config = parse_stored_config(fmt::format(
            R"({{"enabled":true,"passbolt":{{"timeout_secs":{},"passphrase_remember_secs":{}}}}})", c.timeout,
            c.remember));
        ASSERT_TRUE(config.has_value());
        EXPECT_EQ(config->passbolt.timeout_secs, c.want_timeout) << c.timeout;
        EXPECT_EQ(config->passbolt.passphrase_remember_secs, c.want_remember) << c.remember;
    }
}

TEST(StoredConfig, UnreadableRecordsGiveNothingWithAWarning) {
    auto& log = test::LogCapture::get();
    // In order: an unknown word, a repeated key, a negative number, an unknown mode, text that is
    // not JSON, and a wrong type. One bad field rejects the whole record. A timeout of 5000 is
    // brought into bounds, but -1 is refused.
    for (std::string text :
         {R"({"passbolt":{"credentials":"vault"}})", R"({"enabled":true,"enabled":false})",
          R"({"passbolt":{"timeout_secs":-1}})", R"({"passbolt":{"passphrase_mode":"never"}})", "not json",
          R"({"enabled":"yes"})"}) {
        // Cleared for each text, so that the count of one belongs to this text alone.
        log.clear();
        EXPECT_FALSE(parse_stored_config(text).has_value()) << text;
        EXPECT_EQ(log.count("pwmanager: stored configuration unreadable, using defaults: "), 1u) << text;
    }
    // Unknown keys do not spoil a record, and neither does a cli_path, although the writer leaves
    // that key out.
    EXPECT_TRUE(
        parse_stored_config(R"({"other":1,"passbolt":{"cli_path":"/x/passbolt","extra":[]}})").has_value());
}

TEST(StoredConfig, WritesCompactJsonInFieldOrderWithoutCliPathOrAnUnsetMode) {
    PasswordManagersConfig config;
    config.enabled = true;
    config.passbolt.server_address = "https://pb.example.com";
    // Set so that the comparison below proves its absence: the path belongs to the device file,
    // not to the stored record.
    config.passbolt.cli_path = "/opt/passbolt";
    config.passbolt.passphrase_mode = PassphraseMode::Ask;
    EXPECT_EQ(
        stored_config_json(config),
        R"({"enabled":true,"passbolt":{"credentials":"quorv","server_address":"https://pb.example.com",)"
        R"("mfa_mode":"none","timeout_secs":60,"passphrase_mode":"ask","passphrase_remember_secs":900}})");
    // An empty mode drops its key instead of writing null, so that the record reads back as unset.
    config.passbolt.passphrase_mode.reset();
    config.passbolt.credentials = PassboltCredentials::CliConfig;
    config.passbolt.mfa_mode = MfaMode::TotpSecret;
    EXPECT_EQ(
        stored_config_json(config),
        R"({"enabled":true,"passbolt":{"credentials":"cli_config","server_address":"https://pb.example.com",)"
        R"("mfa_mode":"totp_secret","timeout_secs":60,"passphrase_remember_secs":900}})");
}

TEST(DeviceSettings, WrittenPrettyByRenameAndReadBack) {
    test::TempHome home;
    const fs::path path = device_settings_path(home.data_dir());
    EXPECT_EQ(path, home.data_dir() / "pwmanager" / "device.json");
    // Nothing here creates the pwmanager folder beforehand; saving has to make it.
    ASSERT_TRUE(save_device_settings(path, DeviceSettings{}).ok());
    EXPECT_EQ(read_file(path), "{\n  \"passbolt_cli_path\": null\n}");
    ASSERT_TRUE(save_device_settings(path, DeviceSettings{"/usr/local/bin/passbolt"}).ok());
    EXPECT_EQ(read_file(path), "{\n  \"passbolt_cli_path\": \"/usr/local/bin/passbolt\"\n}");
    // The text goes to a ".tmp" neighbour which is then renamed onto the path, so none may remain
    // after success.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
    EXPECT_EQ(read_device_cli_path(home.data_dir()), "/usr/local/bin/passbolt");
}

TEST(DeviceSettings, BlankMissingAndUnreadableFilesGiveNoPath) {
    test::TempHome home;
    const fs::path path = device_settings_path(home.data_dir());
    EXPECT_FALSE(read_device_cli_path(home.data_dir()).has_value());
    fs::create_directories(path.parent_path());
    auto& log = test::LogCapture::get();
    { std::ofstream(path) << R"({"passbolt_cli_path": "   ", "other": 1})"; }
    // A blank path is still a readable file. The file parses, and the blank is turned into "no
    // path" by read_device_cli_path.
    EXPECT_TRUE(read_device_settings(path).has_value());
    EXPECT_FALSE(read_device_cli_path(home.data_dir()).has_value());
    log.clear();
    { std::ofstream(path) << R"({"passbolt_cli_path": 7})"; }
    EXPECT_FALSE(read_device_settings(path).has_value());
    EXPECT_EQ(log.count({"pwmanager: ", "device.json is unreadable, ignoring it: "}), 1u);
}

TEST(DeviceSettings, WriteFailuresNameTheFileAndLeaveNoTemporaryFile) {
    test::TempHome home;
    EXPECT_EQ(save_device_settings("device.json", {}).message(), "No folder for the device settings");
    // An ordinary file where a folder is needed makes the creation fail for root too, which
    // removing permissions would not do.
    const fs::path blocker = home.data_dir() / "blocker";
    fs::create_directories(home.data_dir());
    { std::ofstream(blocker) << "x"; }
    auto created = save_device_settings(blocker / "pwmanager" / "device.json", {});
    EXPECT_EQ(created.message().rfind("Could not create " + (blocker / "pwmanager").string() + ": ", 0), 0u)
        << created.message();
    // A folder in the way of the rename.
    const fs::path folder = home.data_dir() / "pw";
    // A file cannot be renamed over a folder, so the temporary file gets written and the last step
    // fails. Only the start of the message is compared, as the system's error text follows it.
    fs::create_directories(folder / "device.json" / "inside");
    auto renamed = save_device_settings(folder / "device.json", {});
    EXPECT_EQ(renamed.message().rfind("Could not write " + (folder / "device.json").string() + ": ", 0), 0u)
        << renamed.message();
    EXPECT_FALSE(fs::exists(folder / "device.json.tmp"));
}

TEST(ConfigView, ShowsPresenceOfSecretsBoundedNumbersAndTheResolvedMode) {
    PasswordManagerSettings settings;
    settings.config.enabled = true;
    settings.config.passbolt.cli_path = "/opt/passbolt";
    // Set directly in the structure, past the parser's bounds, so the view has to apply them
    // itself: 1 becomes 10 and 99999 becomes 28800.
    settings.config.passbolt.timeout_secs = 1;
    settings.config.passbolt.passphrase_remember_secs = 99999;
    settings.private_key = crypto::SecretBytes::copy_of(std::string_view("KEY-SECRET"));
    settings.passphrase = crypto::SecretBytes::copy_of(std::string_view(""));
    int probes = 0;
    // Whether a passphrase is remembered comes from this callback; it is asked once, and its
    // answer becomes passphrase_cached.
    auto view = build_config_view(settings, [&](const PasswordManagerSettings&) {
        ++probes;
        return true;
    });
    EXPECT_EQ(probes, 1);
    const std::string json = records::to_json(view);
    EXPECT_EQ(
        json,
        R"({"enabled":true,"passbolt":{"cli_path":"/opt/passbolt","credentials":"quorv","server_address":"",)"
        R"("mfa_mode":"none","timeout_secs":10,"has_private_key":true,"has_passphrase":false,)"
        R"("has_totp_secret":false,"passphrase_mode":"ask","passphrase_remember_secs":28800,)"
        R"("passphrase_cached":true}})");
    EXPECT_EQ(json.find("KEY-SECRET"), std::string::npos);
}

}  // namespace
}  // namespace quorv::pwmanager
