// The checks of a settings save: every rule's sentence, the normalised values, the order of the
// rules, and the private key file read on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "pwmanager/cli_location.hpp"
#include "pwmanager/config_validate.hpp"
#include "support/temp_home.hpp"

namespace quorv::pwmanager {
namespace {

namespace fs = std::filesystem;

const std::string kKey = std::string(kArmorHeader) + "\n\nxcLYBGVz\n" + std::string(kArmorTail) + "\n";
constexpr const char* kInvalidUrl =
    "The server address is not a valid URL (e.g. https://passbolt.example.com)";

std::string message_of(const Status& s) {
    return s ? "" : s.message();
}
template <class T>
std::string message_of(const Result<T>& r) {
    return r ? "" : r.message();
}

TEST(ServerAddress, EveryRuleAndTheStoredForm) {
    struct Case {
        std::string input;
        std::string want;  // the stored form, or the message
    };
    const Case cases[] = {
        {"", ""},
        {"    ", ""},
        {"https://pb.example.com", "https://pb.example.com"},
        {"  https://pb.example.com/// ", "https://pb.example.com"},
        {"https://PB.Example.com:443/passbolt/", "https://pb.example.com/passbolt"},
        {"https://pb.example.com:8443", "https://pb.example.com:8443"},
        {"https://b\u00fccher.example", "https://xn--bcher-kva.example"},
        {"https://[::1]:4443/", "https://[::1]:4443"},
        {"https:pb.example.com", "https://pb.example.com"},
        {"https://" + std::string(2040, 'a'), "https://" + std::string(2040, 'a')},
        {" https://" + std::string(2040, 'a') + " ", "https://" + std::string(2040, 'a')},
        {"https://" + std::string(2040, 'a') + "/", "The server address is too long"},
        {"https://a b.com" + std::string(2040, 'a'), "The server address is too long"},
        {"https://pb example.com", "The server address cannot contain spaces or control characters"},
        {"https://pb.example.com/\x7f", "The server address cannot contain spaces or control characters"},
        {"https://pb.example.com/\u0085x", "The server address cannot contain spaces or control characters"},
        {"https://pb.example.com/\u3000x", "The server address cannot contain spaces or control characters"},
        {"https://pb.example.com/\u2028x", "The server address cannot contain spaces or control characters"},
        {"pb.example.com", kInvalidUrl},
        {"https://", kInvalidUrl},
        {"https://pb.example.com:99999", kInvalidUrl},
        {"https://a%25b", kInvalidUrl},
        {"http://pb.example.com", "The server address must start with https://"},
        {"mailto:x@pb.example.com", "The server address must start with https://"},
        {"https://user@pb.example.com", "The server address cannot contain a user name or password"},
        {"https://:secret@pb.example.com", "The server address cannot contain a user name or password"},
        {"https://:@pb.example.com", "https://pb.example.com"},
        {"https://pb.example.com?", "The server address cannot have a query (?…) or a fragment (#…)"},
        {"https://pb.example.com/#", "The server address cannot have a query (?…) or a fragment (#…)"},
        {"https://pb.example.com/?a=b", "The server address cannot have a query (?…) or a fragment (#…)"},
    };
    for (const auto& c : cases) {
        auto result = validate_server_address(c.input);
        EXPECT_EQ(result ? *result : result.message(), c.want) << c.input.substr(0, 60);
    }
    EXPECT_EQ(validate_server_address(std::string("https://pb.example.com/\0x", 25)).message(),
              "The server address cannot contain spaces or control characters");
}

TEST(TotpSecret, NormalisedStoredAndRefused) {
    constexpr const char* kShort =
        "The TOTP secret should be the base32 seed shown when MFA was set up (at least 16 characters)";
    constexpr const char* kBase32 = "The TOTP secret must be base32 (letters A–Z and digits 2–7)";
    struct Case {
        std::string input, want;
    };
    const Case cases[] = {
        {"jbsw y3dp-ehpk 3pxp", "JBSWY3DPEHPK3PXP"},
        {"JBSWY3DPEHPK3PXP==", "JBSWY3DPEHPK3PXP=="},
        {"JBSWY3DPEHPK3PX", kShort},
        {"JBSWY3DPEHPK3PX=", kShort},
        {"JBSWY3DPEHPK3PX1", kBase32},
        {"JBSWY3DPEHPK3PX\u00e9", kBase32},
        {"JBSWY3DP=EHPK3PX", kBase32},
        {std::string(256, 'A'), std::string(256, 'A')},
        {std::string(257, 'A'), kShort},
        {std::string(250, 'A') + "\u3000-\t", std::string(250, 'A')},
    };
    for (const auto& c : cases) {
        auto result = validate_totp_secret(c.input);
        EXPECT_EQ(result ? std::string(result->view()) : result.message(), c.want) << c.input;
    }
}

TEST(ArmoredKey, SizeNulAndArmorLines) {
    const std::string armor_message =
        "That is not an armored OpenPGP private key: it must contain \"-----BEGIN PGP PRIVATE KEY "
        "BLOCK-----\" "
        "(Passbolt's recovery kit, passbolt-recovery-kit.txt)";
    EXPECT_TRUE(check_armored_private_key(kKey).ok());
    EXPECT_EQ(
        message_of(check_armored_private_key(std::string(kArmorTail) + "\n" + std::string(kArmorHeader))),
        armor_message);
    EXPECT_EQ(message_of(check_armored_private_key(
                  "-----BEGIN PGP PUBLIC KEY BLOCK-----\n-----END PGP PUBLIC KEY BLOCK-----")),
              armor_message);
    EXPECT_EQ(message_of(check_armored_private_key(std::string(kArmorHeader))), armor_message);
    EXPECT_EQ(message_of(check_armored_private_key(kKey + std::string(1, '\0'))),
              "The private key contains a NUL character");
    std::string big = kKey + std::string(32000 - kKey.size(), 'x');
    EXPECT_TRUE(check_armored_private_key(big).ok());
    EXPECT_EQ(message_of(check_armored_private_key(big + "x")),
              "The private key is too large to be an OpenPGP key");
}

class KeyFile : public ::testing::Test {
  protected:
    fs::path write(const std::string& name, const std::string& content) {
        fs::path path = home.data_dir() / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    test::TempHome home;
};

TEST_F(KeyFile, ReadsTheTextExactlyAndRefusesEverythingElse) {
    const fs::path good = write("key.asc", "  " + kKey + "  ");
    auto read = read_private_key_file("  " + good.string() + "\n");
    ASSERT_TRUE(read.ok()) << read.message();
    EXPECT_EQ(read->view(), "  " + kKey + "  ");

    struct Case {
        std::string path, want;
    };
    const fs::path dir = home.data_dir() / "folder";
    fs::create_directories(dir);
    const fs::path link = home.data_dir() / "link.asc";
    fs::create_symlink(good, link);
    const fs::path loop = home.data_dir() / "loop.asc";
    fs::create_symlink(loop, loop);
    const fs::path fifo = home.data_dir() / "fifo.asc";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path big = write("big.asc", kKey + std::string(32001 - kKey.size(), 'x'));
    const fs::path just = write("just.asc", kKey + std::string(32000 - kKey.size(), 'x'));
    const fs::path binary = write("bin.asc", kKey + "\xff\xfe");
    const fs::path swapped = write("swapped.asc", std::string(kArmorTail) + std::string(kArmorHeader));
    const fs::path locked = write("locked.asc", kKey);
    fs::permissions(locked, fs::perms::none);
    const Case cases[] = {
        {"//server/share/key.asc", "The private key file must be on this computer, not on a network share"},
        {" \\\\server\\key.asc", "The private key file must be on this computer, not on a network share"},
        {"key.asc", "The private key file must be given with its full path"},
        {(home.data_dir() / "missing.asc").string(), "Could not read the private key file: entity not found"},
        {dir.string(), "The private key path is not a file"},
        {link.string(), "The private key path is not a file"},
        {loop.string(), "The private key path is not a file"},
        {fifo.string(), "The private key path is not a file"},
        {big.string(), "The private key file is too large to be an OpenPGP key"},
        {binary.string(), "The private key file is not text (an armored key is expected)"},
        {swapped.string(),
         "That is not an armored OpenPGP private key: it must contain \"-----BEGIN PGP PRIVATE KEY "
         "BLOCK-----\" "
         "(Passbolt's recovery kit, passbolt-recovery-kit.txt)"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(read_private_key_file(c.path)), c.want) << c.path;
    EXPECT_TRUE(read_private_key_file(just.string()).ok());
    if (::geteuid() != 0) {
        EXPECT_EQ(message_of(read_private_key_file(locked.string())),
                  "Could not read the private key file: permission denied");
    }
    EXPECT_EQ(key_file_read_error(EACCES), "Could not read the private key file: permission denied");
}

TEST(CliPath, RulesInOrder) {
    struct Case {
        std::optional<std::string> path;
        std::string want;  // stored path, "<none>", or the message
    };
    const std::string bad_name_long = "/opt/" + std::string(90, 'p') + ".exe";
    const Case cases[] = {
        {std::nullopt, "<none>"},
        {"   ", "<none>"},
        {"  /opt/tools/passbolt  ", "/opt/tools/passbolt"},
        {"/opt/tools/PASSBOLT.EXE", "/opt/tools/PASSBOLT.EXE"},
        {"/opt/tools/pb.exe",
         "the CLI must be the passbolt program itself (a file named passbolt or passbolt.exe), not 'pb.exe'"},
        {bad_name_long,
         "the CLI must be the passbolt program itself (a file named passbolt or passbolt.exe), not '" +
             std::string(80, 'p') + "…'"},
        {"/opt/tools/pass\x01"
         "bolt",
         "The CLI path is not valid"},
        {"/opt/" + std::string(4092, 'a'), "The CLI path is not valid"},
        {"tools/passbolt", "The CLI path must be absolute (or leave it empty to find passbolt on PATH)"},
        {"//server/share/passbolt", "the CLI must be on this computer, not on a network share"},
        {"\\\\server\\share\\passbolt", "the CLI must be on this computer, not on a network share"},
    };
    for (const auto& c : cases) {
        auto result = validate_cli_path(c.path, false);
        std::string got = result ? (*result ? **result : "<none>") : result.message();
        EXPECT_EQ(got, c.want) << c.path.value_or("<absent>");
    }
    EXPECT_EQ(message_of(validate_cli_path("/nonexistent/passbolt", true))
                  .rfind("no CLI at /nonexistent/passbolt. Install go-passbolt-cli", 0),
              0u);
}

PasswordManagersConfigInput enabled_input() {
    PasswordManagersConfigInput input;
    input.enabled = true;
    return input;
}

TEST(SaveInput, CliProgramIsVettedOnlyWhenEnabledAndChanged) {
    PasswordManagersConfigInput input;
    input.passbolt.cli_path = "/nonexistent/passbolt";
    EXPECT_TRUE(validate_passbolt_input(input, std::nullopt).ok());  // disabled: never vetted
    input.enabled = true;
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt)).rfind("no CLI at", 0), 0u);
    EXPECT_EQ(message_of(validate_passbolt_input(input, "/other/passbolt")).rfind("no CLI at", 0), 0u);
    EXPECT_TRUE(validate_passbolt_input(input, " /nonexistent/passbolt ").ok());  // unchanged
    input.passbolt.cli_path = "  ";
    EXPECT_TRUE(validate_passbolt_input(input, "/other/passbolt").ok());
}

TEST(SaveInput, NumbersModesAndTheRuleOrder) {
    auto input = enabled_input();
    input.passbolt.timeout_secs = 3;
    input.passbolt.passphrase_remember_secs = 40000;
    input.passbolt.server_address = "http://pb.example.com";
    input.passbolt.cli_path = "relative/passbolt";
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt)),
              "The CLI path must be absolute (or leave it empty to find passbolt on PATH)");
    input.passbolt.cli_path.reset();
    input.passbolt.passphrase = std::string("x\0y", 3);
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt)),
              "The server address must start with https://");
    input.passbolt.server_address = "https://pb.example.com/";
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt)),
              "The passphrase contains a NUL character");
    input.passbolt.passphrase.reset();
    auto ok = validate_passbolt_input(input, std::nullopt);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->config.passbolt.timeout_secs, 10u);
    EXPECT_EQ(ok->config.passbolt.passphrase_remember_secs, 28800u);
    EXPECT_EQ(ok->config.passbolt.server_address, "https://pb.example.com");
    EXPECT_FALSE(ok->config.passbolt.passphrase_mode.has_value());
    input.passbolt.timeout_secs.reset();
    input.passbolt.passphrase_remember_secs.reset();
    ok = validate_passbolt_input(input, std::nullopt);
    EXPECT_EQ(ok->config.passbolt.timeout_secs, 60u);
    EXPECT_EQ(ok->config.passbolt.passphrase_remember_secs, 900u);
}

