// The vault store's error sentences: every operation of the store fails with exactly one of these
// texts, which the commands show unchanged. Each maker returns a quorv::Error carrying the text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::vault::errors {

// The store's own codes: each maker below gives exactly one, beside its general kind.
inline constexpr std::string_view kDomain = "vault";
enum class Code : int {
    locked = 1,
    identity_not_initialized,
    vault_not_found,
    vault_not_unlocked,
    secret_not_found,
    database,
    missing_table,  // the engine has no such table (a database that holds no vault)
    encryption,
    decryption,
    cipher_refused_encryption,  // the cipher refused to seal: "Encryption error: <cipher failure>"
    cipher_refused_decryption,  // the cipher refused to open: "Decryption error: <cipher failure>"
    invalid_key_length,
    invalid_nonce_length,
    serialization,
    io,
    sync,
    access_denied,
    crypto,
    damaged_database,  // the engine found the file is no database, or a damaged one
    damaged_vault,     // a vault file that cannot be read: the sentence names the file
    damaged_identity,  // an identity file that contradicts the keys it holds
};

// True when the vault store gave `error` the code `code`.
inline bool is(const Error& error, Code code) {
    return error.is(kDomain, code);
}

Error locked();                                       // "Vault is locked"
Error identity_not_initialized();                     // "Identity not initialized"
Error vault_not_found(std::string_view what);         // "Vault not found: {}"
Error vault_not_unlocked(std::string_view vault_id);  // "Vault not unlocked: {}"
Error secret_not_found(std::string_view secret_id);   // "Secret not found: {}"
Error database(std::string_view engine_text);         // "Database error: {}"
// The engine found the disk full and rolled the statement back: it wrote nothing.
// "The disk is full, so nothing was written. Free some space on it and try again."
Error disk_full();
Error encryption(std::string_view detail);  // "Encryption error: {}"
Error decryption(std::string_view detail);  // "Decryption error: {}"
Error invalid_key_length(std::size_t expected, std::size_t got);
Error invalid_nonce_length(std::size_t expected, std::size_t got);
Error serialization(std::string_view detail);  // "Serialization error: {}"
Error io(std::string_view detail);             // "IO error: {}"
Error sync(std::string_view detail);           // "Sync error: {}"
Error access_denied(std::string_view detail);  // "Access denied: {}"
Error crypto(std::string_view detail);         // "Crypto error: {}"
// "Database error: {}" for an engine that has no table the statement names.
Error missing_table(std::string_view engine_text);
// "Database error: {}" for a file the engine found is not a database, or is damaged.
Error damaged_database(std::string_view engine_text);
// "The vault file {path} is damaged ({detail}). ...": what it is and what can be done.
Error damaged_vault(std::string_view path, std::string_view detail);
// "The identity file {path} is damaged ({detail}). ...".
Error damaged_identity(std::string_view path, std::string_view detail);
// "Encryption error: {}" / "Decryption error: {}" with the cipher's refusal as the detail.
Error cipher_refused_encryption();
Error cipher_refused_decryption();

// True when `error` is the store's "Vault not found: {}".
bool is_vault_not_found(const Error& error);
// True when `error` says for certain that the vault does not exist (as opposed to a failure that
// may pass: a time limit, a network or engine fault).
bool is_definitely_missing(const Error& error);

// A text that came from a server (an error body, its message) as it may go into an error shown to
// the user: cut to at most kServerTextLimit bytes (never inside a character) followed by "…".
inline constexpr std::size_t kServerTextLimit = 2048;
std::string server_text(std::string_view text);

// The text shown to the user for a vault that could not be counted or synced: unwraps the remote
// protocol's "Hrana: `...`" and "api error: `...`" wrapping and a JSON {"error": "..."} body, then
// adds an explanation for rejected tokens and missing databases.
std::string friendly_sync_error(std::string_view text);

}  // namespace quorv::vault::errors
