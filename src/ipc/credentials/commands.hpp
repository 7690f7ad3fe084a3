// The credential area's argument records and command bodies: the master password, the shared lock
// state, and the one remembered password per saved session.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <optional>
#include <string>

#include "core/result.hpp"
#include "dispatch/secret_text.hpp"
#include "identity/vault_state.hpp"

namespace quorv::ipc::credential_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;
using dispatch::SecretText;
using identity::VaultState;

struct PasswordArgs {
    SecretText password;
};
BOOST_DESCRIBE_STRUCT(PasswordArgs, (), (password))

struct SessionArgs {
    std::string sessionId;
};
BOOST_DESCRIBE_STRUCT(SessionArgs, (), (sessionId))

struct SavePasswordArgs {
    std::string sessionId;
    SecretText password;
};
BOOST_DESCRIBE_STRUCT(SavePasswordArgs, (), (sessionId, password))

Task<void> credential_set_master_password(VaultState& vault, PasswordArgs& args);
Task<bool> credential_verify_master_password(VaultState& vault, PasswordArgs& args);
Task<bool> credential_has_master_password(VaultState& vault);
Task<void> credential_lock(VaultState& vault);
Task<bool> credential_is_locked(VaultState& vault);
Task<void> credential_save_password(VaultState& vault, SavePasswordArgs& args);
Task<std::optional<SecretText>> credential_get_password(VaultState& vault, SessionArgs& args);
Task<bool> credential_has_password(VaultState& vault, SessionArgs& args);
Task<void> credential_delete_password(VaultState& vault, SessionArgs& args);

}  // namespace quorv::ipc::credential_cmd