template <class T>
bool is(const SecretUpdate& u) {
    return std::holds_alternative<T>(u);
}
std::string set_text(const SecretUpdate& u) {
    return is<secret_update::Set>(u) ? std::string(std::get<secret_update::Set>(u).value.view())
                                     : "<not set>";
}

TEST(SaveInput, PassphraseUpdates) {
    auto input = enabled_input();
    input.passbolt.passphrase = std::string(1024, 'p');
    EXPECT_EQ(set_text(validate_passbolt_input(input, std::nullopt)->passphrase), std::string(1024, 'p'));
    input.passbolt.passphrase = std::string(1025, 'p');
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt)), "The passphrase is too long");
    input.passbolt.passphrase = "   ";
    EXPECT_EQ(set_text(validate_passbolt_input(input, std::nullopt)->passphrase), "   ");
    input.passbolt.passphrase = "";
    EXPECT_TRUE(is<secret_update::Keep>(validate_passbolt_input(input, std::nullopt)->passphrase));
    input.passbolt.passphrase = "secret";
    input.passbolt.clear_passphrase = true;
    EXPECT_TRUE(is<secret_update::Clear>(validate_passbolt_input(input, std::nullopt)->passphrase));
    // Ask mode: whatever is sent is dropped unchecked.
    input.passbolt.passphrase_mode = PassphraseMode::Ask;
    input.passbolt.passphrase = std::string(2000, '\0');
    EXPECT_TRUE(is<secret_update::Clear>(validate_passbolt_input(input, std::nullopt)->passphrase));
    input.passbolt.clear_passphrase = false;
    EXPECT_TRUE(
        is<secret_update::ClearIfWasStored>(validate_passbolt_input(input, std::nullopt)->passphrase));
    input.passbolt.passphrase_mode = PassphraseMode::Stored;
    input.passbolt.passphrase = "stored one";
    EXPECT_EQ(set_text(validate_passbolt_input(input, std::nullopt)->passphrase), "stored one");
}

