// Running the statements of a design change on a session connection the caller holds locked:
// inside one transaction of its own when the list is transactional, else one after the other. A
// SQLite rebuild brings its own transaction; a failing step (or broken foreign keys found by its
// check) rolls it back and switches foreign-key enforcement on again.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"
#include "db/design/edit_preview.hpp"
#include "db/engine.hpp"

namespace quorv::db {

// Fails with the sentence the user sees: the server's text for a failing begin or commit,
// "Statement p failed, nothing was changed: E" in a transaction, "Step p failed and the table was
// left as it was: E" for SQLite, "Step p of n failed: E. MySQL applies each step on its own, ..."
// for the others.
boost::asio::awaitable<Status> run_design_statements(SqlConn& conn, Engine engine,
                                                     const EditPreview& preview);

}  // namespace quorv::db
