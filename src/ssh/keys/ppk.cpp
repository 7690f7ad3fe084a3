#include "ssh/keys/ppk.hpp"

#include <argon2.h>
#include <libssh/libssh.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "core/wipe.hpp"
#include "ssh/keys/openssh_container.hpp"
#include "ssh/keys/private_key.hpp"
#include "ssh/keys/wire.hpp"

namespace quorv::ssh::keys {

namespace {

Error bad(std::string text) {
    return make_error(std::move(text));
}

struct PpkFile {
    int version = 0;
    std::string algorithm, encryption, comment, public_blob, private_blob, mac;
    std::map<std::string, std::string> headers;
};

std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        };
        int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

Result<PpkFile> parse(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    PpkFile f;
    std::size_t i = 0;
    auto header = [&](std::string_view line, std::string& name) -> std::optional<std::string_view> {
        auto colon = line.find(": ");
        if (colon == std::string_view::npos) return std::nullopt;
        name = std::string(line.substr(0, colon));
        return line.substr(colon + 2);
    };
    auto read_lines = [&](std::string_view count_text, std::string& out) -> bool {
        int n = 0;
        for (char c : count_text) {
            if (c < '0' || c > '9' || n > 10000) return false;
            n = n * 10 + (c - '0');
        }
        std::string b64;
        for (int k = 0; k < n; ++k, ++i) {
            if (i >= lines.size()) return false;
            b64 += lines[i];
        }
        auto decoded = base64_decode(b64);
        if (!decoded) return false;
        out = std::move(*decoded);
        return true;
    };
    while (i < lines.size()) {
        std::string name;
        auto value = header(lines[i++], name);
        if (!value) return bad("the PuTTY key file is damaged");
        if (name == "PuTTY-User-Key-File-2" || name == "PuTTY-User-Key-File-3") {
            f.version = name.back() - '0';
            f.algorithm = std::string(*value);
        } else if (name == "Public-Lines") {
            if (!read_lines(*value, f.public_blob)) return bad("the PuTTY key file is damaged");
        } else if (name == "Private-Lines") {
            if (!read_lines(*value, f.private_blob)) return bad("the PuTTY key file is damaged");
        } else {
            f.headers[name] = std::string(*value);
        }
    }
    if (f.version == 0) return bad("only PuTTY key files of versions 2 and 3 can be read");
    f.encryption = f.headers["Encryption"];
    f.comment = f.headers["Comment"];
    auto mac = from_hex(f.headers["Private-MAC"]);
    if (!mac || f.public_blob.empty() || f.private_blob.empty()) return bad("the PuTTY key file is damaged");
    f.mac = std::move(*mac);
    if (f.encryption != "none" && f.encryption != "aes256-cbc")
        return bad("the PuTTY key file uses an unknown encryption");
    return f;
}

std::string sha1(std::string_view a, std::string_view b = {}) {
    std::string joined = std::string(a) + std::string(b);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(joined.data(), joined.size(), out, &len, EVP_sha1(), nullptr);
    wipe(joined);
    std::string digest(reinterpret_cast<char*>(out), len);
    OPENSSL_cleanse(out, sizeof out);
    return digest;
}

struct Secrets {
    std::string key, iv, mac_key;
    ~Secrets() {
        wipe(key);
        wipe(iv);
        wipe(mac_key);
    }
};

Result<void> derive(const PpkFile& f, std::string_view passphrase, Secrets& s) {
    const bool encrypted = f.encryption != "none";
    if (f.version == 2) {
        if (encrypted) {
            std::string zero("\0\0\0\0", 4), one("\0\0\0\1", 4);
            s.key = (sha1(zero, passphrase) + sha1(one, passphrase)).substr(0, 32);
            s.iv.assign(16, '\0');
        }
        s.mac_key = sha1("putty-private-key-file-mac-key", encrypted ? passphrase : std::string_view{});
        return {};
    }
    if (!encrypted) return {};
    // A file without the line names no key derivation, which is as unknown as a strange one.
    const auto named = f.headers.find("Key-Derivation");
    const std::string_view kdf =
        named != f.headers.end() ? std::string_view(named->second) : std::string_view{};
    argon2_type type;
    if (kdf == "Argon2id")
        type = Argon2_id;
    else if (kdf == "Argon2i")
        type = Argon2_i;
    else if (kdf == "Argon2d")
        type = Argon2_d;
    else
        return bad("the PuTTY key file uses an unknown key derivation");
    auto number = [&](const char* name) -> std::optional<std::uint32_t> {
        auto it = f.headers.find(name);
        if (it == f.headers.end() || it->second.empty() || it->second.size() > 9) return std::nullopt;
        std::uint32_t v = 0;
        for (char c : it->second) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + static_cast<std::uint32_t>(c - '0');
        }
        return v;
    };
    auto memory = number("Argon2-Memory"), passes = number("Argon2-Passes"),
         lanes = number("Argon2-Parallelism");
    auto salt = from_hex(f.headers.count("Argon2-Salt") ? f.headers.at("Argon2-Salt") : "");
    // Bounded: a key file must not make the program take gigabytes or minutes.
    if (!memory || !passes || !lanes || !salt || *memory > (1u << 18) || *passes > 64 || *lanes == 0 ||
        *lanes > 64)
        return bad("the PuTTY key file's key derivation settings are damaged");
    std::string out(80, '\0');
    const int rc = argon2_hash(*passes, *memory, *lanes, passphrase.data(), passphrase.size(), salt->data(),
                               salt->size(), out.data(), out.size(), nullptr, 0, type, ARGON2_VERSION_13);
    if (rc != ARGON2_OK) return bad("the PuTTY key file's key could not be derived");
    s.key = out.substr(0, 32);
    s.iv = out.substr(32, 16);
    s.mac_key = out.substr(48, 32);
    wipe(out);
    return {};
}