TEST_F(KeyFile, PrivateKeyAndTotpUpdates) {
    auto input = enabled_input();
    EXPECT_TRUE(is<secret_update::Keep>(validate_passbolt_input(input, std::nullopt)->private_key));
    input.passbolt.private_key = "  \n" + kKey + "\n ";
    EXPECT_EQ(set_text(validate_passbolt_input(input, std::nullopt)->private_key),
              kKey.substr(0, kKey.size() - 1));
    const fs::path file = write("recovery.txt", kKey);
    input.passbolt.private_key_file = file.string();
    input.passbolt.private_key = "not a key";
    EXPECT_EQ(set_text(validate_passbolt_input(input, std::nullopt)->private_key), kKey);
    input.passbolt.private_key_file = (home.data_dir() / "missing.txt").string();
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt)),
              "Could not read the private key file: entity not found");
    input.passbolt.clear_private_key = true;
    EXPECT_TRUE(is<secret_update::Clear>(validate_passbolt_input(input, std::nullopt)->private_key));
    input.passbolt.private_key_file = "  ";
    input.passbolt.clear_private_key = false;
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt))
                  .rfind("That is not an armored OpenPGP private key", 0),
              0u);

    input = enabled_input();
    input.passbolt.totp_secret = "  ";
    EXPECT_TRUE(is<secret_update::Keep>(validate_passbolt_input(input, std::nullopt)->totp_secret));
    input.passbolt.totp_secret = "jbsw-y3dp ehpk-3pxp";
    EXPECT_EQ(set_text(validate_passbolt_input(input, std::nullopt)->totp_secret), "JBSWY3DPEHPK3PXP");
    input.passbolt.totp_secret = "short";
    EXPECT_EQ(message_of(validate_passbolt_input(input, std::nullopt)).rfind("The TOTP secret should be", 0),
              0u);
    input.passbolt.clear_totp_secret = true;
    EXPECT_TRUE(is<secret_update::Clear>(validate_passbolt_input(input, std::nullopt)->totp_secret));
}

