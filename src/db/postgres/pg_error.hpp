// The sentences of libpq's errors: a server's error is its own primary message alone (no severity,
// no code); anything else is libpq's text without its trailing line break.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

#include <libpq-fe.h>

namespace quorv::db {

// The error of a failed connection attempt, from libpq's message: the server's message when the
// server refused the login, else libpq's text; kind Errc::refused when the TCP connection was
// refused (a pool retries that), Errc::database for a server's error, Errc::network otherwise.
Error pg_connect_error(std::string_view libpq_message);

// The error of a failed statement result.
Error pg_result_error(const PGresult* result);

// libpq's own message, trimmed of trailing white space (kind Errc::network).
Error pg_client_error(std::string_view libpq_message);
// A connection that ended while a reply was read (the server went, or TCP gave up on a peer that
// vanished): "The connection to the server was lost: " and the first line of libpq's text (the
// lines after it only say that the socket is gone).
Error pg_lost_connection(std::string_view libpq_message);

}  // namespace quorv::db
