#include "ipc/vault/support.hpp"

#include <fmt/format.h>

#include "prompts/prompts.hpp"
#include "pwmanager/listing.hpp"
#include "vault/errors.hpp"

namespace quorv::ipc::vault_support {

namespace asio = boost::asio;

void forget_password_manager_state() {
    auto& prompts = prompts::process_prompts();
    prompts::clear_passphrase_cache(prompts);
    prompts::cancel_passphrase_prompts(prompts);
    pwmanager::invalidate_listing_cache();
}

void lock_everything(identity::VaultState& vault) {
    vault.identity.lock();
    forget_password_manager_state();
}

bool is_internal_vault_id(const vault::VaultManager& manager, std::string_view vault_id) {
    auto matches = [&](std::string_view name) {
        if (auto id = manager.find_vault_id(name); id && *id == vault_id) return true;
        auto stored = manager.internal_vault_ids().find(std::string(name));
        return stored != manager.internal_vault_ids().end() && stored->second == vault_id;
    };
    for (std::string_view name : vault::kInternalVaultNames)
        if (matches(name)) return true;
    return matches(vault::kPersonalVaultName);
}

Error with_cipher_detail(Error error) {
    if (vault::errors::is(error, vault::errors::Code::cipher_refused_decryption))
        error.message = "Decryption error: aead::Error";
    else if (vault::errors::is(error, vault::errors::Code::cipher_refused_encryption))
        error.message = "Encryption error: aead::Error";
    return error;
}

std::optional<std::string> utf8_fault(std::span<const std::uint8_t> bytes) {
    const std::size_t n = bytes.size();
    auto cont = [](std::uint8_t b) { return b >= 0x80 && b <= 0xBF; };
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b0 = bytes[i];
        std::size_t need = 0;
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (b0 < 0x80) {
            ++i;
            continue;
        } else if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
        }
        for (std::size_t k = 1; k <= need; ++k) {
            if (i + k >= n) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
            const std::uint8_t b = bytes[i + k];
            const bool fits = k == 1 ? (b >= lo && b <= hi) : cont(b);
            if (!fits) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", k, i);
        }
        i += need + 1;
    }
    return std::nullopt;
}

}  // namespace quorv::ipc::vault_support