TEST(SaveInput, WipingLeavesNoTextNumbersOrFlags) {
    auto input = enabled_input();
    input.passbolt.cli_path = "/opt/passbolt";
    input.passbolt.private_key = kKey;
    input.passbolt.passphrase = "secret";
    input.passbolt.totp_secret = "JBSWY3DPEHPK3PXP";
    input.passbolt.private_key_file = "/k";
    input.passbolt.timeout_secs = 20;
    input.passbolt.clear_passphrase = true;
    wipe_input(input);
    const auto& p = input.passbolt;
    EXPECT_FALSE(p.cli_path || p.private_key || p.passphrase || p.totp_secret || p.private_key_file ||
                 p.timeout_secs || p.passphrase_remember_secs);
    EXPECT_FALSE(p.clear_passphrase || p.clear_private_key || p.clear_totp_secret);
}

TEST(NetworkPath, TwoSeparatorsInAnyMixAfterWhiteSpace) {
    for (std::string s : {"//a", "\\\\a", "/\\a", "\\/a", "  //a", "\t\\\\"})
        EXPECT_TRUE(is_network_path(s)) << s;
    for (std::string s : {"/a", "", "/", "a//", " /a"}) EXPECT_FALSE(is_network_path(s)) << s;
}

}  // namespace
}  // namespace quorv::pwmanager
