// Key texts of every format the tools write, decoded and compared with what ssh-keygen says of
// the same key; the checks of a pasted or stored key; and the passphrase rules.
#include <gtest/gtest.h>

#include <vector>

#include "key_tools.hpp"
#include "ssh/keys/key_text.hpp"
#include "ssh/keys/private_key.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::keys {
namespace {

namespace fs = std::filesystem;
using quorv::test::read_file;
using quorv::test::write_file;
using test::keygen_fingerprint;
using test::keygen_public;
using test::quoted;
using test::run;

struct Fixture {
    std::string name;
    fs::path file;
    std::string passphrase;  // empty: none
    std::string algo;        // the SSH algorithm name expected
    fs::path oracle;         // the same key in a form ssh-keygen -y reads
};

// Every format, each made by the tool that writes it. "secret1" protects the encrypted ones.
std::vector<Fixture> make_fixtures(const fs::path& dir) {
    auto at = [&](const char* name) { return dir / name; };
    run("ssh-keygen -q -t ed25519 -N '' -C 'ed comment' -f " + quoted(at("ed")));
    run("ssh-keygen -q -t ed25519 -N secret1 -C enc -f " + quoted(at("ed_enc")));
    run("ssh-keygen -q -t ecdsa -b 256 -N '' -f " + quoted(at("ec")));
    run("ssh-keygen -q -t rsa -b 2048 -N '' -f " + quoted(at("rsa")));
    // PEM (PKCS#1 / SEC1), the legacy DEK-Info encryption, PKCS#8 plain and encrypted.
    fs::copy_file(at("rsa"), at("rsa_pem"));
    run("ssh-keygen -q -p -P '' -N '' -m PEM -f " + quoted(at("rsa_pem")));
    fs::copy_file(at("rsa"), at("rsa_pem_enc"));
    run("ssh-keygen -q -p -P '' -N secret1 -m PEM -f " + quoted(at("rsa_pem_enc")));
    fs::copy_file(at("ec"), at("ec_pkcs8"));
    run("ssh-keygen -q -p -P '' -N '' -m PKCS8 -f " + quoted(at("ec_pkcs8")));
    run("openssl ec -in " + quoted(at("ec_pkcs8")) + " -aes128 -passout pass:secret1 -out " +
        quoted(at("ec_dek")));
    run("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret1 -in " + quoted(at("ec_pkcs8")) +
        " -out " + quoted(at("ec_pkcs8_enc")));
    run("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret1 -in " + quoted(at("rsa_pem")) + " -out " +
        quoted(at("rsa_pkcs8_enc")));
    // PuTTY files: version 3 (Argon2) and version 2, plain and encrypted.
    write_file(at("pw.txt"), "secret1\n");
    run("puttygen " + quoted(at("ed")) + " -O private -o " + quoted(at("ed3.ppk")));
    run("puttygen " + quoted(at("ed")) + " -O private --new-passphrase " + quoted(at("pw.txt")) + " -o " +
        quoted(at("ed3_enc.ppk")));
    run("puttygen " + quoted(at("rsa")) + " -O private --ppk-param version=2 --new-passphrase " +
        quoted(at("pw.txt")) + " -o " + quoted(at("rsa2_enc.ppk")));
    run("puttygen " + quoted(at("ec")) + " -O private --ppk-param version=2 -o " + quoted(at("ec2.ppk")));
    run("puttygen " + quoted(at("ec")) + " -O private --new-passphrase " + quoted(at("pw.txt")) + " -o " +
        quoted(at("ec3_enc.ppk")));
    return {
        {"openssh ed25519", at("ed"), "", "ssh-ed25519", at("ed")},
        {"openssh ed25519 encrypted", at("ed_enc"), "secret1", "ssh-ed25519", at("ed_enc")},
        {"openssh ecdsa", at("ec"), "", "ecdsa-sha2-nistp256", at("ec")},
        {"openssh rsa", at("rsa"), "", "ssh-rsa", at("rsa")},
        {"pem rsa", at("rsa_pem"), "", "ssh-rsa", at("rsa")},
        {"pem rsa, legacy DEK-Info", at("rsa_pem_enc"), "secret1", "ssh-rsa", at("rsa")},
        {"pkcs8 ecdsa", at("ec_pkcs8"), "", "ecdsa-sha2-nistp256", at("ec")},
        {"sec1 ecdsa, legacy DEK-Info", at("ec_dek"), "secret1", "ecdsa-sha2-nistp256", at("ec")},
        {"pkcs8 ecdsa encrypted", at("ec_pkcs8_enc"), "secret1", "ecdsa-sha2-nistp256", at("ec")},
        {"pkcs8 rsa encrypted", at("rsa_pkcs8_enc"), "secret1", "ssh-rsa", at("rsa")},
        {"ppk v3 ed25519", at("ed3.ppk"), "", "ssh-ed25519", at("ed")},
        {"ppk v3 ed25519 encrypted", at("ed3_enc.ppk"), "secret1", "ssh-ed25519", at("ed")},
        {"ppk v2 rsa encrypted", at("rsa2_enc.ppk"), "secret1", "ssh-rsa", at("rsa")},
        {"ppk v2 ecdsa", at("ec2.ppk"), "", "ecdsa-sha2-nistp256", at("ec")},
        {"ppk v3 ecdsa encrypted", at("ec3_enc.ppk"), "secret1", "ecdsa-sha2-nistp256", at("ec")},
    };
}

std::string without_comment(const std::string& line) {
    auto second = line.find(' ', line.find(' ') + 1);
    return second == std::string::npos ? line : line.substr(0, second);
}

// Each format decodes, with its passphrase, to the key ssh-keygen reads from the same key: the
// same algorithm, public key and fingerprint. Encrypted ones fail without the passphrase and with
// a wrong one, and the wrong one's error is not the error of the attempt without it.
TEST(PrivateKeyText, EveryFormatDecodesToTheKeySshKeygenReads) {
    quorv::test::TempHome home;
    const auto fixtures = make_fixtures(home.root());
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const std::string text = read_file(f.file);
        const std::string expected = keygen_public(f.oracle, f.oracle == f.file ? f.passphrase : "");
        auto key = decode_private_key_text(text, f.passphrase);
        ASSERT_TRUE(key) << key.message();
        EXPECT_EQ(key->algorithm(), f.algo);
        ASSERT_TRUE(key->public_key());
        EXPECT_EQ(without_comment(*key->public_key()), expected);
        EXPECT_EQ(key->fingerprint(), keygen_fingerprint(home.root(), expected));
        ASSERT_TRUE(public_key_blob(key->get()));

        if (!f.passphrase.empty()) {
            auto none = decode_private_key_text(text, std::nullopt);
            EXPECT_FALSE(none);
            auto empty = decode_private_key_text(text, "");
            ASSERT_FALSE(empty);
            EXPECT_EQ(empty.message(), none.message()) << "an empty passphrase is no passphrase";
            auto wrong = decode_private_key_text(text, "not it");
            ASSERT_FALSE(wrong);
            EXPECT_NE(wrong.message(), none.message());
            EXPECT_EQ(is_key_encrypted(text), Encrypted::yes);
        } else {
            // A key that needs no passphrase ignores one.
            EXPECT_TRUE(decode_private_key_text(text, "anything"));
            EXPECT_EQ(is_key_encrypted(text), f.name.starts_with("pkcs8") || f.name.starts_with("pem") ||
                                                      f.name.starts_with("openssh") ||
                                                      f.name.starts_with("ppk")
                                                  ? Encrypted::no
                                                  : Encrypted::unknown);
        }
    }
}

