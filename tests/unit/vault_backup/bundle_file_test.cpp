// The sealed backup file: layout, password rule, and what a changed byte or a wrong password gives.
// Most cases use a cheap key derivation; the application's own cost is checked against a file
// written by independent tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backup/bundle_file.hpp"
#include "crypto/aead.hpp"
#include "support/temp_home.hpp"

namespace quorv::backup {
namespace {

constexpr crypto::Argon2idParams kCheap{64, 1, 1, 32};
// A cost that Argon2id refuses: any derivation with it fails.
constexpr crypto::Argon2idParams kImpossible{1, 1, 1, 32};
constexpr const char* kPassword = "correct horse";

// All values are fixed, the time included, so the JSON is the same on each call and two sealed
// files can differ only in what the sealing draws.
ExportBundle file_sample() {
    ExportBundle b;
    b.exported_at = 1700000000;
    b.identity = {"user-1", "c2FsdA==", "", "", "cGs=", std::string(44, 'A')};
    return b;
}

std::vector<std::uint8_t> sealed(const ExportBundle& b = file_sample(), const char* password = kPassword) {
    auto file = encrypt_backup_bundle(b, password, kCheap);
    EXPECT_TRUE(file.ok()) << file.message();
    return file.ok() ? *file : std::vector<std::uint8_t>{};
}

// Folds success and failure into one string, so a single comparison covers both. The cost must
// match the one used for sealing; sealed() uses kCheap, the default here.
std::string open_error(const std::vector<std::uint8_t>& file, const char* password = kPassword,
                       const crypto::Argon2idParams& kdf = kCheap) {
    auto b = decrypt_backup_bundle(file, password, kdf);
    return b.ok() ? "opened" : b.message();
}

TEST(BackupFile, LayoutIsMagicVersionSaltNonceLengthThenSealedJson) {
    const ExportBundle b = file_sample();
    const std::vector<std::uint8_t> file = sealed(b);
    const std::size_t n = bundle_json(b).size();
    // The header is 8 bytes of magic, 2 of version, 32 of salt, 24 of nonce and 4 of length, 70 in
    // all; the 16 at the end are the authentication tag.
    ASSERT_EQ(file.size(), 70 + n + 16);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "QUORVBAK");
    EXPECT_EQ(file[8], 1);
    EXPECT_EQ(file[9], 0);
    // Little-endian, and it counts the JSON without the tag: for n = 300 the bytes are 2C 01 00
    // 00, and 44 + 256 = 300.
    EXPECT_EQ(file[66] | (file[67] << 8) | (file[68] << 16) | (file[69] << 24), static_cast<int>(n));
    auto back = decrypt_backup_bundle(file, kPassword, kCheap);
    ASSERT_TRUE(back.ok()) << back.message();
    EXPECT_EQ(*back, b);
}

TEST(BackupFile, EveryExportDrawsAFreshSaltAndNonce) {
    const auto a = sealed();
    const auto b = sealed();
    // Bytes 10 to 41 are the salt and 42 to 65 the nonce. Bundle and password are equal in both
    // files, so a difference here comes from the fresh draw.
    EXPECT_NE(std::vector(a.begin() + 10, a.begin() + 42), std::vector(b.begin() + 10, b.begin() + 42));
    EXPECT_NE(std::vector(a.begin() + 42, a.begin() + 66), std::vector(b.begin() + 42, b.begin() + 66));
    EXPECT_EQ(open_error(a), "opened");
    EXPECT_EQ(open_error(b), "opened");
}

TEST(BackupFile, PasswordsAreCountedInCodePoints) {
    struct Case {
        std::string password;
        bool accepted;
    };
    // The cases sit on both sides of the limit of 8. Five two-byte characters are 10 bytes and
    // seven four-byte ones are 28, so a count of bytes would accept both; the latter are also 14
    // UTF-16 units, so that count would accept them too.
    const Case cases[] = {
        {"1234567", false},
        {"12345678", true},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},                         // 5 two-byte: 10 bytes
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},         // 7 two-byte
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},  // 8 two-byte
        {"\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91\xF0\x9F\x94\x91"
         "\xF0\x9F\x94\x91",
         false},  // 7 four-byte: 28 bytes
    };
    for (const Case& c : cases) {
        // A refusal comes before any derivation: the impossible cost is never reached.
        auto file = encrypt_backup_bundle(file_sample(), c.password, c.accepted ? kCheap : kImpossible);
        EXPECT_EQ(file.ok(), c.accepted) << c.password;
        if (!file.ok()) {
            EXPECT_EQ(file.message(), "Encryption error: Export password must be at least 8 characters");
        } else {
            // An accepted password must also open the file it sealed, not merely pass the length
            // rule.
            EXPECT_TRUE(decrypt_backup_bundle(*file, c.password, kCheap).ok());
        }
    }
}

TEST(BackupFile, AnyChangedSaltNonceCiphertextOrTagByteLooksLikeAWrongPassword) {
    const std::vector<std::uint8_t> file = sealed();
    // First and last byte of the salt, then of the nonce, then the first ciphertext byte, one in
    // the middle, the last ciphertext byte and the last byte of the tag.
    const std::size_t positions[] = {10, 41, 42, 65, 70, file.size() / 2, file.size() - 17, file.size() - 1};
    for (std::size_t at : positions) {
        std::vector<std::uint8_t> changed = file;
        // Flips a single bit. A changed salt leads to another key, the other changes break the
        // authentication, and the caller gets the same message for all of them.
        changed[at] ^= 0x01;
        EXPECT_EQ(open_error(changed), "Decryption error: Invalid export password") << "byte " << at;
    }
    EXPECT_EQ(open_error(file, "correct horsf"), "Decryption error: Invalid export password");
    // The length field is not checked.
    std::vector<std::uint8_t> length_changed = file;
    // XOR with 0xFF is certain to change the byte, whatever the length was.
    length_changed[66] ^= 0xFF;
    EXPECT_EQ(open_error(length_changed), "opened");
}

