// The key store: every imported key is one secret of category "ssh_key" in the internal vault
// "__ssh_keys__", its payload the StoredSshKey record. The commands read the vault afresh each
// time; the facts of a key (algorithm, fingerprint, public key, encrypted) are worked out from its
// private key text whenever it is described.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/regular_file.hpp"
#include "core/wipe.hpp"
#include "crypto/random.hpp"
#include "crypto/secret_bytes.hpp"
#include "ipc/sshkey/commands.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "ssh/flow/stored_key.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "ssh/keys/key_text.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"
#include "vault/category.hpp"
#include "vault/manager.hpp"

namespace quorv::ipc::sshkey_cmd {

namespace {

namespace fs = std::filesystem;
namespace keys = ssh::keys;
using ssh::flow::StoredSshKey;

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

// The id of the keys vault, opened and unlocked. A missing one is made with the other internal
// vaults the identity lacks, so that it is recorded and found again.
Task<std::string> ensure_ssh_keys_vault(vault::VaultManager& manager) {
    if (auto id = keys_vault_of(manager)) {
        (void)co_await manager.open_vault_databases(*id);
        QUORV_CO_CHECK(co_await manager.unwrap_master_dek(*id));
        co_return *id;
    }
    QUORV_CO_CHECK(co_await manager.ensure_internal_vaults());
    if (auto id = keys_vault_of(manager)) co_return *id;
    co_return make_error("Vault not found: " + std::string(ssh::flow::kSshKeysVault));
}

// The whole file as UTF-8 text, or "Could not read {path}: {reason}".
Result<std::string> read_key_file(const fs::path& path) {
    auto fail = [&](const std::string& reason) {
        return make_error("Could not read " + path.string() + ": " + reason);
    };
    std::error_code ec;
    if (fs::is_directory(path, ec)) return fail(std::make_error_code(std::errc::is_a_directory).message());
    // Only a regular file is read: a FIFO would hold the call until a writer came.
    auto file = RegularFile::open(path);
    if (!file) return fail(file.error().message);
    std::string text;
    if (!file->read_rest(text)) {
        wipe(text);
        return fail("read error");
    }
    if (text::decode_utf8_lossy(text) != text) {
        wipe(text);
        return fail("stream did not contain valid UTF-8");
    }
    return text;
}

// The public key beside a key file: its extension replaced by "pub", or ".pub" appended.
fs::path public_key_path(const fs::path& key) {
    fs::path pub = key;
    const std::string file = key.filename().string();
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0)
        pub += ".pub";
    else
        pub.replace_extension("pub");
    return pub;
}

std::optional<std::string> read_public_beside(const fs::path& key) {
    auto file = RegularFile::open(public_key_path(key));
    std::string read;
    if (!file || !file->read_rest(read)) return std::nullopt;
    std::string text = trimmed(read);
    if (text.empty() || text::decode_utf8_lossy(text) != text) return std::nullopt;
    return text;
}

std::string kind_text(keys::KeyFileKind kind) {
    switch (kind) {
        case keys::KeyFileKind::private_key:
            return "private_key";
        case keys::KeyFileKind::public_key:
            return "public_key";
        case keys::KeyFileKind::not_a_key:
            return "not_a_key";
        case keys::KeyFileKind::not_found:
            break;
    }
    return "not_found";
}

PrivateKeyCandidate candidate(const keys::PrivateKeyCandidate& c) {
    return {text::decode_utf8_lossy(c.path.string()), text::decode_utf8_lossy(c.file_name), c.algo};
}

}  // namespace

