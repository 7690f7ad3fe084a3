/*
 * Turns key text into a libssh key and reads public facts back out of such a key. Control runs
 * from file to text to attempt: the file reader hands its bytes to the text decoder, which
 * normalises them and makes one or two attempts, each going either to the PuTTY decoder or to
 * libssh's importer. The encryption check does not steer the decoding; it only words a failure. A
 * key that libssh imports is put in an owning pointer on success, while the functions that report
 * facts merely borrow the key and accept null.
 */
#include "ssh/keys/private_key.hpp"

#include <libssh/libssh.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "core/wipe.hpp"
#include "ssh/keys/openssh_container.hpp"
#include "ssh/keys/ppk.hpp"
#include "ssh/keys/wire.hpp"

namespace quorv::ssh::keys {

namespace {

// Never asks: without this the library's PEM reader falls back to OpenSSL's terminal prompt.
int no_passphrase_question(const char*, char*, size_t, int, int, void*) {
    return -1;
}

// Line feed is left out because both users work on text already split at line feeds.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// One decoding attempt of a normalised text; an error text of its own when it fails.
Result<PrivateKey> decode_once(const std::string& text, const char* passphrase) {
    if (text.starts_with("PuTTY-User-Key-File-")) return decode_ppk(text, passphrase);
    ssh_key key = nullptr;
    const int rc =
        ssh_pki_import_privkey_base64(text.c_str(), passphrase, no_passphrase_question, nullptr, &key);
    if (rc != SSH_OK || key == nullptr) {
        if (key) ssh_key_free(key);
        if (passphrase) return make_error(std::string("the key could not be decrypted with that passphrase"));
        // Reached only without a passphrase, where the check can tell a missing passphrase from
        // text that is unreadable for another reason.
        if (is_key_encrypted(text) == Encrypted::yes)
            return make_error(std::string("the key is passphrase-protected"));
        return make_error(std::string("the key could not be decoded"));
    }
    std::string comment;
    // An encrypted OpenSSH key keeps its comment inside the encrypted section, so the comment is
    // taken only when the cipher is "none". For other keys imported here it stays empty.
    if (auto container = read_openssh_container(text); container && container->cipher == "none")
        comment = container->comment.value_or("");
    return PrivateKey(SshKeyPtr(key), std::move(comment));
}

}  // namespace

void SshKeyFree::operator()(ssh_key_struct* key) const noexcept {
    if (key) ssh_key_free(key);
}

std::string key_algorithm(const ssh_key_struct* key) {
    if (!key) return "unknown";
    const char* name = ssh_key_type_to_char(ssh_key_type(const_cast<ssh_key>(key)));
    return name ? name : "unknown";
}

std::optional<std::string> key_fingerprint(const ssh_key_struct* key) {
    if (!key) return std::nullopt;
    unsigned char* hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(const_cast<ssh_key>(key), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK)
        return std::nullopt;
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    // The text has been made by now, so the hash is released before the null test and neither
    // return below leaks it.
    ssh_clean_pubkey_hash(&hash);
    if (!text) return std::nullopt;
    std::string out(text);
    ssh_string_free_char(text);
    return out;
}

std::optional<std::string> public_key_line(const ssh_key_struct* key, std::string_view comment) {
    if (!key) return std::nullopt;
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(const_cast<ssh_key>(key), &b64) != SSH_OK || !b64) return std::nullopt;
    std::string line = key_algorithm(key) + " " + b64;
    ssh_string_free_char(b64);
    if (!comment.empty()) line += " " + std::string(comment);
    return line;
}

std::optional<std::vector<std::uint8_t>> public_key_blob(const ssh_key_struct* key) {
    if (!key) return std::nullopt;
    char* b64 = nullptr;
    if (ssh_pki_export_pubkey_base64(const_cast<ssh_key>(key), &b64) != SSH_OK || !b64) return std::nullopt;
    // The library exports base64, so the raw blob is got by decoding it again. Its buffer is freed
    // before the result is tested, which covers both outcomes.
    auto blob = base64_decode(b64);
    ssh_string_free_char(b64);
    if (!blob) return std::nullopt;
    return std::vector<std::uint8_t>(blob->begin(), blob->end());
}

