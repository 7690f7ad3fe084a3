/*
 * Reads private key files and the public keys beside them as strict UTF-8 text, and turns the key
 * inspection of `ssh::keys` into the record type of this module. Both readers go through
 * `read_key_file_bytes`, but they report trouble differently: the private one returns a sentence
 * with the path and reason, the public one just returns nothing. Paths and file names are decoded
 * lossily on their way into a record, since names on disk need not be UTF-8.
 */
#include "sshkey/key_files.hpp"

#include <system_error>

#include "core/regular_file.hpp"
#include "core/wipe.hpp"
#include "ssh/keys/key_file_read.hpp"
#include "ssh/keys/key_sniff.hpp"
#include "text/utf8.hpp"

namespace quorv::sshkey {

namespace {

namespace fs = std::filesystem;
namespace keys = ssh::keys;

// The public key beside a key file: its extension replaced by "pub", or ".pub" appended.
fs::path public_key_path(const fs::path& key) {
    // "server.pem" gives "server.pub" and "id_ed25519" gives "id_ed25519.pub". A dot at the start
    // is part of the name and not an extension, so ".key" gives ".key.pub".
    fs::path pub = key;
    const std::string file = key.filename().string();
    const auto dot = file.rfind('.');
    if (dot == std::string::npos || dot == 0)
        pub += ".pub";
    else
        pub.replace_extension("pub");
    return pub;
}

std::string kind_text(keys::KeyFileKind kind) {
    switch (kind) {
        case keys::KeyFileKind::private_key:
            return "private_key";
        case keys::KeyFileKind::public_key:
            return "public_key";
        case keys::KeyFileKind::not_a_key:
            return "not_a_key";
        // Leaves the switch for the shared return, which also answers for a value outside the
        // enum.
        case keys::KeyFileKind::not_found:
            break;
    }
    return "not_found";
}

PrivateKeyCandidate candidate(const keys::PrivateKeyCandidate& c) {
    return {text::decode_utf8_lossy(c.path.string()), text::decode_utf8_lossy(c.file_name), c.algo};
}

}  // namespace

Result<std::string> read_key_file(const fs::path& path) {
    auto fail = [&](const std::string& reason) {
        return make_error("Could not read " + path.string() + ": " + reason);
    };
    std::error_code ec;
    // Checked first so that a directory gets its own reason. An error from the check itself is not
    // reported here: the call then gives false, and the read below states what is wrong.
    if (fs::is_directory(path, ec)) return fail(std::make_error_code(std::errc::is_a_directory).message());
    // Only a regular file is read (a FIFO would hold the call until a writer came), and only one
    // of a key file's size.
    auto read = keys::read_key_file_bytes(path);
    if (!read) return fail(read.error().message);
    std::string text = std::move(*read);
    // The lossy decoder replaces invalid bytes, so any difference from the input means the file
    // was not UTF-8. The text may be a private key, hence the wipe before it is given up.
    if (text::decode_utf8_lossy(text) != text) {
        wipe(text);
        return fail("stream did not contain valid UTF-8");
    }
    return text;
}

std::optional<std::string> read_public_beside(const fs::path& key) {
    auto bytes = keys::read_key_file_bytes(public_key_path(key));
    if (!bytes) return std::nullopt;
    const std::string read = std::move(*bytes);
    std::string text(text::trim_white_space(read));
    // The emptiness test follows the trim, so a file of nothing but white space counts as having
    // no public key.
    if (text.empty() || text::decode_utf8_lossy(text) != text) return std::nullopt;
    return text;
}

KeyFileInspection inspect_key_file(std::string_view text) {
    const fs::path path = keys::expand_tilde(text);
    const keys::KeyFileInspection found = keys::inspect_key_file(path);
    KeyFileInspection out;
    out.path = text::decode_utf8_lossy(path.string());
    out.kind = kind_text(found.kind);
    out.algo = found.algo;
    out.comment = found.comment;
    out.encrypted = found.encrypted;
    // The suggestion is optional and stays unset when the inspection found none, whereas the
    // siblings are a list that may simply be empty.
    if (found.suggestion) out.suggestedPrivateKey = candidate(*found.suggestion);
    for (const auto& sibling : found.siblings) out.siblingPrivateKeys.push_back(candidate(sibling));
    return out;
}

}  // namespace quorv::sshkey
