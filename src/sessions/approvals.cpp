#include "sessions/approvals.hpp"

#include <algorithm>
#include <span>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "crypto/hkdf.hpp"
#include "records/json_text.hpp"

namespace quorv::sessions {

namespace {

// HKDF salt (26 bytes) and info (2 bytes) of the approval key.
constexpr std::string_view kKeySalt = "quorv-approval-key-salt-v1";
constexpr std::string_view kKeyInfo = "v1";
static_assert(kKeySalt.size() == 26 && kKeyInfo.size() == 2);

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void append_field(std::vector<std::uint8_t>& out, std::string_view field) {
    const auto n = static_cast<std::uint32_t>(field.size());
    out.push_back(static_cast<std::uint8_t>(n >> 24));
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), field.begin(), field.end());
}

std::string encode_unpadded(std::span<const std::uint8_t> bytes) {
    std::string text = crypto::base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// Standard alphabet without padding; the spare low bits of the last character must be zero.
std::optional<std::vector<std::uint8_t>> decode_unpadded(std::string_view text) {
    if (text.find('=') != std::string_view::npos || text.size() % 4 == 1) return std::nullopt;
    std::string padded(text);
    while (padded.size() % 4 != 0) padded.push_back('=');
    auto decoded = crypto::base64_decode(padded);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

std::string_view first_field(std::string_view approval) {
    return approval.substr(0, approval.find('\t'));
}

}  // namespace

std::string_view approval_label(ApprovalKind kind) noexcept {
    switch (kind) {
        case ApprovalKind::command:
            return "command";  // 7 bytes
        case ApprovalKind::weakening:
            return "weakening";  // 9 bytes
        case ApprovalKind::secret_ref:
            return "secret-ref";  // 10 bytes
    }
    return "command";
}

std::optional<crypto::SecretBytes> approval_key(const vault::VaultManager& manager) {
    const crypto::Shielded* secret = manager.identity_secret();
    if (secret == nullptr || secret->size() != 32) return std::nullopt;
    std::optional<crypto::SecretBytes> key;
    secret->open_with([&](std::span<const std::uint8_t> plain) {
        auto derived = crypto::hkdf_sha256(plain, bytes_of(kKeySalt), kKeyInfo, 32);
        if (derived && derived->size() == 32) key = std::move(*derived);
    });
    return key;
}

std::optional<ApprovalSigner> approval_signer(const vault::VaultManager& manager) {
    const auto& user = manager.user_uuid();
    if (!user || user->empty()) return std::nullopt;
    auto key = approval_key(manager);
    if (!key) return std::nullopt;
    return ApprovalSigner{std::move(*key), *user};
}

std::array<std::uint8_t, 32> approval_mac(const crypto::SecretBytes& key, std::string_view user_id,
                                          ApprovalKind kind, std::string_view context,
                                          std::string_view text) {
    std::vector<std::uint8_t> message;
    message.reserve(16 + user_id.size() + context.size() + text.size() + 10);
    append_field(message, user_id);
    append_field(message, approval_label(kind));
    append_field(message, context);
    append_field(message, text);
    return crypto::hmac_sha256(key.span(), message);
}

std::string make_approval(const crypto::SecretBytes& key, std::string_view user_id, ApprovalKind kind,
                          std::string_view context, std::string_view text) {
    const auto mac = approval_mac(key, user_id, kind, context, text);
    std::string out(user_id);
    out += '\t';
    out += encode_unpadded(bytes_of(text));
    out += '\t';
    out += encode_unpadded(mac);
    return out;
}

std::optional<std::string> verify_approval(std::string_view approval, std::string_view user_id,
                                           const crypto::SecretBytes& key, ApprovalKind kind,
                                           std::string_view context) {
    const std::size_t tab1 = approval.find('\t');
    if (tab1 == std::string_view::npos) return std::nullopt;
    const std::size_t tab2 = approval.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos || approval.find('\t', tab2 + 1) != std::string_view::npos)
        return std::nullopt;
    if (approval.substr(0, tab1) != user_id) return std::nullopt;
    auto value = decode_unpadded(approval.substr(tab1 + 1, tab2 - tab1 - 1));
    if (!value) return std::nullopt;
    std::string text(value->begin(), value->end());
    if (!records::is_valid_utf8(text)) return std::nullopt;
    auto mac = decode_unpadded(approval.substr(tab2 + 1));
    if (!mac) return std::nullopt;
    const auto expected = approval_mac(key, user_id, kind, context, text);
    if (mac->size() != expected.size() || !crypto::constant_time_equal(*mac, expected)) return std::nullopt;
    return text;
}

std::vector<std::string> verified_texts(const std::vector<std::string>& approvals, std::string_view user_id,
                                        const crypto::SecretBytes& key, ApprovalKind kind,
                                        std::string_view context) {
    std::vector<std::string> out;
    for (const std::string& approval : approvals)
        if (auto text = verify_approval(approval, user_id, key, kind, context))
            out.push_back(std::move(*text));
    return out;
}

std::vector<std::string> sign_approval_list(const std::vector<std::string>& current,
                                            const std::vector<std::string>& texts,
                                            const crypto::SecretBytes& key, std::string_view user_id,
                                            ApprovalKind kind, std::string_view context) {
    std::vector<std::string> out;
    for (const std::string& approval : current)
        if (first_field(approval) != user_id) out.push_back(approval);
    std::vector<std::string_view> signed_now;
    for (const std::string& text : texts) {
        if (std::find(signed_now.begin(), signed_now.end(), text) != signed_now.end()) continue;
        signed_now.emplace_back(text);
        out.push_back(make_approval(key, user_id, kind, context, text));
    }
    return out;
}

}  // namespace quorv::sessions
