// The sentences for a private key that could not be loaded, over real files of each kind.
#include <gtest/gtest.h>

#include <fstream>

#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/load_failure.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::keys {
namespace {

namespace fs = std::filesystem;

std::string base64(const std::string& in) {
    static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned(static_cast<unsigned char>(in[i])) << 16) |
                     (unsigned(static_cast<unsigned char>(in[i + 1])) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += {a[(v >> 18) & 63], a[(v >> 12) & 63], a[(v >> 6) & 63], a[v & 63]};
    }
    if (i + 1 == in.size()) {
        unsigned v = unsigned(static_cast<unsigned char>(in[i])) << 16;
        out += {a[(v >> 18) & 63], a[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned(static_cast<unsigned char>(in[i])) << 16) |
                     (unsigned(static_cast<unsigned char>(in[i + 1])) << 8);
        out += {a[(v >> 18) & 63], a[(v >> 12) & 63], a[(v >> 6) & 63], '='};
    }
    return out;
}

// An OpenSSH key container whose cipher is `cipher` (only the header that the sniffing reads).
std::string openssh_key(const std::string& cipher) {
    std::string data("openssh-key-v1\0", 15);
    data += std::string{0, 0, 0, static_cast<char>(cipher.size())} + cipher + std::string(40, 'x');
    return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + base64(data) + "\n-----END OPENSSH PRIVATE KEY-----\n";
}

const std::string kPublicLine = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIFakeKeyBytesForTheTestOnly me@host\n";

class KeyFiles : public ::testing::Test {
  protected:
    fs::path write(const std::string& name, const std::string& text) {
        fs::path p = dir_.root() / "keys" / name;
        quorv::test::write_file(p, text);
        return p;
    }
    std::string describe(const fs::path& path, bool passphrase, Encrypted encrypted) {
        return describe_key_load_failure({path.string(), path.string(), passphrase, encrypted, "bad key"});
    }
    quorv::test::TempHome dir_;
};

TEST_F(KeyFiles, EachKindOfFileHasItsSentence) {
    auto locked = write("locked", openssh_key("aes256-ctr"));
    auto plain = write("plain", openssh_key("none"));
    auto junk = write("junk.txt", "hello\n");
    auto missing = dir_.root() / "keys" / "missing";
    const std::string unlock = "This private key is passphrase-protected. Enter its passphrase to unlock";

    EXPECT_EQ(describe(locked, false, Encrypted::yes), unlock + " '" + locked.string() + "' (bad key)");
    EXPECT_EQ(describe(locked, false, Encrypted::unknown), unlock + " '" + locked.string() + "' (bad key)");
    EXPECT_EQ(describe(locked, true, Encrypted::yes),
              "Could not load private key '" + locked.string() + "' \u2014 wrong passphrase? (bad key)");
    EXPECT_EQ(describe(plain, false, Encrypted::no),
              "Could not read the private key '" + plain.string() + "': the file is damaged. (bad key)");
    EXPECT_EQ(describe(junk, false, Encrypted::unknown),
              "'" + junk.string() + "' is not a recognized private key file (bad key)");
    EXPECT_EQ(describe(missing, true, Encrypted::unknown), "Key file not found: " + missing.string());
}

TEST_F(KeyFiles, APublicKeyPointsAtItsPrivateKeyOrTheFoldersKeys) {
    auto pub = write("id.pub", kPublicLine);
    EXPECT_EQ(describe(pub, false, Encrypted::unknown),
              "'" + pub.string() + "' is an OpenSSH public key (ed25519, me@host), not a private key.");
    auto other = write("zz_other", openssh_key("none"));
    auto another = write("aa_work", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n");
    write("config", openssh_key("none"));  // never offered
    EXPECT_EQ(
        describe(pub, false, Encrypted::unknown),
        "'" + pub.string() +
            "' is an OpenSSH public key (ed25519, me@host), not a private key. Private keys in that folder: "
            "aa_work, zz_other");
    auto priv = write("id", openssh_key("none"));
    EXPECT_EQ(
        describe(pub, false, Encrypted::unknown),
        "'" + pub.string() +
            "' is an OpenSSH public key (ed25519, me@host), not a private key. Use the matching private key "
            "instead: " +
            priv.string());
}

TEST(KeyLoadFailure, AVaultKeyIsJudgedByWhatTheSessionGaveOnly) {
    const std::string name = "the imported key";
    auto vault = [&](bool passphrase, Encrypted encrypted) {
        return describe_key_load_failure({std::nullopt, name, passphrase, encrypted, "bad key"});
    };
    for (auto e : {Encrypted::no, Encrypted::yes, Encrypted::unknown})
        EXPECT_EQ(vault(true, e), "Could not open the imported key \u2014 wrong passphrase? (bad key)");
    EXPECT_EQ(vault(false, Encrypted::yes),
              "This private key is passphrase-protected. Enter its passphrase to unlock the imported key "
              "(bad key)");
    const std::string damaged =
        "Could not read the imported key: it is damaged or not a private key Quorv understands. Import it "
        "again "
        "from the original key file. (bad key)";
    EXPECT_EQ(vault(false, Encrypted::unknown), damaged);
    EXPECT_EQ(vault(false, Encrypted::no), damaged);
    EXPECT_EQ(key_source_name(std::nullopt), name);
}

TEST(KeySniff, KindsLabelsAndEncryption) {
    struct Case {
        std::string text;
        KeyFileKind kind;
        std::optional<std::string> algo;
        bool encrypted;
    };
    std::vector<Case> cases{
        {openssh_key("aes256-ctr"), KeyFileKind::private_key, std::nullopt, true},
        {openssh_key("none"), KeyFileKind::private_key, std::nullopt, false},
        {"\n  -----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES\n",
         KeyFileKind::private_key, "rsa", true},
        {"-----BEGIN EC PRIVATE KEY-----\r\nMHc\n", KeyFileKind::private_key, "ecdsa", false},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF\n", KeyFileKind::private_key, std::nullopt, true},
        {"-----BEGIN OPENSSH PRIVATE KEY-----\nnot base64!\n-----END OPENSSH PRIVATE KEY-----\n",
         KeyFileKind::private_key, std::nullopt, false},
        {kPublicLine, KeyFileKind::public_key, "ed25519", false},
        {"ecdsa-sha2-nistp384 AAAA", KeyFileKind::public_key, "ecdsa", false},
        {"ssh-ed25519", KeyFileKind::not_a_key, std::nullopt, false},
        {"ssh-foo AAAA", KeyFileKind::not_a_key, std::nullopt, false},
        {"-----BEGIN CERTIFICATE-----\n", KeyFileKind::not_a_key, std::nullopt, false},
        {"", KeyFileKind::not_a_key, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto sniff = sniff_private_key_format(c.text);
        EXPECT_EQ(sniff.kind, c.kind);
        EXPECT_EQ(sniff.algo, c.algo);
        EXPECT_EQ(sniff.encrypted, c.encrypted);
    }
    EXPECT_EQ(sniff_private_key_format(kPublicLine).comment, "me@host");
}

TEST_F(KeyFiles, EncryptionStateOfFiles) {
    EXPECT_EQ(key_file_encryption_state(write("a", openssh_key("aes256-ctr"))), Encrypted::yes);
    EXPECT_EQ(key_file_encryption_state(write("b", openssh_key("none"))), Encrypted::no);
    EXPECT_EQ(key_file_encryption_state(write("c", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n")),
              Encrypted::no);
    EXPECT_EQ(
        key_file_encryption_state(write("d", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: aes256-cbc\n")),
        Encrypted::yes);
    EXPECT_EQ(key_file_encryption_state(write("e", "PuTTY-User-Key-File-3: ssh-ed25519\n")),
              Encrypted::unknown);
    EXPECT_EQ(
        key_file_encryption_state(write("f", "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n")),
        Encrypted::yes);
    EXPECT_EQ(key_file_encryption_state(write("g", "-----BEGIN RSA PRIVATE KEY-----\nMIIE\n")),
              Encrypted::no);
    EXPECT_EQ(key_file_encryption_state(write("h", "hello")), Encrypted::unknown);
    EXPECT_EQ(key_file_encryption_state(dir_.root() / "nothing-here"), Encrypted::unknown);
}

TEST(KeySourceName, NamesImportedKeysAndExpandsTheHomeFolder) {
    const std::filesystem::path home = "/home/ann";
    const std::pair<std::optional<std::string>, std::string> cases[] = {
        {std::nullopt, "the imported key"},
        {"  ~/.ssh/id_ed25519 \n", "/home/ann/.ssh/id_ed25519"},
        {"~", "/home/ann"},
        {"~\\keys\\k", "/home/ann\\keys\\k"},
        {"~bob/.ssh/k", "~bob/.ssh/k"},
        {"/etc/k", "/etc/k"},
    };
    for (const auto& [path, name] : cases) EXPECT_EQ(key_source_name(path, home), name);
}

}  // namespace
}  // namespace quorv::ssh::keys
