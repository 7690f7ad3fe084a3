// The client's TLS session over memory buffers. TDS carries the handshake inside pre-login packets
// and only then puts TLS records directly on the socket, so OpenSSL never touches the socket: the
// transport feeds it what arrives and sends what it produces.
//
// The server's certificate is accepted whatever it is (no chain, name or date check): a SQL Server
// usually presents a self-signed certificate that it made itself, and the connection's settings
// carry no trust anchor for it.
#pragma once

#include <memory>
#include <span>

#include "core/result.hpp"
#include "db/mssql/tds_bytes.hpp"

struct ssl_st;
struct ssl_ctx_st;

namespace quorv::db::mssql {

class TlsPipe {
  public:
    static Result<std::unique_ptr<TlsPipe>> client();
    ~TlsPipe();
    TlsPipe(const TlsPipe&) = delete;
    TlsPipe& operator=(const TlsPipe&) = delete;

    // One handshake step: true once the handshake is done; false while it waits for more bytes from
    // the server (send what take_output() gives first).
    Result<bool> handshake();
    // Bytes from the server (handshake messages or records).
    void feed(std::span<const std::byte> bytes);
    // Bytes to send to the server.
    Bytes take_output();
    // `plain` as records (take_output() gives them).
    Status write(std::span<const std::byte> plain);
    // Whatever plain text the fed records hold (possibly none yet).
    Result<Bytes> read();

    struct Key {
        explicit Key() = default;
    };
    explicit TlsPipe(Key /*unused*/) {}

  private:
    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
};

}  // namespace quorv::db::mssql
