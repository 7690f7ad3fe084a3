#include "ssh/flow/session_key.hpp"

#include <algorithm>

#include "identity/vault_state.hpp"
#include "ssh/flow/stored_key.hpp"
#include "text/utf8.hpp"
#include "vault/manager.hpp"

namespace quorv::ssh::flow {

namespace asio = boost::asio;

namespace {

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680) return true;
    if (c >= 0x2000 && c <= 0x200A) return true;
    return c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void wipe(std::string& text) {
    std::fill(text.begin(), text.end(), '\0');
    text.clear();
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        auto cp = text::code_point_at(text, begin);
        if (!is_white_space(cp.value)) break;
        begin += cp.length;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        auto cp = text::code_point_at(text, i);
        i += cp.length;
        if (!is_white_space(cp.value)) end = i;
    }
    return text.substr(begin, end - begin);
}

asio::awaitable<Result<KeyMaterial>> load_session_key(std::optional<std::string> key_id,
                                                      std::optional<std::string> key_path, VaultSlot* vault) {
    if (key_id && !key_id->empty()) {
        if (!vault) co_return make_error(std::string(kVaultLockedForKey));
        std::optional<StoredSshKey> stored;
        {
            auto slot = co_await vault->lock();
            vault::VaultManager& manager = slot->manager;
            if (!manager.unlocked()) co_return make_error(std::string(kVaultLockedForKey));
            const auto& internal = manager.internal_vault_ids();
            auto keys_vault = internal.find(std::string(kSshKeysVault));
            if (keys_vault == internal.end()) co_return make_error(std::string(kImportedKeyMissing));
            auto read = co_await read_stored_ssh_key(manager, keys_vault->second, *key_id);
            if (!read) co_return make_error(std::string(kImportedKeyMissing));
            stored.emplace(std::move(*read));
        }
        KeyMaterial material;
        material.key_source = client::KeyFromText{std::move(stored->private_key)};
        if (stored->passphrase && !stored->passphrase->empty()) material.passphrase = *stored->passphrase;
        if (stored->passphrase) wipe(*stored->passphrase);
        co_return material;
    }
    KeyMaterial material;
    if (key_path) {
        std::string_view trimmed = trim_white_space(*key_path);
        if (!trimmed.empty()) material.key_source = client::KeyFromFile{std::string(trimmed)};
    }
    co_return material;
}

}  // namespace quorv::ssh::flow
