#include "vault/vault_records.hpp"

#include "records/records.hpp"
#include "vault/errors.hpp"

namespace quorv::vault {

std::optional<std::uint64_t> VaultType::member_count() const {
    if (const auto* s = std::get_if<vault_type::Shared>(&as_variant())) return s->members.size();
    return std::nullopt;
}

std::string vault_type_json(const VaultType& type) {
    return records::to_json(type);
}

Result<VaultType> parse_vault_type(std::string_view text) {
    auto parsed = records::from_json<VaultType>(text);
    if (!parsed) return errors::serialization(parsed.message());
    return std::move(parsed).value();
}

}  // namespace quorv::vault
