// The vault's side of device unlock: preparing an enrolment, saving the record, removing a
// method and finishing a device unlock.
#include "identity/errors.hpp"
#include "identity/log_targets.hpp"
#include "identity/unlock_file.hpp"
#include "identity/vault_identity.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"

namespace quorv::identity {

namespace asio = boost::asio;

asio::awaitable<Result<std::pair<Unlockers, crypto::SecretBytes>>> VaultIdentity::build_seal() {
    if (!co_await has_master_password()) co_return errors::no_password_set();
    const crypto::Shielded* secret = manager_.identity_secret();
    if (!unlocked() || !secret || !manager_.user_uuid()) co_return errors::locked();
    crypto::SecretBytes key = secret->copy_out();
    const std::string user_id = *manager_.user_uuid();
    const std::filesystem::path dir = data_dir();
    std::optional<Unlockers> existing = co_await runtime::run_blocking([&] { return load_unlockers(dir); });
    Unlockers record =
        existing && existing->user_uuid == user_id ? std::move(*existing) : new_unlockers(user_id);
    co_return std::pair<Unlockers, crypto::SecretBytes>(std::move(record), std::move(key));
}

asio::awaitable<Status> VaultIdentity::save_unlockers(Unlockers record) {
    if (!unlocked() || !manager_.user_uuid()) co_return errors::locked();
    if (record.user_uuid != *manager_.user_uuid())
        co_return errors::access_denied("unlock methods of another identity");
    const std::filesystem::path dir = data_dir();
    Status written = co_await runtime::run_blocking([&] { return write_unlockers(dir, record); });
    if (!written) co_return errors::io(written.message());
    co_return ok_status();
}

asio::awaitable<Result<std::optional<Seal>>> VaultIdentity::remove_unlock_method(std::string seal_id) {
    const crypto::Shielded* secret = manager_.identity_secret();
    if (!unlocked() || !secret || !manager_.user_uuid()) co_return errors::locked();
    std::optional<Unlockers> record = co_await load_unlockers_for_identity();
    if (!record) co_return std::optional<Seal>{};
    auto it = std::find_if(record->seals.begin(), record->seals.end(),
                           [&](const Seal& s) { return s.id == seal_id; });
    if (it == record->seals.end()) co_return std::optional<Seal>{};
    Seal removed = *it;
    record->seals.erase(it);
    const std::filesystem::path dir = data_dir();
    if (record->seals.empty()) {
        // Automatic unlock works again once the file is gone: the key store copy comes back first.
        crypto::SecretBytes key = secret->copy_out();
        const std::string user_id = *manager_.user_uuid();
        QUORV_CO_CHECK(
            co_await runtime::run_blocking([&] { return keychain_->set_vault_key(user_id, key.span()); }));
        Status deleted = co_await runtime::run_blocking([&] { return delete_unlockers(dir); });
        if (!deleted) co_return errors::io(deleted.message());
    } else {
        Status written = co_await runtime::run_blocking([&] { return write_unlockers(dir, *record); });
        if (!written) co_return errors::io(written.message());
    }
    co_return std::optional<Seal>(std::move(removed));
}

asio::awaitable<Result<bool>> VaultIdentity::prove_device_unlock(crypto::SecretBytes key) {
    QUORV_CO_TRY(StoredIdentity record, co_await load_identity());
    QUORV_CO_TRY(bool unlocked_now, co_await check_key_matches_identity(std::move(record), key.span()));
    key.wipe();
    if (!unlocked_now) co_return false;
    locked_by_user_ = false;
    std::optional<Unlockers> unlockers = co_await load_unlockers_for_identity();
    if (!unlockers || unlockers->proven) co_return true;
    const std::string user_id = unlockers->user_uuid;
    Status deleted = co_await runtime::run_blocking([&] { return keychain_->delete_vault_key(user_id); });
    if (!deleted) {
        QLOG_WARN(kManagerLog, "Could not remove the keychain copy of the vault key: {}", deleted.message());
        co_return true;
    }
    unlockers->proven = true;
    const std::filesystem::path dir = data_dir();
    Status written = co_await runtime::run_blocking([&] { return write_unlockers(dir, *unlockers); });
    if (!written) co_return errors::io(written.message());
    QLOG_INFO(kManagerLog, "Device unlock proven; the keychain copy of the vault key was removed");
    co_return true;
}

}  // namespace quorv::identity
