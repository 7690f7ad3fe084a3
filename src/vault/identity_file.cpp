/*
 * Updates the identity file by reading it whole, replacing four fields in the parsed object and
 * writing the result back. Every check comes before the first change, and the file is replaced
 * only at the end, so an early return leaves it as it was.
 */
#include "vault/identity_file.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <fstream>
#include <sstream>
#include <system_error>

#include "core/atomic_file.hpp"
#include "crypto/encoding.hpp"
#include "records/records.hpp"
#include "vault/errors.hpp"

namespace quorv::vault {

namespace {
boost::json::value optional_text(const std::optional<std::string>& s) {
    // An unset value is stored as an explicit null, so clearing a sync setting overwrites the old
    // one in the file.
    return s ? boost::json::value(*s) : boost::json::value(nullptr);
}
}  // namespace

Status save_identity_file(const std::filesystem::path& data_dir, const IdentityVaultState& state) {
    const std::filesystem::path path = data_dir / kIdentityFileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    if (!in) return errors::io("Cannot read " + path.string());
    std::stringstream text;
    text << in.rdbuf();
    boost::system::error_code parse_error;
    boost::json::value file = boost::json::parse(text.str(), parse_error);
    if (parse_error) return errors::serialization(parse_error.message());
    if (!file.is_object()) return errors::serialization("the identity file does not hold an object");
    // A reference into `file`: the assignments below change the document that is written out, and
    // fields they do not name survive.
    boost::json::object& identity = file.as_object();
    const auto* salt = identity.if_contains("salt");
    if (!salt || !salt->is_string()) return errors::serialization("missing field `salt`");
    auto salt_bytes = crypto::base64_decode(salt->as_string());
    if (!salt_bytes) return errors::serialization(salt_bytes.message());
    if (salt_bytes->size() != 32) return {};

    identity["personal_sync_url"] = optional_text(state.personal_sync_url);
    identity["personal_sync_token"] = optional_text(state.personal_sync_token);
    // Built from scratch, not merged, so an id that is no longer in the state disappears from the
    // file too.
    boost::json::object ids;
    for (const auto& [name, id] : state.internal_vault_ids) ids[name] = id;
    identity["internal_vault_ids"] = std::move(ids);
    identity["user_vaults"] = boost::json::parse(records::to_json(state.user_vaults));

    const std::string out = records::to_json_pretty(file);
    if (Status written = write_file_atomic(path, out); !written) return errors::io(written.message());
    return {};
}

}  // namespace quorv::vault
