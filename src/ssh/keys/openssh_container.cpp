#include "ssh/keys/openssh_container.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "ssh/keys/wire.hpp"

namespace quorv::ssh::keys {

namespace {

constexpr std::string_view kMagic{"openssh-key-v1\0", 15};

// What follows the key type in the private part, per type: 's' a string (or mpint), 'b' a byte.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kPrivateFields{{
    {"ssh-ed25519", "ss"},
    {"ssh-rsa", "ssssss"},
    {"ssh-dss", "sssss"},
    {"ecdsa-sha2-nistp256", "sss"},
    {"ecdsa-sha2-nistp384", "sss"},
    {"ecdsa-sha2-nistp521", "sss"},
    {"sk-ssh-ed25519@openssh.com", "ssbss"},
    {"sk-ecdsa-sha2-nistp256@openssh.com", "sssbss"},
}};

std::optional<std::string> comment_of(std::string_view private_part) {
    WireReader r(private_part);
    auto check1 = r.u32(), check2 = r.u32();
    if (!check1 || !check2 || *check1 != *check2) return std::nullopt;
    auto type = r.string();
    if (!type) return std::nullopt;
    for (const auto& [name, fields] : kPrivateFields) {
        if (*type != name) continue;
        for (char f : fields)
            if (f == 's' ? !r.string() : !r.byte()) return std::nullopt;
        auto comment = r.string();
        if (!comment) return std::nullopt;
        return std::string(*comment);
    }
    return std::nullopt;
}

}  // namespace

std::optional<OpenSshContainer> read_openssh_container(std::string_view text) {
    const auto begin = text.find("-----BEGIN OPENSSH PRIVATE KEY-----");
    if (begin == std::string_view::npos) return std::nullopt;
    const auto body_start = text.find('\n', begin);
    const auto end = text.find("-----END OPENSSH PRIVATE KEY-----", begin);
    if (body_start == std::string_view::npos || end == std::string_view::npos || end < body_start)
        return std::nullopt;
    std::string body;
    for (char c : text.substr(body_start, end - body_start))
        if (c != '\n' && c != '\r' && c != ' ' && c != '\t') body.push_back(c);
    auto data = base64_decode(body);
    if (!data || !std::string_view(*data).starts_with(kMagic)) return std::nullopt;
    WireReader r(std::string_view(*data).substr(kMagic.size()));
    auto cipher = r.string(), kdf = r.string(), kdf_options = r.string();
    auto count = r.u32();
    if (!cipher || !kdf || !kdf_options || !count || *count < 1) return std::nullopt;
    auto public_blob = r.string();
    if (!public_blob) return std::nullopt;
    for (std::uint32_t i = 1; i < *count; ++i)
        if (!r.string()) return std::nullopt;
    auto private_part = r.string();
    if (!private_part) return std::nullopt;
    OpenSshContainer out{std::string(*cipher), std::string(*public_blob), std::nullopt};
    if (out.cipher == "none") out.comment = comment_of(*private_part);
    return out;
}

std::string write_openssh_private_key(std::string_view public_blob, std::string_view private_fields,
                                      std::string_view comment) {
    WireWriter priv;
    priv.u32(0x51756f72);  // the two check numbers only need to be equal
    priv.u32(0x51756f72);
    priv.raw(private_fields);
    priv.string(comment);
    for (std::uint8_t pad = 1; priv.bytes().size() % 8 != 0; ++pad) priv.byte(pad);

    WireWriter all;
    all.raw(kMagic);
    all.string("none");
    all.string("none");
    all.string("");
    all.u32(1);
    all.string(public_blob);
    all.string(priv.bytes());
    std::string b64 = base64_encode(all.bytes());

    std::string text = "-----BEGIN OPENSSH PRIVATE KEY-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 70) text += b64.substr(i, 70) + "\n";
    text += "-----END OPENSSH PRIVATE KEY-----\n";
    // The plain text of the key: the writers' buffers are wiped by the caller's copy only.
    std::fill(priv.bytes().begin(), priv.bytes().end(), '\0');
    std::fill(all.bytes().begin(), all.bytes().end(), '\0');
    std::fill(b64.begin(), b64.end(), '\0');
    return text;
}

}  // namespace quorv::ssh::keys