// A copy with a byte-order mark, Windows line ends, indented lines and blank lines around it
// decodes like the clean text.
TEST(PrivateKeyText, StrayFormattingIsForgiven) {
    quorv::test::TempHome home;
    const auto& dir = home.root();
    run("ssh-keygen -q -t ed25519 -N secret1 -f " + quoted(dir / "k"));
    run("ssh-keygen -q -t ecdsa -N '' -m PEM -f " + quoted(dir / "p"));
    for (const auto& [file, pass] : {std::pair{dir / "k", "secret1"}, std::pair{dir / "p", ""}}) {
        const std::string clean = read_file(file);
        const std::string expected = keygen_public(file, pass);
        std::string messy = "\xEF\xBB\xBF\r\n  \n";
        std::size_t pos = 0;
        while (pos < clean.size()) {
            auto end = clean.find('\n', pos);
            messy += "    " + clean.substr(pos, end - pos) + "\r\n";
            pos = end + 1;
        }
        messy += "\r\n\t\n";
        auto key = decode_private_key_text(messy, std::string(pass));
        ASSERT_TRUE(key) << file;
        EXPECT_EQ(without_comment(*key->public_key()), expected);
    }
    EXPECT_EQ(normalize_key_text("\xEF\xBB\xBF\n\n  a\r\n\n\tb  \r\n \n"), "a\n\nb  \n");
    EXPECT_EQ(normalize_key_text(" \n\n"), "\n");
}

