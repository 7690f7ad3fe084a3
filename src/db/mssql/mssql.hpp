// The SQL Server driver: a TDS 7.4 client of its own on Asio and OpenSSL. It connects (resolve and
// dial within one time limit, then pre-login, TLS and LOGIN7 within another), and the session
// connection it gives runs SQL batches and streams their result sets into a ResultSink.
//
// Files, one step each:
//   tds_bytes      integers and UCS-2 texts in TDS byte order
//   messages       packet framing, pre-login, the encryption decision, LOGIN7, SQL batch
//   tls_pipe       OpenSSL over memory buffers (the handshake travels inside pre-login packets)
//   transport      packets over the socket, in the clear or through TLS
//   tds_types      type codes, names and TYPE_INFO
//   tokens         the token stream of a reply
//   value_text     a value's text form (mssql_value_text)
//   code_page      collations to code pages, and iconv
//   reply          reading one reply into a ResultSink
//   conn           the session connection (SqlConn of kind sqlserver)
//   connect        the connection sequence and its sentences
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "db/conn/sql_conn.hpp"

namespace quorv::db::mssql {

// The encryption the connection asks for in its pre-login message: prefer sends ENCRYPT_ON (TLS
// when the server has it), require ENCRYPT_REQ (no connection without TLS), disable ENCRYPT_NOT_SUP
// (no connection to a server that insists on TLS). Whenever TLS is used, any certificate is accepted.
enum class Encryption { prefer, require, disable };

struct ConnectSettings {
    std::string host;
    std::uint16_t port = 1433;  // the caller has already put 1433 in place of 0
    std::string database;       // empty: the login's default database
    std::string user;
    std::string password;  // the empty text when the record has none
    Encryption encryption = Encryption::prefer;
    // Resolving and opening the TCP connection, all addresses together.
    std::chrono::steady_clock::duration dial_limit = std::chrono::seconds(15);
    // Pre-login, TLS and login.
    std::chrono::steady_clock::duration login_limit = std::chrono::seconds(15);
};

// A logged-in connection, or the sentence of the step that failed: "Timed out connecting to SQL
// Server at host:port", "Could not contact SQL Server at host:port: <system text>", "Timed out
// logging in to SQL Server", or the server's own message for a refused login. A failure leaves no
// socket open.
boost::asio::awaitable<Result<std::unique_ptr<SqlConn>>> connect(ConnectSettings settings);

}  // namespace quorv::db::mssql
