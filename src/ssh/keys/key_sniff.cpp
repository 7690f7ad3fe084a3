#include "ssh/keys/key_sniff.hpp"
#include "core/regular_file.hpp"
#include "ssh/keys/ascii_text.hpp"

#include "text/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>
#include <utility>

namespace quorv::ssh::keys {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPublicKeyAlgos{{
    {"ssh-ed25519", "ed25519"},
    {"ssh-rsa", "rsa"},
    {"ssh-dss", "dsa"},
    {"ecdsa-sha2-nistp256", "ecdsa"},
    {"ecdsa-sha2-nistp384", "ecdsa"},
    {"ecdsa-sha2-nistp521", "ecdsa"},
    {"sk-ssh-ed25519@openssh.com", "ed25519-sk"},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "ecdsa-sk"},
}};

std::optional<std::string> lenient_base64_decode(std::string_view in) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : in) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return std::nullopt;
        int v = value(c);
        if (v < 0) return std::nullopt;
        buffer = (buffer << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    if (padding > 2) return std::nullopt;
    return out;
}

// The cipher name of an OpenSSH-format key container is not "none".
bool openssh_container_encrypted(std::string_view text) {
    std::string body;
    bool inside = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!inside) {
            if (contains(line, "BEGIN OPENSSH PRIVATE KEY")) inside = true;
        } else {
            if (contains(line, "END OPENSSH PRIVATE KEY")) break;
            body.append(line);
        }
        pos = end + 1;
    }
    auto data = lenient_base64_decode(trim_ascii(body));
    if (!data) return false;
    static constexpr std::string_view kMagic{"openssh-key-v1\0", 15};
    if (data->size() < 19 || std::string_view(*data).substr(0, 15) != kMagic) return false;
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>((*data)[i]); };
    std::size_t n = (std::size_t{byte(15)} << 24) | (std::size_t{byte(16)} << 16) |
                    (std::size_t{byte(17)} << 8) | std::size_t{byte(18)};
    if (data->size() - 19 < n) return false;
    return std::string_view(*data).substr(19, n) != "none";
}

// The first `limit` bytes of a regular file (a FIFO or a device is not read: it could hold the caller).
std::string read_prefix(const std::filesystem::path& path, std::size_t limit, bool* ok = nullptr) {
    auto file = RegularFile::open(path);
    if (!file) {
        if (ok) *ok = false;
        return {};
    }
    std::string out(limit, '\0');
    auto got = file->read(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    out.resize(got ? *got : 0);
    if (ok) *ok = got.ok();
    return out;
}

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::vector<PrivateKeyCandidate> find_sibling_private_keys(const std::filesystem::path& folder,
                                                           const std::filesystem::path* leave_out) {
    std::vector<PrivateKeyCandidate> found;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) return found;
    int read = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec || read >= 200 || found.size() >= 12) break;
        std::error_code fec;
        if (!it->is_regular_file(fec)) continue;
        if (leave_out && it->path() == *leave_out) continue;
        std::string name = it->path().filename().string();
        std::string lower = lower_ascii(name);
        if (ends_with(lower, ".pub") || ends_with(lower, ".ppk") || ends_with(lower, ".crt") ||
            ends_with(lower, ".csr") || lower == "authorized_keys" || lower == "config" ||
            lower.starts_with("known_hosts"))
            continue;
        ++read;
        auto sniff = sniff_private_key_format(read_prefix(it->path(), 4096));
        if (sniff.kind == KeyFileKind::private_key) found.push_back({it->path(), name, sniff.algo});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.file_name < b.file_name; });
    return found;
}

}  // namespace