TEST(PrivateKeyText, KeyFilesAreReadAndDecoded) {
    quorv::test::TempHome home;
    const auto& dir = home.root();
    run("ssh-keygen -q -t ed25519 -N secret1 -f " + quoted(dir / "k"));
    auto key = decode_private_key_file(dir / "k", "secret1");
    ASSERT_TRUE(key) << key.message();
    EXPECT_EQ(without_comment(*key->public_key()), keygen_public(dir / "k", "secret1"));
    EXPECT_FALSE(decode_private_key_file(dir / "k"));
    EXPECT_EQ(decode_private_key_file(dir / "missing").message(), "No such file or directory");
    EXPECT_EQ(decode_private_key_file(dir).message(), "Is a directory");
}

// A PuTTY file that asks for a gigabyte of key derivation is refused before any is done.
TEST(PrivateKeyText, PuttyKeyDerivationIsBounded) {
    quorv::test::TempHome home;
    const auto& dir = home.root();
    run("ssh-keygen -q -t ed25519 -N '' -f " + quoted(dir / "k"));
    write_file(dir / "pw.txt", "secret1\n");
    run("puttygen " + quoted(dir / "k") + " -O private --new-passphrase " + quoted(dir / "pw.txt") + " -o " +
        quoted(dir / "k.ppk"));
    std::string text = read_file(dir / "k.ppk");
    ASSERT_TRUE(decode_private_key_text(text, "secret1"));
    const auto at = text.find("Argon2-Memory: ");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, text.find('\n', at) - at, "Argon2-Memory: 1048576");
    auto refused = decode_private_key_text(text, "secret1");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "the PuTTY key file's key derivation settings are damaged");
}

// An encrypted PuTTY file whose key derivation line is gone or names no known function is refused
// with a sentence (a file without the line once ended the program).
TEST(PrivateKeyText, PuttyKeyDerivationThatIsMissingOrUnknownIsRefused) {
    quorv::test::TempHome home;
    const auto& dir = home.root();
    run("ssh-keygen -q -t ed25519 -N '' -f " + quoted(dir / "k"));
    write_file(dir / "pw.txt", "secret1\n");
    run("puttygen " + quoted(dir / "k") + " -O private --new-passphrase " + quoted(dir / "pw.txt") + " -o " +
        quoted(dir / "k.ppk"));
    const std::string text = read_file(dir / "k.ppk");
    ASSERT_TRUE(decode_private_key_text(text, "secret1"));
    const auto at = text.find("Key-Derivation: ");
    ASSERT_NE(at, std::string::npos);
    const std::size_t line = text.find('\n', at) + 1 - at;
    for (const std::string& replacement :
         {std::string(), std::string("Key-Derivation: scrypt\n"), std::string("Key-Derivation: \n")}) {
        std::string changed = text;
        changed.replace(at, line, replacement);
        auto refused = decode_private_key_text(changed, "secret1");
        ASSERT_FALSE(refused) << replacement;
        EXPECT_EQ(refused.message(), "the PuTTY key file uses an unknown key derivation") << replacement;
    }
}

