/*
 * Pairs a general kind and a store code with a finished sentence to make each of the store's
 * errors, and makes text from a server fit to show to a user. Makers with a single detail go
 * through `with`, which puts it after a fixed prefix, while fixed or multi-part sentences go
 * straight to make_error. Code that has to react to an error tests its code through is(), so the
 * wording plays no part in such decisions. friendly_sync_error builds on server_text: it clips
 * first and only then unwraps and searches the text.
 */
#include "vault/errors.hpp"

#include <fmt/format.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cctype>

#include "crypto/aead.hpp"

namespace quorv::vault::errors {

namespace {
ErrorKind kind(Errc general, Code code) {
    return ErrorKind{general, kDomain, static_cast<int>(code)};
}

// The detail is appended as it is, not used as a format string, so braces in an engine or server
// text come out unchanged.
Error with(Errc general, Code code, std::string_view prefix, std::string_view detail) {
    std::string text(prefix);
    text.append(detail);
    return make_error(kind(general, code), std::move(text));
}

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Strips "<prefix>`" at the front and "`" at the end, when both are there.
bool unwrap(std::string_view& text, std::string_view prefix) {
    // The size check comes first because it makes both index reads valid and keeps one backtick
    // from serving as opening and closing mark. With the 7-byte prefix "Hrana: ", the 8-byte text
    // "Hrana: `" is left alone.
    if (text.size() < prefix.size() + 2 || !starts_with(text, prefix) || text[prefix.size()] != '`' ||
        text.back() != '`')
        return false;
    // For "Hrana: `abc`", 12 bytes long, this takes 12 - 7 - 2 = 3 bytes from offset 8, which is
    // "abc". The view is changed in place, and only on success.
    text = text.substr(prefix.size() + 1, text.size() - prefix.size() - 2);
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // UTF-8 bytes from 0x80 up would be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}
}  // namespace

Error locked() {
    return make_error(kind(Errc::locked, Code::locked), "Vault is locked");
}
Error identity_not_initialized() {
    return make_error(kind(Errc::not_found, Code::identity_not_initialized), "Identity not initialized");
}
Error vault_not_found(std::string_view what) {
    return with(Errc::not_found, Code::vault_not_found, "Vault not found: ", what);
}
Error vault_not_unlocked(std::string_view vault_id) {
    return with(Errc::locked, Code::vault_not_unlocked, "Vault not unlocked: ", vault_id);
}
Error secret_not_found(std::string_view secret_id) {
    return with(Errc::not_found, Code::secret_not_found, "Secret not found: ", secret_id);
}
Error database(std::string_view engine_text) {
    return with(Errc::database, Code::database, "Database error: ", engine_text);
}
// Shares Code::database with database(), so only the general kind, io instead of database, tells
// the two apart.
Error disk_full() {
    return make_error(kind(Errc::io, Code::database),
                      "The disk is full, so nothing was written. Free some space on it and try again.");
}
Error damaged_database(std::string_view engine_text) {
    return with(Errc::database, Code::damaged_database, "Database error: ", engine_text);
}
Error damaged_vault(std::string_view path, std::string_view detail) {
    return make_error(kind(Errc::io, Code::damaged_vault),
                      fmt::format("The vault file {} is damaged ({}). Quorv leaves it as it is and does not "
                                  "write to it: restore the file from a backup to get its items back",
                                  path, detail));
}
Error damaged_identity(std::string_view path, std::string_view detail) {
    return make_error(
        kind(Errc::io, Code::damaged_identity),
        fmt::format("The identity file {} is damaged ({}). Quorv leaves it as it is and does not "
                    "write to it: restore the file from a backup, or import a Quorv backup",
                    path, detail));
}
Error encryption(std::string_view detail) {
    return with(Errc::crypto, Code::encryption, "Encryption error: ", detail);
}
Error decryption(std::string_view detail) {
    return with(Errc::crypto, Code::decryption, "Decryption error: ", detail);
}
Error invalid_key_length(std::size_t expected, std::size_t got) {
    return make_error(kind(Errc::invalid_argument, Code::invalid_key_length),
                      fmt::format("Invalid key length: expected {}, got {}", expected, got));
}
Error invalid_nonce_length(std::size_t expected, std::size_t got) {
    return make_error(kind(Errc::invalid_argument, Code::invalid_nonce_length),
                      fmt::format("Invalid nonce length: expected {}, got {}", expected, got));
}
Error serialization(std::string_view detail) {
    return with(Errc::invalid_argument, Code::serialization, "Serialization error: ", detail);
}
Error io(std::string_view detail) {
    return with(Errc::io, Code::io, "IO error: ", detail);
}
Error sync(std::string_view detail) {
    return with(Errc::network, Code::sync, "Sync error: ", detail);
}
Error access_denied(std::string_view detail) {
    return with(Errc::refused, Code::access_denied, "Access denied: ", detail);
}
Error crypto(std::string_view detail) {
    return with(Errc::crypto, Code::crypto, "Crypto error: ", detail);
}

Error missing_table(std::string_view engine_text) {
    return with(Errc::database, Code::missing_table, "Database error: ", engine_text);
}
// Has a code of its own although the sentence starts like that of encryption(), so a refusal by
// the cipher can be told from other failures without comparing texts.
Error cipher_refused_encryption() {
    return with(Errc::crypto, Code::cipher_refused_encryption, "Encryption error: ", crypto::kCipherFailure);
}
Error cipher_refused_decryption() {
    return with(Errc::crypto, Code::cipher_refused_decryption, "Decryption error: ", crypto::kCipherFailure);
}

bool is_vault_not_found(const Error& error) {
    return is(error, Code::vault_not_found);
}

bool is_definitely_missing(const Error& error) {
    return is_vault_not_found(error);
}

std::string server_text(std::string_view text) {
    // A text of exactly 2048 bytes passes unchanged. A longer one yields at most 2051 bytes, since
    // the ellipsis added below takes three.
    if (text.size() <= kServerTextLimit) return std::string(text);
    // text[cut] is the first byte to be dropped, and it exists because the text is longer than the
    // limit. If a three-byte character starts at 2047, byte 2048 is a continuation byte, so cut
    // moves back to 2047 and the whole character goes.
    std::size_t cut = kServerTextLimit;
    // Never inside a UTF-8 sequence: back up over continuation bytes to the start of a character.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    std::string out(text.substr(0, cut));
    out += "\xE2\x80\xA6";
    return out;
}

std::string friendly_sync_error(std::string_view text) {
    const std::string clipped = server_text(text);
    // A view into `clipped`, which therefore has to stay alive and unchanged while `taken` is in
    // use.
    std::string_view taken = clipped;
    // The inner wrapping is tried only once the outer one has come off. Hrana: `api error:
    // `{"error":"Token expired"}`` becomes the JSON body, then "Token expired", and then gets the
    // explanation about the token.
    if (unwrap(taken, "Hrana: ")) unwrap(taken, "api error: ");
    std::string message(taken);
    boost::system::error_code ec;
    // A body that is not JSON is an ordinary case here: the error code form does not throw on bad
    // syntax, and `message` keeps the unwrapped text.
    const boost::json::value body = boost::json::parse(taken, ec);
    if (!ec && body.is_object()) {
        if (const auto* e = body.as_object().if_contains("error"); e && e->is_string())
            message = std::string(e->as_string());
    }
    // Only the copy used for searching is lowered; the message shown keeps its own case.
    const std::string low = lower(message);
    const auto has = [&](std::string_view word) { return low.find(word) != std::string::npos; };
    // Tested before the missing-database words, so a message that contains both kinds gets the
    // advice about the token.
    if (has("unauthor") || has("expired") || has("invalid token"))
        return message + " (the sync token is no longer accepted \u2014 re-authenticate the vault)";
    if (has("not found") || has("does not exist"))
        return message + " (the remote database is gone or was renamed)";
    return message;
}

}  // namespace quorv::vault::errors