KeyTextSniff sniff_private_key_format(std::string_view text) {
    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    std::string_view first = text.substr(0, text.find('\n'));
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    first = trim_ascii(first);

    KeyTextSniff sniff;
    if (first.size() >= 11 && first.starts_with("-----BEGIN ") && contains(first, "PRIVATE KEY")) {
        sniff.kind = KeyFileKind::private_key;
        if (contains(first, "RSA"))
            sniff.algo = "rsa";
        else if (contains(first, "EC PRIVATE"))
            sniff.algo = "ecdsa";
        else if (contains(first, "DSA"))
            sniff.algo = "dsa";
        if (contains(text, "Proc-Type: 4,ENCRYPTED") || contains(text, "DEK-Info:") ||
            contains(text, "ENCRYPTED PRIVATE KEY"))
            sniff.encrypted = true;
        else if (contains(text, "BEGIN OPENSSH PRIVATE KEY"))
            sniff.encrypted = openssh_container_encrypted(text);
        return sniff;
    }

    // A public-key line: algorithm, key, optional comment.
    auto space = std::find_if(first.begin(), first.end(), is_ascii_space);
    std::string_view algo(first.begin(), space);
    std::string_view rest =
        space == first.end() ? std::string_view{} : std::string_view(space + 1, first.end());
    auto space2 = std::find_if(rest.begin(), rest.end(), is_ascii_space);
    std::string_view key(rest.begin(), space2);
    std::string_view comment =
        space2 == rest.end() ? std::string_view{} : std::string_view(space2 + 1, rest.end());
    for (const auto& [name, label] : kPublicKeyAlgos) {
        if (algo == name && space != first.end() && !key.empty()) {
            sniff.kind = KeyFileKind::public_key;
            sniff.algo = std::string(label);
            if (auto c = trim_ascii(comment); !c.empty()) sniff.comment = std::string(c);
            return sniff;
        }
    }
    return sniff;
}

KeyFileInspection inspect_key_file(const std::filesystem::path& path) {
    KeyFileInspection result;
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        result.kind = KeyFileKind::not_found;
        if (path.has_parent_path()) result.siblings = find_sibling_private_keys(path.parent_path(), nullptr);
        return result;
    }
    auto sniff = sniff_private_key_format(read_prefix(path, 65536));
    result.kind = sniff.kind;
    result.algo = sniff.algo;
    result.comment = sniff.comment;
    result.encrypted = sniff.encrypted;
    std::string shown = path.string();
    if (sniff.kind == KeyFileKind::public_key && ends_with(shown, ".pub")) {
        std::filesystem::path private_path = shown.substr(0, shown.size() - 4);
        std::error_code pec;
        if (std::filesystem::is_regular_file(private_path, pec)) {
            auto private_sniff = sniff_private_key_format(read_prefix(private_path, 8192));
            if (private_sniff.kind == KeyFileKind::private_key)
                result.suggestion =
                    PrivateKeyCandidate{private_path, private_path.filename().string(), private_sniff.algo};
        }
    }
    if (path.has_parent_path()) {
        result.siblings = find_sibling_private_keys(path.parent_path(), &path);
        if (result.suggestion)
            std::erase_if(result.siblings, [&](const auto& c) { return c.path == result.suggestion->path; });
    }
    return result;
}

Encrypted key_file_encryption_state(const std::filesystem::path& path) {
    bool ok = true;
    std::string text = read_prefix(path, 1 << 20, &ok);
    if (!ok) return Encrypted::unknown;
    std::string_view view = text;
    if (contains(view, "BEGIN OPENSSH PRIVATE KEY"))
        return openssh_container_encrypted(view) ? Encrypted::yes : Encrypted::no;
    if (view.starts_with("PuTTY-User-Key-File-")) {
        std::size_t pos = 0;
        while (pos < view.size()) {
            std::size_t end = view.find('\n', pos);
            if (end == std::string_view::npos) end = view.size();
            std::string_view line = view.substr(pos, end - pos);
            if (line.starts_with("Encryption:"))
                return trim_ascii(line.substr(11)) == "none" ? Encrypted::no : Encrypted::yes;
            pos = end + 1;
        }
        return Encrypted::unknown;
    }
    if (view.starts_with("-----BEGIN ")) return contains(view, "ENCRYPTED") ? Encrypted::yes : Encrypted::no;
    return Encrypted::unknown;
}

std::filesystem::path expand_tilde(std::string_view text) {
    text = text::trim_white_space(text);
    const char* home = std::getenv("HOME");
    if (home && *home) {
        if (text == "~") return std::filesystem::path(home);
        if (text.starts_with("~/") || text.starts_with("~\\"))
            return std::filesystem::path(home) / text.substr(2);
    }
    return std::filesystem::path(text);
}

}  // namespace quorv::ssh::keys