TEST(PrivateKeyText, EncryptionVerdictOfTextsThatDoNotDecode) {
    const struct {
        std::string text;
        Encrypted verdict;
    } cases[] = {
        {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: aes256-cbc\n", Encrypted::yes},
        {"PuTTY-User-Key-File-2: ssh-rsa\nEncryption:  none \n", Encrypted::no},
        {"PuTTY-User-Key-File-3: ssh-ed25519\nComment: x\n", Encrypted::unknown},
        {"0123456789", Encrypted::unknown},
        {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n", Encrypted::yes},
        {"-----BEGIN PRIVATE KEY-----\nAAAA\n", Encrypted::no},
        {"hello world, no key here", Encrypted::unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(is_key_encrypted(c.text), c.verdict) << c.text;
}

// The facts and sentences of key texts as the key store checks them.
TEST(KeyTextChecks, InspectionOfEachKindOfText) {
    quorv::test::TempHome home;
    const auto& dir = home.root();
    run("ssh-keygen -q -t ed25519 -N secret1 -C mine -f " + quoted(dir / "enc"));
    run("ssh-keygen -q -t ecdsa -N '' -m PKCS8 -f " + quoted(dir / "p8"));
    run("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:secret1 -in " + quoted(dir / "p8") + " -out " +
        quoted(dir / "p8enc"));

    // An encrypted OpenSSH key still shows its public half.
    auto enc = inspect_private_key_text(read_file(dir / "enc"));
    ASSERT_TRUE(enc);
    EXPECT_TRUE(enc->encrypted);
    EXPECT_EQ(enc->algo, "ssh-ed25519");
    EXPECT_EQ(enc->public_key, keygen_public(dir / "enc", "secret1"));
    EXPECT_EQ(enc->fingerprint, keygen_fingerprint(dir, *enc->public_key));

    auto p8 = inspect_private_key_text(read_file(dir / "p8"));
    ASSERT_TRUE(p8);
    EXPECT_FALSE(p8->encrypted);
    EXPECT_EQ(p8->algo, "ecdsa-sha2-nistp256");
    EXPECT_EQ(p8->public_key, keygen_public(dir / "p8"));

    auto p8enc = inspect_private_key_text(read_file(dir / "p8enc"));
    ASSERT_TRUE(p8enc);
    EXPECT_TRUE(p8enc->encrypted);
    EXPECT_FALSE(p8enc->algo);
    EXPECT_FALSE(p8enc->fingerprint);
    EXPECT_FALSE(p8enc->public_key);

    const struct {
        std::string text;
        std::string_view message;
    } refused[] = {
        {" \n\n\t", kKeyEmpty},
        {read_file(dir / "enc.pub"), kKeyIsPublic},
        {"ecdsa-sha2-nistp256 AAAA", kKeyIsPublic},
        {"just some random words", kNotAPrivateKey},
    };
    for (const auto& r : refused) {
        auto result = inspect_private_key_text(r.text);
        ASSERT_FALSE(result) << r.text;
        EXPECT_EQ(result.message(), r.message);
    }

    // A PuTTY key file shows its public half even when encrypted.
    write_file(dir / "pw.txt", "secret1\n");
    run("ssh-keygen -q -t ecdsa -N '' -f " + quoted(dir / "ec"));
    run("puttygen " + quoted(dir / "ec") + " -O private -C 'putty comment' --new-passphrase " +
        quoted(dir / "pw.txt") + " -o " + quoted(dir / "k.ppk"));
    auto ppk = inspect_private_key_text(read_file(dir / "k.ppk"));
    ASSERT_TRUE(ppk);
    EXPECT_TRUE(ppk->encrypted);
    EXPECT_EQ(ppk->algo, "ecdsa-sha2-nistp256");
    EXPECT_EQ(ppk->public_key, keygen_public(dir / "ec") + " putty comment");
    EXPECT_EQ(check_key_passphrase(read_file(dir / "k.ppk"), "nope").message(), kWrongPassphrase);
    EXPECT_TRUE(check_key_passphrase(read_file(dir / "k.ppk"), "secret1"));

    // The passphrase check.
    const std::string enc_text = read_file(dir / "enc"), p8_text = read_file(dir / "p8");
    EXPECT_TRUE(check_key_passphrase(enc_text, "secret1"));
    EXPECT_EQ(check_key_passphrase(enc_text, "nope").message(), kWrongPassphrase);
    EXPECT_EQ(check_key_passphrase(enc_text, "").message(), kNeedsPassphrase);
    EXPECT_EQ(check_key_passphrase(enc_text, std::nullopt).message(), kNeedsPassphrase);
    EXPECT_TRUE(check_key_passphrase(p8_text, "whatever"));
    EXPECT_TRUE(check_key_passphrase(p8_text, std::nullopt));
}

TEST(KeyTextChecks, PublicKeysMatchIgnoresComments) {
    quorv::test::TempHome home;
    const auto& dir = home.root();
    run("ssh-keygen -q -t ed25519 -N '' -C one -f " + quoted(dir / "a"));
    run("ssh-keygen -q -t ed25519 -N '' -C one -f " + quoted(dir / "b"));
    const std::string a = test::trimmed(read_file(dir / "a.pub")),
                      b = test::trimmed(read_file(dir / "b.pub"));
    const std::string a_other_comment = without_comment(a) + " someone else";
    EXPECT_TRUE(public_keys_match(a, a_other_comment));
    EXPECT_TRUE(public_keys_match(a, "  " + without_comment(a) + "\n"));
    EXPECT_FALSE(public_keys_match(a, b));
    EXPECT_FALSE(public_keys_match(a, "not a key"));
    EXPECT_FALSE(public_keys_match("ssh-rsa " + a.substr(a.find(' ') + 1), a)) << "name and blob disagree";
}

}  // namespace
}  // namespace quorv::ssh::keys
