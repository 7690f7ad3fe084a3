// The device unlock commands' bodies: enrolling Windows Hello or a security key, unlocking with
// one, removing a method, and the list of methods. Each takes the vault lock for the vault steps
// and gives it up while the platform step waits for the user on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>
#include <vector>

#include "core/result.hpp"
#include "identity/records.hpp"
#include "identity/vault_state.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::identity {

using VaultLock = runtime::Mutex<VaultState>;

// The answer of the unlock-methods command.
struct UnlockMethodsAnswer {
    std::string platform = "windows_hello";
    bool platform_available = false;
    bool keys_supported = false;
    bool keys_ask_pin = true;  // no system dialog here: the front end asks for the PIN
    std::vector<UnlockMethod> methods;
};
BOOST_DESCRIBE_STRUCT(UnlockMethodsAnswer, (),
                      (platform, platform_available, keys_supported, keys_ask_pin, methods))

boost::asio::awaitable<Status> enable_windows_hello(VaultLock& vault);
// An empty label (after trimming) becomes "Security key".
boost::asio::awaitable<Status> add_security_key(VaultLock& vault, std::string label, std::string pin);
boost::asio::awaitable<Result<bool>> unlock_with_windows_hello(VaultLock& vault);
boost::asio::awaitable<Result<bool>> unlock_with_security_key(VaultLock& vault, std::string pin);
boost::asio::awaitable<Status> remove_unlock_method(VaultLock& vault, std::string seal_id);
boost::asio::awaitable<UnlockMethodsAnswer> list_unlock_methods(VaultLock& vault);

}  // namespace quorv::identity
