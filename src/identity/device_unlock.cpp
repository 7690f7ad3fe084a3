/*
 * Runs the device unlock commands as coroutines that alternate between the vault lock and the
 * blocking pool. The enable, add and unlock commands first copy a shared pointer to their device
 * under a short lock, then hand a platform step to enrol or unlock_by_device. Those two templates
 * own the sequence: read the record under the lock, release it for the step, and take it again to
 * save or to prove the key. The steps capture by reference, which holds because the command's
 * coroutine frame stays alive while it awaits the template.
 */
#include "identity/device_unlock.hpp"

#include "core/wipe.hpp"
#include "identity/device_fido.hpp"
#include "identity/device_hello.hpp"
#include "identity/unlock_file.hpp"
#include "runtime/blocking.hpp"

namespace quorv::identity {

namespace asio = boost::asio;

namespace {

// Strips spaces, tabs and line ends from both ends and keeps inner ones. For two spaces, "Desk
// key" and a space, first is 2 and last is 9, so 8 characters are copied. All-blank text gives an
// empty string.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Enrols one method: the record and key under the lock, the platform step without it, the save
// under the lock again.
template <class PlatformStep>
asio::awaitable<Status> enrol(VaultLock& vault, PlatformStep step) {
    auto guard = co_await vault.lock();
    QUORV_CO_TRY(auto prepared, co_await guard->identity.build_seal());
    const std::int64_t now = guard->identity.now_seconds();
    // The step may wait a long time for the user, so the lock is given up here; record and key are
    // this coroutine's own values and need no lock.
    guard.unlock();
    Unlockers& record = prepared.first;
    crypto::SecretBytes& key = prepared.second;
    Result<Seal> seal = co_await runtime::run_blocking([&] { return step(record, key, now); });
    // Wiped before the result is looked at, so a refused or failed step drops the vault key just
    // as a successful one does.
    key.wipe();
    if (!seal) co_return std::move(seal).error();
    add_seal(record, std::move(*seal));
    // The new seal is in the local record only until this save; a failure before it leaves the
    // stored record as it was.
    auto again = co_await vault.lock();
    co_return co_await again->identity.save_unlockers(std::move(record));
}

// The step turns the stored record into a candidate vault key, and prove_device_unlock, under the
// lock again, decides the bool. An absent record ends the command with the not_set_up text before
// any device is asked.
template <class PlatformStep>
asio::awaitable<Result<bool>> unlock_by_device(VaultLock& vault, std::string_view not_set_up,
                                               PlatformStep step) {
    auto guard = co_await vault.lock();
    std::optional<Unlockers> record = co_await guard->identity.load_unlockers_for_identity();
    if (!record) co_return make_error(std::string(not_set_up));
    guard.unlock();
    Result<crypto::SecretBytes> key = co_await runtime::run_blocking([&] { return step(*record); });
    if (!key) co_return std::move(key).error();
    auto again = co_await vault.lock();
    co_return co_await again->identity.prove_device_unlock(std::move(*key));
}

}  // namespace

asio::awaitable<Status> enable_windows_hello(VaultLock& vault) {
    std::shared_ptr<platform::HelloSigner> signer;
    {
        // This inner scope releases the lock before enrol takes it again; holding the guard across
        // that call would leave the coroutine waiting for itself.
        auto guard = co_await vault.lock();
        signer = guard->services.hello;
    }
    co_return co_await enrol(vault,
                             [&](const Unlockers& record, const crypto::SecretBytes& key, std::int64_t now) {
                                 return hello_seal(*signer, record, key.span(), now);
                             });
}

asio::awaitable<Status> add_security_key(VaultLock& vault, std::string label, std::string pin) {
    // Covers every way out of the coroutine, since the PIN is needed until the platform step has
    // finished and the step sees it by reference.
    const WipeOnExit wipe_pin(pin);
    std::string name = trimmed(label);
    if (name.empty()) name = "Security key";
    std::shared_ptr<platform::SecurityKeyDevice> device;
    {
        auto guard = co_await vault.lock();
        device = guard->services.security_keys;
    }
    co_return co_await enrol(vault,
                             [&](const Unlockers& record, const crypto::SecretBytes& key, std::int64_t now) {
                                 return fido_seal(*device, record, name, key.span(), pin, now);
                             });
}

asio::awaitable<Result<bool>> unlock_with_windows_hello(VaultLock& vault) {
    std::shared_ptr<platform::HelloSigner> signer;
    {
        auto guard = co_await vault.lock();
        signer = guard->services.hello;
    }
    co_return co_await unlock_by_device(
        vault, "Biometric unlock is not turned on",
        [&](const Unlockers& record) { return hello_unseal(*signer, record); });
}

asio::awaitable<Result<bool>> unlock_with_security_key(VaultLock& vault, std::string pin) {
    const WipeOnExit wipe_pin(pin);
    std::shared_ptr<platform::SecurityKeyDevice> device;
    {
        auto guard = co_await vault.lock();
        device = guard->services.security_keys;
    }
    co_return co_await unlock_by_device(
        vault, "No security key has been added",
        [&](const Unlockers& record) { return fido_unseal(*device, record, pin); });
}

asio::awaitable<Status> remove_unlock_method(VaultLock& vault, std::string seal_id) {
    auto guard = co_await vault.lock();
    // The seal leaves the record first and the platform key afterwards, so an error here returns
    // with the platform key untouched.
    QUORV_CO_TRY(std::optional<Seal> removed,
                 co_await guard->identity.remove_unlock_method(std::move(seal_id)));
    // Copied while the guard is held; the shared pointers keep both objects alive for the clean-up
    // after the lock is released.
    std::shared_ptr<platform::HelloSigner> signer = guard->services.hello;
    std::shared_ptr<Keychain> keychain = guard->keychain;
    guard.unlock();
    // No seal handed back means no platform clean-up. Its outcome does not change the answer,
    // which is success once the record step has passed.
    if (removed) co_await runtime::run_blocking([&] { remove_platform_key(*signer, *keychain, *removed); });
    co_return ok_status();
}

asio::awaitable<UnlockMethodsAnswer> list_unlock_methods(VaultLock& vault) {
    auto guard = co_await vault.lock();
    UnlockMethodsAnswer answer;
    std::shared_ptr<platform::HelloSigner> signer = guard->services.hello;
    answer.platform_available = co_await runtime::run_blocking([&] { return hello_available(*signer); });
    // An absent security key device counts as unsupported rather than being dereferenced.
    answer.keys_supported = guard->services.security_keys && guard->services.security_keys->supported();
    // Without a record the list of methods stays empty, and the two support flags are still
    // reported.
    if (auto record = co_await guard->identity.load_unlockers_for_identity())
        answer.methods = unlock_methods(*record);
    co_return answer;
}

}  // namespace quorv::identity
