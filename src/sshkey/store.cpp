#include "sshkey/store.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/wipe.hpp"
#include "crypto/random.hpp"
#include "crypto/secret_bytes.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/flow/stored_key.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/key_text.hpp"
#include "sshkey/key_files.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"
#include "vault/category.hpp"

namespace quorv::sshkey {

namespace {

namespace fs = std::filesystem;
namespace keys = ssh::keys;
using ssh::flow::StoredSshKey;

// The log target the key commands have always written under.
constexpr std::string_view kTarget = "quorv_lib::ipc::sshkey_commands";

std::int64_t now_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return since.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

bool blank(const std::optional<std::string>& text) {
    return !text || text::trim_white_space(*text).empty();
}

SshKeyInfo describe_stored_key(std::string id, std::string name, std::int64_t created_at,
                               const StoredSshKey& key) {
    SshKeyInfo info;
    info.id = std::move(id);
    info.name = std::move(name);
    info.createdAt = created_at;
    info.hasPassphrase = key.passphrase && !key.passphrase->empty();
    if (auto facts = keys::inspect_private_key_text(key.private_key)) {
        info.algo = facts->algo;
        info.fingerprint = facts->fingerprint;
        info.encrypted = facts->encrypted;
        info.publicKey = facts->public_key ? facts->public_key : key.public_key;
    } else {
        info.publicKey = key.public_key;
    }
    return info;
}

std::optional<std::string> keys_vault_of(const vault::VaultManager& manager) {
    const auto& table = manager.internal_vault_ids();
    auto found = table.find(std::string(ssh::flow::kSshKeysVault));
    if (found == table.end()) return std::nullopt;
    return found->second;
}

// The id of the keys vault, opened and unlocked (made when missing).
Task<std::string> ensure_ssh_keys_vault(vault::VaultManager& manager) {
    co_return co_await manager.internal_vault(ssh::flow::kSshKeysVault);
}

}  // namespace

Task<std::vector<SshKeyInfo>> list_keys(vault::VaultManager& manager) {
    std::vector<SshKeyInfo> out;
    if (!manager.unlocked()) co_return out;
    auto keys_vault = keys_vault_of(manager);
    if (!keys_vault) co_return out;
    std::vector<std::string> categories{vault::SecretCategory(vault::SecretCategory::Kind::ssh_key).text()};
    QUORV_CO_TRY(auto rows, co_await manager.read_secrets_in_categories(*keys_vault, std::move(categories)));
    for (vault::SecretEntry& row : rows) {
        Result<StoredSshKey> stored =
            row.value ? ssh::flow::decode_stored_ssh_key(row.value->view())
                      : Result<StoredSshKey>(make_error(std::string(ssh::flow::kKeyNotInVault)));
        if (!stored) {
            QLOG_WARN(kTarget, "Skipping unreadable key {}: {}", row.meta.id, stored.message());
            continue;
        }
        out.push_back(describe_stored_key(row.meta.id, row.meta.name, row.meta.created_at, *stored));
        if (stored->passphrase) wipe(*stored->passphrase);
        wipe(stored->private_key);
    }
    std::vector<std::pair<std::string, SshKeyInfo>> keyed;
    keyed.reserve(out.size());
    for (SshKeyInfo& info : out) keyed.emplace_back(text::lower_case(info.name), std::move(info));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out.clear();
    for (auto& [_, info] : keyed) out.push_back(std::move(info));
    co_return out;
}

Task<std::optional<std::string>> public_key_of(vault::VaultManager& manager, std::string id) {
    if (!manager.unlocked()) co_return make_error(std::string(kVaultLocked));
    auto keys_vault = keys_vault_of(manager);
    if (!keys_vault) co_return std::optional<std::string>{};
    QUORV_CO_TRY(auto stored, co_await ssh::flow::read_stored_ssh_key(manager, *keys_vault, std::move(id)));
    WipeOnExit wipe_private(stored.private_key);
    if (stored.passphrase) wipe(*stored.passphrase);
    if (stored.public_key) co_return stored.public_key;
    auto facts = keys::inspect_private_key_text(stored.private_key);
    if (!facts) co_return std::optional<std::string>{};
    co_return facts->public_key;
}

Task<void> delete_key(vault::VaultManager& manager, std::string id) {
    if (!manager.unlocked()) co_return make_error(std::string(kVaultLocked));
    auto keys_vault = keys_vault_of(manager);
    if (!keys_vault) co_return ok_status();
    QUORV_CO_CHECK(co_await manager.delete_secret(*keys_vault, id));
    QLOG_INFO(kTarget, "Deleted imported SSH key {}", id);
    co_return ok_status();
}

Task<SshKeyInfo> import_key(VaultLock& vault, ImportRequest& request) {
    std::optional<std::string> passphrase;
    if (request.passphrase && !request.passphrase->empty()) passphrase = std::move(request.passphrase);
    struct Wipes {
        ImportRequest& request;
        std::optional<std::string>& passphrase;
        std::string key_text;
        ~Wipes() {
            if (request.privateKey) wipe(*request.privateKey);
            if (request.passphrase) wipe(*request.passphrase);
            if (passphrase) wipe(*passphrase);
            wipe(key_text);
        }
    } wipes{request, passphrase, {}};
    std::string& key_text = wipes.key_text;

    const std::string name = trimmed(request.name);
    if (name.empty()) co_return make_error(std::string(kNameNeeded));
    QLOG_INFO(kTarget, "ssh_key_import")
        .field("name", name)
        .field("path", request.path.value_or(""))
        .field("public_key", request.publicKey.value_or(""));

    // The file reads and the key checks (a key derivation may take a while) run on the blocking
    // pool, before the vault lock.
    std::optional<std::string> candidate;
    bool candidate_given = false;
    auto checks = [&]() -> Result<keys::PrivateKeyFacts> {
        if (!blank(request.path)) {
            const fs::path path = keys::expand_tilde(trimmed(*request.path));
            QUORV_TRY(key_text, read_key_file(path));
            candidate = read_public_beside(path);
            if (request.publicKey) candidate = request.publicKey;
        } else {
            if (!request.privateKey) return make_error(std::string(kKeyNeeded));
            key_text = *request.privateKey;
            candidate = request.publicKey;
        }
        candidate_given = !blank(request.publicKey);
        QUORV_TRY(auto found, keys::inspect_private_key_text(key_text));
        if (found.encrypted) {
            if (passphrase) QUORV_CHECK(keys::check_key_passphrase(key_text, *passphrase));
        } else {
            QUORV_CHECK(keys::check_key_passphrase(key_text, std::nullopt));
        }
        return found;
    };
    Result<keys::PrivateKeyFacts> checked = co_await runtime::run_blocking(std::move(checks));
    if (!checked) co_return std::move(checked).error();
    const keys::PrivateKeyFacts& facts = *checked;

    auto guard = co_await vault.lock();
    vault::VaultManager& manager = guard->manager;
    if (!manager.unlocked()) co_return make_error(std::string(kVaultLockedForImport));
    QUORV_CO_TRY(auto keys_vault, co_await ensure_ssh_keys_vault(manager));

    std::optional<std::string> chosen;
    if (!blank(candidate)) {
        std::string trimmed_candidate = trimmed(*candidate);
        if (!facts.public_key || keys::public_keys_match(trimmed_candidate, *facts.public_key)) {
            chosen = std::move(trimmed_candidate);
        } else if (candidate_given) {
            co_return make_error(std::string(kPublicKeyMismatch));
        } else {
            QLOG_WARN(kTarget, "Ignoring the .pub file beside the key: it belongs to a different key");
        }
    }

    StoredSshKey record{key_text, passphrase, chosen ? chosen : facts.public_key};
    std::string payload = ssh::flow::encode_stored_ssh_key(record);
    WipeOnExit wipe_payload(payload);
    WipeOnExit wipe_record_key(record.private_key);
    const std::string id = crypto::random_uuid_v4();
    QUORV_CO_CHECK(co_await manager.put_secret(keys_vault, id, name,
                                               vault::SecretCategory(vault::SecretCategory::Kind::ssh_key),
                                               crypto::SecretBytes::copy_of(payload)));
    QLOG_INFO(kTarget, "Imported SSH key '{}' ({})", name, id);
    SshKeyInfo info = describe_stored_key(id, name, now_seconds(), record);
    if (record.passphrase) wipe(*record.passphrase);
    co_return info;
}

Task<SshKeyInfo> update_key(vault::VaultManager& manager, UpdateRequest& request) {
    struct WipeArg {
        std::optional<std::string>& passphrase;
        ~WipeArg() {
            if (passphrase) wipe(*passphrase);
        }
    } wipe_arg{request.passphrase};
    const bool clear = request.clearPassphrase.value_or(false);
    QLOG_INFO(kTarget, "ssh_key_update")
        .field("id", request.id)
        .field("name", request.name.value_or(""))
        .field("clear_passphrase", clear);
    if (!manager.unlocked()) co_return make_error(std::string(kVaultLocked));
    QUORV_CO_TRY(auto keys_vault, co_await ensure_ssh_keys_vault(manager));
    QUORV_CO_TRY(auto stored, co_await ssh::flow::read_stored_ssh_key(manager, keys_vault, request.id));
    WipeOnExit wipe_private(stored.private_key);
    struct WipeStored {
        std::optional<std::string>& passphrase;
        ~WipeStored() {
            if (passphrase) wipe(*passphrase);
        }
    } wipe_stored{stored.passphrase};

    if (clear) {
        if (stored.passphrase) wipe(*stored.passphrase);
        stored.passphrase.reset();
    } else if (request.passphrase && !request.passphrase->empty()) {
        auto check = [&] { return keys::check_key_passphrase(stored.private_key, *request.passphrase); };
        Status opens = co_await runtime::run_blocking(std::move(check));
        QUORV_CO_CHECK(std::move(opens));
        stored.passphrase = *request.passphrase;
    }

    std::string payload = ssh::flow::encode_stored_ssh_key(stored);
    WipeOnExit wipe_payload(payload);
    QUORV_CO_CHECK(
        co_await manager.update_secret(keys_vault, request.id, crypto::SecretBytes::copy_of(payload)));

    std::string name;
    const std::string new_name = request.name ? trimmed(*request.name) : std::string();
    if (!new_name.empty()) {
        QUORV_CO_CHECK(co_await manager.rename_secret(keys_vault, request.id, new_name));
        name = new_name;
    } else {
        QUORV_CO_TRY(auto metas, co_await manager.list_secrets(keys_vault));
        for (const vault::SecretMeta& meta : metas)
            if (meta.id == request.id) name = meta.name;
    }
    co_return describe_stored_key(request.id, std::move(name), now_seconds(), stored);
}

}  // namespace quorv::sshkey
