// The token stream of a server's reply: result-set descriptions, rows (plain and null-bitmap
// compressed), completions, errors and messages, environment changes, the login acknowledgement,
// and the tokens this client reads past (ORDER, RETURNSTATUS, RETURNVALUE, FEATUREEXTACK, COLINFO,
// TABNAME, SSPI, SESSIONSTATE, FEDAUTHINFO, OFFSET).
//
// A reply arrives in packets; next() parses one whole token from the bytes read so far. When the
// bytes end inside a token it reports `incomplete`, and the caller reads another packet and calls
// next() again from the same position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "db/mssql/tds_bytes.hpp"
#include "db/mssql/tds_types.hpp"
#include "db/result.hpp"

namespace quorv::db::mssql {

struct ColumnMeta {
    std::string name;
    TypeInfo type;
};

struct ColumnsToken {
    std::vector<ColumnMeta> columns;
};
// One row; no cells when the caller asked to skip it unconverted.
struct RowToken {
    std::optional<Row> cells;
};
namespace done {
inline constexpr std::uint16_t more = 0x01, error = 0x02, count = 0x10, attention = 0x20,
                               server_error = 0x100;
}
struct DoneToken {
    std::uint8_t token = 0;  // 0xFD DONE, 0xFE DONEPROC, 0xFF DONEINPROC
    std::uint16_t status = 0;
    std::uint64_t count = 0;
};
// An ERROR (0xAA) or INFO (0xAB) token.
struct MessageToken {
    bool error = false;
    std::int32_t number = 0;
    std::uint8_t severity = 0;
    std::string text;
};
namespace env {
inline constexpr std::uint8_t database = 1, packet_size = 4, collation = 7, begin_transaction = 8,
                              commit_transaction = 9, rollback_transaction = 10, enlist = 11, defect = 12,
                              transaction_ended = 17;
}
struct EnvChangeToken {
    std::uint8_t kind = 0;
    std::string text;  // the new value of a text change (database, packet size)
    Bytes bytes;       // the new value of a binary change (collation, transaction descriptor)
};
struct LoginAckToken {
    std::uint32_t tds_version = 0;
    std::string program;
};
// A token that carries nothing this client uses.
struct OtherToken {};

using Token =
    std::variant<ColumnsToken, RowToken, DoneToken, MessageToken, EnvChangeToken, LoginAckToken, OtherToken>;

class TokenReader {
  public:
    // The next token at `r`'s position. `convert` says whether a row's values become cells. Returns
    // nothing and leaves `r` short when the bytes end inside the token; an error when the reply is
    // not TDS this client reads.
    Result<std::optional<Token>> next(ByteReader& r, bool convert);

    // The columns of the last result-set description (rows are read by them).
    const std::vector<ColumnMeta>& columns() const { return columns_; }

  private:
    std::vector<ColumnMeta> columns_;
};

// Reads one value of `type` at `r`: its cell when `convert`, otherwise nothing (skipped). Sets `null`.
std::optional<Cell> read_value(ByteReader& r, const TypeInfo& type, bool convert);

}  // namespace quorv::db::mssql