// For example, "\n  AB\r\n\tCD\n\n" splits into five lines, of which the second and third are
// kept, and comes out as "AB\nCD\n".
std::string normalize_key_text(std::string_view text) {
    if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string_view> lines;
    std::size_t pos = 0;
    while (true) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        pos = end + 1;
    }
    auto blank = [](std::string_view line) {
        for (char c : line)
            if (!is_space(c)) return false;
        return true;
    };
    // Text of nothing but blanks ends with `first` equal to `last` and comes out as a single line
    // feed. Blank lines between others stay as empty lines, since the headers of a legacy
    // encrypted PEM key end at one.
    std::size_t first = 0, last = lines.size();
    while (first < last && blank(lines[first])) ++first;
    while (last > first && blank(lines[last - 1])) --last;
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        std::string_view line = lines[i];
        while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
        if (i > first) out += '\n';
        out += line;
    }
    out += '\n';
    return out;
}

Result<PrivateKey> decode_private_key_text(std::string_view text,
                                           std::optional<std::string_view> passphrase) {
    std::string normal = normalize_key_text(text);
    // Declared after `normal`, so its destructor runs while that string still exists; keep this
    // order here and for `given` below.
    WipeOnExit wipe_normal(normal);
    if (!passphrase || passphrase->empty()) return decode_once(normal, nullptr);
    // A string_view need not end in a null byte, and decode_once takes a C string.
    std::string given(*passphrase);
    WipeOnExit wipe_given(given);
    auto with = decode_once(normal, given.c_str());
    if (with) return with;
    auto without = decode_once(normal, nullptr);
    if (without) return without;
    // With a wrong passphrase for a PEM key the second attempt would only report that the key is
    // protected; the first error says that the passphrase did not fit.
    return with;
}

Result<PrivateKey> decode_private_key_file(const std::filesystem::path& path,
                                           std::optional<std::string_view> passphrase) {
    constexpr std::size_t kLimit = 1 << 20;
    std::error_code ec;
    // Opening a directory as a stream can succeed on some systems and fail only at the read, so it
    // is refused by name first. A missing path is not a directory and goes on to the open below.
    if (std::filesystem::is_directory(path, ec))
        return make_error(std::make_error_code(std::errc::is_a_directory).message());
    // Cleared so that an old value is not reported; if the failed open leaves it at zero, ENOENT
    // stands in.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return make_error(std::error_code(errno ? errno : ENOENT, std::generic_category()).message());
    std::string text(kLimit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(kLimit));
    text.resize(static_cast<std::size_t>(in.gcount()));
    WipeOnExit wipe_text(text);
    // A file shorter than the limit sets the eof and fail bits in the normal course, so only the
    // bad bit counts as a read error.
    if (in.bad()) return make_error(std::string("the key file could not be read"));
    return decode_private_key_text(text, passphrase);
}

Encrypted is_key_encrypted(std::string_view raw) {
    const std::string text = normalize_key_text(raw);
    // Must come before the PEM test: the BEGIN line of an OpenSSH key reads the same with or
    // without a passphrase, and only the container names the cipher.
    if (auto container = read_openssh_container(text))
        return container->cipher == "none" ? Encrypted::no : Encrypted::yes;
    const std::string_view view = text;
    if (view.size() >= 20 && view.starts_with("PuTTY-User-Key-File-")) {
        std::size_t pos = 0;
        while (pos < view.size()) {
            std::size_t end = view.find('\n', pos);
            if (end == std::string_view::npos) end = view.size();
            std::string_view line = view.substr(pos, end - pos);
            if (line.starts_with("Encryption:")) {
                // Skips the 11 characters of "Encryption:", so "Encryption: aes256-cbc" leaves
                // "aes256-cbc" after trimming, which answers yes.
                std::string_view value = line.substr(11);
                while (!value.empty() && is_space(value.front())) value.remove_prefix(1);
                while (!value.empty() && is_space(value.back())) value.remove_suffix(1);
                return value == "none" ? Encrypted::no : Encrypted::yes;
            }
            pos = end + 1;
        }
        return Encrypted::unknown;
    }
    if (view.size() < 11 || !view.starts_with("-----BEGIN ")) return Encrypted::unknown;
    // The word stands in the BEGIN line of encrypted PKCS#8 and in the Proc-Type header of legacy
    // PEM, so the whole text is searched.
    return view.find("ENCRYPTED") != std::string_view::npos ? Encrypted::yes : Encrypted::no;
}

}  // namespace quorv::ssh::keys