Task<std::vector<SshKeyInfo>> ssh_key_list(VaultState& vault) {
    vault::VaultManager& manager = vault.manager;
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

Task<std::optional<std::string>> ssh_key_public(VaultState& vault, KeyIdArgs& args) {
    vault::VaultManager& manager = vault.manager;
    if (!manager.unlocked()) co_return make_error(std::string(kVaultLocked));
    auto keys_vault = keys_vault_of(manager);
    if (!keys_vault) co_return std::optional<std::string>{};
    QUORV_CO_TRY(auto stored, co_await ssh::flow::read_stored_ssh_key(manager, *keys_vault, args.id));
    WipeOnExit wipe_private(stored.private_key);
    if (stored.passphrase) wipe(*stored.passphrase);
    if (stored.public_key) co_return stored.public_key;
    auto facts = keys::inspect_private_key_text(stored.private_key);
    if (!facts) co_return std::optional<std::string>{};
    co_return facts->public_key;
}

// A delete that fails is reported with the vault's sentence; an id that is not there is no failure.
Task<void> ssh_key_delete(VaultState& vault, KeyIdArgs& args) {
    vault::VaultManager& manager = vault.manager;
    if (!manager.unlocked()) co_return make_error(std::string(kVaultLocked));
    auto keys_vault = keys_vault_of(manager);
    if (!keys_vault) co_return ok_status();
    QUORV_CO_CHECK(co_await manager.delete_secret(*keys_vault, args.id));
    QLOG_INFO(kTarget, "Deleted imported SSH key {}", args.id);
    co_return ok_status();
}

Task<SshKeyInfo> ssh_key_import(state::AppState& state, ImportArgs& args) {
    std::optional<std::string> passphrase;
    if (args.passphrase && !args.passphrase->empty()) passphrase = std::move(args.passphrase);
    struct Wipes {
        ImportArgs& args;
        std::optional<std::string>& passphrase;
        std::string key_text;
        ~Wipes() {
            if (args.privateKey) wipe(*args.privateKey);
            if (args.passphrase) wipe(*args.passphrase);
            if (passphrase) wipe(*passphrase);
            wipe(key_text);
        }
    } wipes{args, passphrase, {}};
    std::string& key_text = wipes.key_text;

    const std::string name = trimmed(args.name);
    if (name.empty()) co_return make_error(std::string(kNameNeeded));
    QLOG_INFO(kTarget, "ssh_key_import")
        .field("name", name)
        .field("path", args.path.value_or(""))
        .field("public_key", args.publicKey.value_or(""));

    // The file reads and the key checks (a key derivation may take a while) run on the blocking
    // pool, before the vault lock.
    std::optional<std::string> candidate;
    bool candidate_given = false;
    auto checks = [&]() -> Result<keys::PrivateKeyFacts> {
        if (!blank(args.path)) {
            const fs::path path = keys::expand_tilde(trimmed(*args.path));
            QUORV_TRY(key_text, read_key_file(path));
            candidate = read_public_beside(path);
            if (args.publicKey) candidate = args.publicKey;
        } else {
            if (!args.privateKey) return make_error(std::string(kKeyNeeded));
            key_text = *args.privateKey;
            candidate = args.publicKey;
        }
        candidate_given = !blank(args.publicKey);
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

    auto guard = co_await state.vault_lock->lock();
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

Task<SshKeyInfo> ssh_key_update(VaultState& vault, UpdateArgs& args) {
    vault::VaultManager& manager = vault.manager;
    struct WipeArg {
        std::optional<std::string>& passphrase;
        ~WipeArg() {
            if (passphrase) wipe(*passphrase);
        }
    } wipe_arg{args.passphrase};
    const bool clear = args.clearPassphrase.value_or(false);
    QLOG_INFO(kTarget, "ssh_key_update")
        .field("id", args.id)
        .field("name", args.name.value_or(""))
        .field("clear_passphrase", clear);
    if (!manager.unlocked()) co_return make_error(std::string(kVaultLocked));
    QUORV_CO_TRY(auto keys_vault, co_await ensure_ssh_keys_vault(manager));
    QUORV_CO_TRY(auto stored, co_await ssh::flow::read_stored_ssh_key(manager, keys_vault, args.id));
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
    } else if (args.passphrase && !args.passphrase->empty()) {
        auto check = [&] { return keys::check_key_passphrase(stored.private_key, *args.passphrase); };
        Status opens = co_await runtime::run_blocking(std::move(check));
        QUORV_CO_CHECK(std::move(opens));
        stored.passphrase = *args.passphrase;
    }

    std::string payload = ssh::flow::encode_stored_ssh_key(stored);
    WipeOnExit wipe_payload(payload);
    QUORV_CO_CHECK(
        co_await manager.update_secret(keys_vault, args.id, crypto::SecretBytes::copy_of(payload)));

    std::string name;
    const std::string new_name = args.name ? trimmed(*args.name) : std::string();
    if (!new_name.empty()) {
        QUORV_CO_CHECK(co_await manager.rename_secret(keys_vault, args.id, new_name));
        name = new_name;
    } else {
        QUORV_CO_TRY(auto metas, co_await manager.list_secrets(keys_vault));
        for (const vault::SecretMeta& meta : metas)
            if (meta.id == args.id) name = meta.name;
    }
    co_return describe_stored_key(args.id, std::move(name), now_seconds(), stored);
}

Result<KeyFileInspection> inspect_key_file(InspectArgs& args) {
    const fs::path path = keys::expand_tilde(args.path);
    const keys::KeyFileInspection found = keys::inspect_key_file(path);
    KeyFileInspection out;
    out.path = text::decode_utf8_lossy(path.string());
    out.kind = kind_text(found.kind);
    out.algo = found.algo;
    out.comment = found.comment;
    out.encrypted = found.encrypted;
    if (found.suggestion) out.suggestedPrivateKey = candidate(*found.suggestion);
    for (const auto& sibling : found.siblings) out.siblingPrivateKeys.push_back(candidate(sibling));
    return out;
}

}  // namespace quorv::ipc::sshkey_cmd