TEST(BackupFile, HeaderChecksComeBeforeTheKeyDerivation) {
    std::vector<std::uint8_t> file = sealed();
    // With a cost the derivation refuses, reaching it would answer "KDF error: ...".
    std::vector<std::uint8_t> v2 = file;
    v2[8] = 2;
    EXPECT_EQ(open_error(v2, kPassword, kImpossible), "Unsupported export version: 2");
    std::vector<std::uint8_t> v256 = file;
    // Bytes 0 and 1 read as 0 + 1 * 256. A reader that looked only at the first byte would report
    // version 0.
    v256[8] = 0;
    v256[9] = 1;
    EXPECT_EQ(open_error(v256, kPassword, kImpossible), "Unsupported export version: 256");

    // One byte short of the 70-byte header, so the file is refused for its size although its magic
    // and version are right.
    const std::vector<std::uint8_t> short69(file.begin(), file.begin() + 69);
    EXPECT_EQ(open_error(short69, kPassword, kImpossible), "Invalid export file format");
    EXPECT_EQ(open_error({}, kPassword, kImpossible), "Invalid export file format");
    std::vector<std::uint8_t> magic = file;
    magic[0] = 'q';
    EXPECT_EQ(open_error(magic, kPassword, kImpossible), "Invalid export file format");

    // The header is complete, so the format check passes, but no tag follows it. The cheap cost
    // lets the derivation succeed, and the refusal comes from the decryption.
    const std::vector<std::uint8_t> bare70(file.begin(), file.begin() + 70);
    EXPECT_EQ(open_error(bare70), "Decryption error: Invalid export password");
    // The control for the checks above: an intact file does reach the derivation, and the
    // impossible cost shows there. rfind from position 0 tests for the prefix only.
    EXPECT_EQ(open_error(file, kPassword, kImpossible).rfind("KDF error: ", 0), 0u);
}

TEST(BackupFile, SealedTextThatIsNoBundleIsASerializationError) {
    // A file sealed correctly around a document that is not a bundle.
    const std::vector<std::uint8_t> file = sealed();
    const std::span<const std::uint8_t, kBackupSaltSize> salt(file.data() + 10, kBackupSaltSize);
    // Salt and nonce come from the sealed file, whose header is reused below, so the reader
    // derives this same key and the authentication succeeds.
    auto key = derive_export_key(kPassword, salt, kCheap);
    ASSERT_TRUE(key.ok());
    const std::string text = R"({"version":1,"exported_at":7})";
    auto body = crypto::aead_seal(crypto::KeyView(key->data(), 32),
                                  crypto::NonceView(file.data() + 42, crypto::kNonceSize),
                                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ASSERT_TRUE(body.ok());
    // The copied length field still describes the original bundle, which does not matter because
    // opening ignores it.
    std::vector<std::uint8_t> forged(file.begin(), file.begin() + 70);
    forged.insert(forged.end(), body->begin(), body->end());
    // The text is 29 characters long, so the column is that of the closing brace, where the object
    // ends without the field.
    EXPECT_EQ(open_error(forged), "Serialization error: missing field `identity` at line 1 column 29");
    auto preview = preview_backup_bundle(forged, kPassword, kCheap);
    // The preview goes through the same stages and must report the same error as a full opening.
    EXPECT_EQ(preview.ok() ? "" : preview.message(), open_error(forged));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file sealed by independent tools (the argon2 command line, HMAC-SHA256, HChaCha20 and the
// IETF ChaCha20-Poly1305 of python3-cryptography) with the application's own cost opens here:
// the derivation's parameters, the HKDF label and the cipher construction are the ones written.
TEST(BackupFile, OpensAFileWrittenByIndependentTools) {
    test::TempHome home;
    ExportBundle b = file_sample();
    // A vault with two secrets puts nested lists into the document, which the plain sample lacks.
    b.vaults.push_back(ExportedVault{});
    b.vaults[0].secrets.resize(2);
    const std::filesystem::path plain = home.root() / "plain.json";
    const std::filesystem::path out = home.root() / "reference.bak";
    { std::ofstream(plain, std::ios::binary) << bundle_json(b); }
    const std::string password = "p\xC3\xA4sswort-1";  // non-ASCII: the UTF-8 bytes are used
    // The salt argument is 32 characters long and the 48 sevens are 24 bytes when read as hex, the
    // sizes of the salt and nonce fields. The single quotes keep the shell from altering the
    // password.
    const std::string command = std::string(QUORV_BACKUP_REFERENCE_SEAL) + " '" + password +
                                "' abcdefghijklmnopqrstuvwxyz012345 " + std::string(48, '7') + " " +
                                plain.string() + " " + out.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<std::uint8_t> file = read_file(out);
    auto opened = decrypt_backup_bundle(file, password);  // the application's cost
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(*opened, b);
    // The cost is passed explicitly because open_error defaults to kCheap; with that, the refusal
    // would come from the wrong cost and prove nothing about the password.
    EXPECT_EQ(open_error(file, "p\xC3\xA4sswort-2", kExportKdf), "Decryption error: Invalid export password");
}

}  // namespace
}  // namespace quorv::backup
