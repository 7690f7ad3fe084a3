// The lower-case names of PostgreSQL column types (int4, text, timestamptz, jsonb, _int4 for an
// array of int4): libpq gives only the type's OID. The built-in types are known here; other types
// (user types, extensions, their arrays) are looked up in pg_type once per connection.
#pragma once

#include <libpq-fe.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorv::db {

std::optional<std::string_view> builtin_type_name(Oid oid);

// One connection's names of the types it has met.
class PgTypeNames {
  public:
    std::optional<std::string> find(Oid oid) const;
    void remember(Oid oid, std::string name);

  private:
    std::unordered_map<Oid, std::string> looked_up_;
};

}  // namespace quorv::db
