// Test support: a scripted SQL Server on 127.0.0.1 that speaks TDS 7.4 (pre-login with or without
// TLS on a self-signed certificate made by openssl, LOGIN7, SQL batches, ATTENTION). A test scripts
// the reply to each batch text; the peer answers some texts itself:
//
//   auto server = TdsScriptServer::start({.tls = TdsTls::offered});
//   server->on("SELECT 1", TdsReply().columns({{"a", tds::hex("380000")}})...);
//   server->stall_on("WAITFOR DELAY '1:00'");   // answered only when a KILL or an ATTENTION ends it
//
//   SELECT @@SPID       the connection's session id (51, 52, ... in order of connection)
//   SELECT @@ROWCOUNT   the DONE count of the connection's last scripted reply (0 before any)
//   KILL n              ends session n's stalled batch with error 596 and closes that connection
//   SET ...             an empty completion
//   a line GO           error 102, as a server answers a batch separator of the client tools
//   anything else       error 2812 naming the text
//
// Columns and values are given as the bytes a server sends (a TYPE_INFO; a value with its length
// prefix), so that a test can put any type on the wire. The peer is written from the protocol
// alone and checked by the reference clients (tsql, python3-tds), never by the client under test.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "peers/process.hpp"

namespace quorv::testpeers {

using TdsBytes = std::vector<std::uint8_t>;

namespace tds {
// Bytes from hex digits ("38 00 ff"; blanks ignored).
TdsBytes hex(std::string_view digits);
// UTF-8 text as UTF-16LE bytes.
TdsBytes utf16(std::string_view text);
// Framed values for the common types.
TdsBytes intn(std::int64_t v, int size);   // INTN value: length then little-endian bytes
TdsBytes nvarchar(std::string_view text);  // NVARCHAR value: two-byte length then UTF-16LE
TdsBytes null_bytelen();                   // NULL of a BYTELEN type
TdsBytes null_ushort();                    // NULL of a USHORTLEN type
// TYPE_INFO of INTN of `size` bytes, and of NVARCHAR(n) with Latin1_General_CI_AS.
TdsBytes intn_type(int size);
TdsBytes nvarchar_type(int max_chars);
}  // namespace tds

struct TdsColumn {
    std::string name;
    TdsBytes type_info;
};

// The tokens of one reply, in order.
class TdsReply {
  public:
    TdsReply& columns(const std::vector<TdsColumn>& cols);
    TdsReply& row(const std::vector<TdsBytes>& values);
    // A null-bitmap row: `values` holds only the non-null columns' bytes.
    TdsReply& nbcrow(const std::vector<bool>& nulls, const std::vector<TdsBytes>& values);
    // DONE with the count flag, and `more` when another result follows.
    TdsReply& done(std::uint64_t count, bool more = false);
    TdsReply& done_in_proc(std::uint64_t count);
    TdsReply& error(std::int32_t number, std::string_view text, std::uint8_t severity = 16);
    TdsReply& info(std::int32_t number, std::string_view text);
    TdsReply& raw(const TdsBytes& bytes);
    const TdsBytes& bytes() const { return bytes_; }
    // The count of the last DONE (what @@ROWCOUNT gives afterwards).
    std::uint64_t last_count() const { return last_count_; }

  private:
    TdsBytes bytes_;
    std::uint64_t last_count_ = 0;
};

enum class TdsTls {
    none,        // answers ENCRYPT_NOT_SUP
    offered,     // TLS when the client asks (login only when it says ENCRYPT_OFF)
    login_only,  // answers ENCRYPT_OFF: TLS for the login alone
    required,    // answers ENCRYPT_REQ
};
enum class TdsStall {
    none,
    prelogin,  // accepts TCP and never answers the pre-login
    login,     // answers the pre-login (and TLS) and never the login
};

struct TdsPeerOptions {
    TdsTls tls = TdsTls::none;
    TdsStall stall = TdsStall::none;
    std::string user = "quorv";
    std::string password = "secret";
    // The reply packet size (a long reply spans many packets).
    std::size_t packet_size = 4096;
};

// What the peer saw of one login.
struct TdsLoginSeen {
    std::uint8_t encryption = 0xFF;  // the client's pre-login encryption option
    std::uint32_t tds_version = 0;
    std::string user;
    std::string password;
    std::string app_name;
    std::string database;
    bool tls = false;  // the login arrived through TLS
};

class TdsScriptServer {
  public:
    static std::unique_ptr<TdsScriptServer> start(TdsPeerOptions options = {});
    ~TdsScriptServer();
    TdsScriptServer(const TdsScriptServer&) = delete;
    TdsScriptServer& operator=(const TdsScriptServer&) = delete;

    std::uint16_t port() const { return port_; }
    // The self-signed certificate it presents (PEM; empty path without TLS).
    std::filesystem::path certificate() const;
    void on(const std::string& sql, TdsReply reply);
    void stall_on(const std::string& sql);
    // Every batch text received, in order, and every login.
    std::vector<std::string> batches() const;
    // The ATTENTION messages received (each answered with a DONE carrying DONE_ATTN).
    std::size_t attentions() const;
    // The transaction descriptor each batch carried, in the order of batches().
    std::vector<std::uint64_t> batch_transactions() const;
    std::vector<TdsLoginSeen> logins() const;
    // Waits (bounded) until `n` batches of `sql` have arrived.
    bool wait_for_batch(const std::string& sql, std::size_t n = 1) const;

    struct Conn;  // one client connection

  private:
    TdsScriptServer() = default;
    void accept_loop();
    void serve(const std::shared_ptr<Conn>& conn);
    void answer_batch(Conn& conn, const std::string& sql, std::uint64_t transaction);

    TdsPeerOptions options_;
    std::unique_ptr<TempDir> dir_;
    std::shared_ptr<void> tls_context_;  // SSL_CTX with the self-signed certificate
    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, TdsReply> replies_;
    std::vector<std::string> stalls_;
    std::vector<std::string> batches_;
    std::size_t attentions_ = 0;
    std::vector<std::uint64_t> transactions_;
    std::vector<TdsLoginSeen> logins_;
    std::map<std::uint16_t, std::shared_ptr<Conn>> conns_;
    std::vector<std::thread> threads_;
    std::uint16_t next_spid_ = 51;
};

}  // namespace quorv::testpeers
