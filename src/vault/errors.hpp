// The vault store's error sentences: every operation of the store fails with exactly one of these
// texts, which the commands show unchanged. Each maker returns a quorv::Error carrying the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::vault::errors {

Error locked();                                       // "Vault is locked"
Error identity_not_initialized();                     // "Identity not initialized"
Error vault_not_found(std::string_view what);         // "Vault not found: {}"
Error vault_not_unlocked(std::string_view vault_id);  // "Vault not unlocked: {}"
Error secret_not_found(std::string_view secret_id);   // "Secret not found: {}"
Error database(std::string_view engine_text);         // "Database error: {}"
Error encryption(std::string_view detail);            // "Encryption error: {}"
Error decryption(std::string_view detail);            // "Decryption error: {}"
Error invalid_key_length(std::size_t expected, std::size_t got);
Error invalid_nonce_length(std::size_t expected, std::size_t got);
Error serialization(std::string_view detail);  // "Serialization error: {}"
Error io(std::string_view detail);             // "IO error: {}"
Error sync(std::string_view detail);           // "Sync error: {}"
Error access_denied(std::string_view detail);  // "Access denied: {}"
Error crypto(std::string_view detail);         // "Crypto error: {}"

// True when `error` is the "Vault not found: {}" kind.
bool is_vault_not_found(const Error& error);
// True when `error` says for certain that the vault does not exist (as opposed to a failure that
// may pass: a time limit, a network or engine fault).
bool is_definitely_missing(const Error& error);

// The text shown to the user for a vault that could not be counted or synced: unwraps the remote
// protocol's "Hrana: `...`" and "api error: `...`" wrapping and a JSON {"error": "..."} body, then
// adds an explanation for rejected tokens and missing databases.
std::string friendly_sync_error(std::string_view text);

}  // namespace quorv::vault::errors