bool decrypt(std::string& blob, const Secrets& s) {
    if (blob.size() % 16) return false;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int n1 = 0, n2 = 0;
    std::string out(blob.size() + 16, '\0');
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                                 reinterpret_cast<const unsigned char*>(s.key.data()),
                                 reinterpret_cast<const unsigned char*>(s.iv.data())) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                reinterpret_cast<const unsigned char*>(blob.data()),
                                static_cast<int>(blob.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (ok) {
        out.resize(static_cast<std::size_t>(n1) + static_cast<std::size_t>(n2));
        wipe(blob);
        blob = std::move(out);
    }
    wipe(out);
    return ok;
}

bool mac_matches(const PpkFile& f, const std::string& private_blob, const Secrets& s) {
    WireWriter w;
    w.string(f.algorithm);
    w.string(f.encryption);
    w.string(f.comment);
    w.string(f.public_blob);
    w.string(private_blob);
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const EVP_MD* md = f.version == 2 ? EVP_sha1() : EVP_sha256();
    static const unsigned char kEmpty = 0;
    const auto* key = s.mac_key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(s.mac_key.data());
    const bool ok = HMAC(md, key, static_cast<int>(s.mac_key.size()),
                         reinterpret_cast<const unsigned char*>(w.bytes().data()), w.bytes().size(), out,
                         &len) != nullptr;
    wipe(w.bytes());
    return ok && len == f.mac.size() && CRYPTO_memcmp(out, f.mac.data(), len) == 0;
}

// The private part's fields in the OpenSSH format, from PuTTY's public and private blobs.
Result<std::string> openssh_fields(const PpkFile& f, std::string_view private_blob) {
    WireReader pub(f.public_blob), priv(private_blob);
    auto type = pub.string();
    if (!type || *type != f.algorithm) return bad("the PuTTY key file is damaged");
    WireWriter w;
    w.string(*type);
    if (*type == "ssh-rsa") {
        auto e = pub.string(), n = pub.string();
        auto d = priv.string(), p = priv.string(), q = priv.string(), iqmp = priv.string();
        if (!e || !n || !d || !p || !q || !iqmp) return bad("the PuTTY key file is damaged");
        for (auto part : {*n, *e, *d, *iqmp, *p, *q}) w.string(part);
    } else if (*type == "ssh-ed25519") {
        auto point = pub.string();
        auto seed = priv.string();
        if (!point || !seed || point->size() != 32 || seed->size() != 32)
            return bad("the PuTTY key file is damaged");
        w.string(*point);
        std::string both = std::string(*seed) + std::string(*point);
        w.string(both);
        wipe(both);
    } else if (type->starts_with("ecdsa-sha2-")) {
        auto curve = pub.string(), point = pub.string();
        auto d = priv.string();
        if (!curve || !point || !d) return bad("the PuTTY key file is damaged");
        w.string(*curve);
        w.string(*point);
        w.string(*d);
    } else {
        return bad("PuTTY keys of type " + std::string(*type) + " cannot be read");
    }
    return std::move(w.bytes());
}

}  // namespace

std::optional<PpkPublic> read_ppk_public(std::string_view text) {
    auto file = parse(text);
    if (!file) return std::nullopt;
    return PpkPublic{std::move(file->public_blob), std::move(file->comment)};
}

Result<PrivateKey> decode_ppk(std::string_view text, const char* passphrase) {
    auto file = parse(text);
    if (!file) return std::move(file).error();
    PpkFile& f = *file;
    const bool encrypted = f.encryption != "none";
    if (encrypted && !passphrase) return bad("the key is passphrase-protected");
    const std::string_view pass = passphrase && encrypted ? std::string_view(passphrase) : std::string_view{};
    Secrets secrets;
    if (auto derived = derive(f, pass, secrets); !derived) return std::move(derived).error();
    std::string blob = f.private_blob;
    WipeOnExit wipe_blob(blob);
    if (encrypted && !decrypt(blob, secrets))
        return bad("the key could not be decrypted with that passphrase");
    if (!mac_matches(f, blob, secrets))
        return bad(encrypted ? "the key could not be decrypted with that passphrase"
                             : "the PuTTY key file is damaged");
    auto fields = openssh_fields(f, blob);
    if (!fields) return std::move(fields).error();
    std::string openssh = write_openssh_private_key(f.public_blob, *fields, f.comment);
    WipeOnExit wipe_fields(*fields);
    WipeOnExit wipe_openssh(openssh);
    ssh_key key = nullptr;
    if (ssh_pki_import_privkey_base64(openssh.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK || !key) {
        if (key) ssh_key_free(key);
        return bad("the PuTTY key could not be read");
    }
    return PrivateKey(SshKeyPtr(key), f.comment);
}

}  // namespace quorv::ssh::keys
