// The cloud database's HTTP protocol (version 2 pipelines): request bodies for one statement or
// a batch of statements, each closing its stream in the same request, and the reading of the
// replies into rows, changed-row counts and errors. Values travel typed: null, integer (as
// text), float, text, blob (base64).
//
// Errors are vault sync errors shaped like the database client's own texts, which
// errors::friendly_sync_error understands:
//   "Sync error: Hrana: `api error: `<reply body>``"   the service refused the request (HTTP status)
//   "Sync error: Hrana: `stream error: `<message>``"   the statement failed on the server (with
//                                                      the store's missing-table code for "no such table")
//   "Sync error: Hrana: `http error: `<text>``"        no reply (connection, TLS, aborted)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "vault/db.hpp"

namespace quorv::vault::sync {

// {"baton":null,"requests":[{"type":"execute","stmt":{...}},{"type":"close"}]}
std::string execute_request(std::string_view sql, const DbParams& params, bool want_rows);
// One batch whose every step runs only when the one before it succeeded, then close.
std::string batch_request(const std::vector<std::string>& statements);

// The SQL text cut into complete statements (by SQLite's own completeness rule), blank ones
// dropped.
std::vector<std::string> split_statements(std::string_view sql);

struct ExecuteReply {
    DbRows rows;
    std::uint64_t affected = 0;
};

Result<ExecuteReply> read_execute_reply(std::string_view body);
Status read_batch_reply(std::string_view body);

Error api_error(std::string_view body);
Error stream_error(std::string_view message);
Error http_error(std::string_view text);

}  // namespace quorv::vault::sync
