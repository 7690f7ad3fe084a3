#include "vault/errors.hpp"

#include <fmt/format.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <cctype>

namespace quorv::vault::errors {

namespace {
Error with(std::string_view prefix, std::string_view detail) {
    std::string text(prefix);
    text.append(detail);
    return make_error(std::move(text));
}

constexpr std::string_view kNotFound = "Vault not found: ";

bool starts_with(std::string_view s, std::string_view p) {
    return s.substr(0, p.size()) == p;
}

// Strips "<prefix>`" at the front and "`" at the end, when both are there.
bool unwrap(std::string_view& text, std::string_view prefix) {
    if (text.size() < prefix.size() + 2 || !starts_with(text, prefix) || text[prefix.size()] != '`' ||
        text.back() != '`')
        return false;
    text = text.substr(prefix.size() + 1, text.size() - prefix.size() - 2);
    return true;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}
}  // namespace

Error locked() {
    return make_error("Vault is locked");
}
Error identity_not_initialized() {
    return make_error("Identity not initialized");
}
Error vault_not_found(std::string_view what) {
    return with(kNotFound, what);
}
Error vault_not_unlocked(std::string_view vault_id) {
    return with("Vault not unlocked: ", vault_id);
}
Error secret_not_found(std::string_view secret_id) {
    return with("Secret not found: ", secret_id);
}
Error database(std::string_view engine_text) {
    return with("Database error: ", engine_text);
}
Error encryption(std::string_view detail) {
    return with("Encryption error: ", detail);
}
Error decryption(std::string_view detail) {
    return with("Decryption error: ", detail);
}
Error invalid_key_length(std::size_t expected, std::size_t got) {
    return make_error(fmt::format("Invalid key length: expected {}, got {}", expected, got));
}
Error invalid_nonce_length(std::size_t expected, std::size_t got) {
    return make_error(fmt::format("Invalid nonce length: expected {}, got {}", expected, got));
}
Error serialization(std::string_view detail) {
    return with("Serialization error: ", detail);
}
Error io(std::string_view detail) {
    return with("IO error: ", detail);
}
Error sync(std::string_view detail) {
    return with("Sync error: ", detail);
}
Error access_denied(std::string_view detail) {
    return with("Access denied: ", detail);
}
Error crypto(std::string_view detail) {
    return with("Crypto error: ", detail);
}

bool is_vault_not_found(const Error& error) {
    return starts_with(error.message, kNotFound);
}

bool is_definitely_missing(const Error& error) {
    return is_vault_not_found(error);
}

std::string friendly_sync_error(std::string_view text) {
    std::string_view taken = text;
    if (unwrap(taken, "Hrana: ")) unwrap(taken, "api error: ");
    std::string message(taken);
    boost::system::error_code ec;
    const boost::json::value body = boost::json::parse(taken, ec);
    if (!ec && body.is_object()) {
        if (const auto* e = body.as_object().if_contains("error"); e && e->is_string())
            message = std::string(e->as_string());
    }
    const std::string low = lower(message);
    const auto has = [&](std::string_view word) { return low.find(word) != std::string::npos; };
    if (has("unauthor") || has("expired") || has("invalid token"))
        return message + " (the sync token is no longer accepted \u2014 re-authenticate the vault)";
    if (has("not found") || has("does not exist"))
        return message + " (the remote database is gone or was renamed)";
    return message;
}

}  // namespace quorv::vault::errors
