// Signed approvals: "this user approved this exact text, of this kind, for this route context".
// An approval is one text of three TAB-separated fields: the approver's user id, the approved text
// and an HMAC-SHA256 over both, the kind and the context (base64, standard alphabet, no padding).
// The key comes from the unlocked vault identity, so whoever else can write a session record
// (members of a shared vault, the sender of a shared session) cannot forge or move an approval.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/secret_bytes.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions {

enum class ApprovalKind : std::uint8_t { command, weakening, secret_ref };

// The label mixed into the MAC of each kind; fixed for all time once approvals exist.
std::string_view approval_label(ApprovalKind kind) noexcept;

// The 32-byte approval key derived from the unlocked identity's secret key; none when no identity
// is unlocked. Callers hold the vault manager's lock.
std::optional<crypto::SecretBytes> approval_key(const vault::VaultManager& manager);

// The key and the user id together, or none when either is missing.
struct ApprovalSigner {
    crypto::SecretBytes key;
    std::string user_id;
};
std::optional<ApprovalSigner> approval_signer(const vault::VaultManager& manager);

std::array<std::uint8_t, 32> approval_mac(const crypto::SecretBytes& key, std::string_view user_id,
                                          ApprovalKind kind, std::string_view context, std::string_view text);

std::string make_approval(const crypto::SecretBytes& key, std::string_view user_id, ApprovalKind kind,
                          std::string_view context, std::string_view text);

// The approved text when `approval` is valid for exactly these inputs (MAC compared in constant
// time), else none.
std::optional<std::string> verify_approval(std::string_view approval, std::string_view user_id,
                                           const crypto::SecretBytes& key, ApprovalKind kind,
                                           std::string_view context);

// The texts of every approval of `approvals` that verifies, in list order (duplicates kept).
std::vector<std::string> verified_texts(const std::vector<std::string>& approvals, std::string_view user_id,
                                        const crypto::SecretBytes& key, ApprovalKind kind,
                                        std::string_view context);

// Replaces the user's approvals in `current` by fresh ones for `texts` (first occurrence of each):
// other users' approvals stay untouched in their order, then the new ones follow.
std::vector<std::string> sign_approval_list(const std::vector<std::string>& current,
                                            const std::vector<std::string>& texts,
                                            const crypto::SecretBytes& key, std::string_view user_id,
                                            ApprovalKind kind, std::string_view context);

}  // namespace quorv::sessions
