/*
 * Moves the identity record between memory and its JSON file, swapping access tokens between plain
 * and protected form on the way. A read takes the bytes, checks them as UTF-8, parses them and
 * then restores the tokens. A write makes the folder, protects the tokens in a copy, serializes
 * that copy and replaces the file. The token key lives in the same folder, so both directions
 * depend on it as well as on the identity file.
 */
#include "identity/identity_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/atomic_file.hpp"
#include "identity/errors.hpp"
#include "identity/token_guard.hpp"
#include "records/records.hpp"
#include "text/utf8.hpp"
#include "vault/errors.hpp"

namespace quorv::identity {

namespace {

void restore_tokens(const std::filesystem::path& dir, StoredIdentity& identity) {
    if (identity.personal_sync_token)
        identity.personal_sync_token = restore_token(dir, *identity.personal_sync_token);
    for (StoredVaultRef& ref : identity.user_vaults)
        if (ref.sync_token) ref.sync_token = restore_token(dir, *ref.sync_token);
}

Result<std::string> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A stream need not set errno when it fails to open, so a zero is replaced by ENOENT;
    // otherwise the error could carry the text for success.
    if (!in) return errors::io(std::strerror(errno ? errno : ENOENT));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return errors::io(std::strerror(errno ? errno : EIO));
    return text;
}

}  // namespace

std::filesystem::path identity_file_path(const std::filesystem::path& data_dir) {
    return data_dir / kIdentityFile;
}

bool identity_file_exists(const std::filesystem::path& data_dir) {
    std::error_code ec;
    (void)std::filesystem::status(identity_file_path(data_dir), ec);
    return !ec;
}

// Shared with the token key reader. Invalid UTF-8 is a plain IO error here, while
// read_identity_file reports the same bytes as a damaged identity.
Result<std::string> read_text_file(const std::filesystem::path& path) {
    QUORV_TRY(std::string text, read_bytes(path));
    if (!text::is_valid_utf8(text)) return errors::io("stream did not contain valid UTF-8");
    return text;
}

Result<StoredIdentity> read_identity_file(const std::filesystem::path& data_dir) {
    const std::filesystem::path path = identity_file_path(data_dir);
    QUORV_TRY(std::string text, read_bytes(path));
    // A file that is there but does not read as an identity is damaged: the sentence names it and
    // says what can be done, and nothing writes over it (every writer reads it first).
    if (!text::is_valid_utf8(text))
        return vault::errors::damaged_identity(path.string(), "stream did not contain valid UTF-8");
    auto parsed = records::from_json<StoredIdentity>(text);
    if (!parsed) return vault::errors::damaged_identity(path.string(), parsed.message());
    // Restoring cannot fail the read: a token that does not open stays in its stored form, and the
    // rest of the identity is still usable.
    restore_tokens(data_dir, *parsed);
    return std::move(*parsed);
}

Result<std::string> identity_file_text(const std::filesystem::path& data_dir,
                                       const StoredIdentity& identity) {
    // Protection works on a copy, so the caller's record keeps its plain tokens for use after the
    // write.
    StoredIdentity stored = identity;
    if (stored.personal_sync_token) {
        QUORV_TRY(stored.personal_sync_token, protect_token(data_dir, *stored.personal_sync_token));
    }
    for (StoredVaultRef& ref : stored.user_vaults) {
        if (ref.sync_token) {
            QUORV_TRY(ref.sync_token, protect_token(data_dir, *ref.sync_token));
        }
    }
    return records::to_json_pretty(stored);
}

Status write_identity_file_record(const std::filesystem::path& data_dir, const StoredIdentity& identity) {
    std::error_code ec;
    // The folder must exist before the text is built, because protecting the first token stores a
    // new key file in it. A folder that already exists is no error.
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return errors::io(ec.message());
    // The whole text is ready before the identity file is touched, so a failure in protection or
    // serialization leaves the old file as it was.
    QUORV_TRY(std::string text, identity_file_text(data_dir, identity));
    if (Status written = write_file_atomic(identity_file_path(data_dir), text); !written)
        return errors::io(written.message());
    return ok_status();
}

}  // namespace quorv::identity
