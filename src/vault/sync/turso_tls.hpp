// The transport settings of remote vaults: where a sync address points (plain HTTP only for an
// "http" address, HTTPS otherwise) and the TLS settings every connection of one remote database
// shares: trust in the compiled-in public roots only (plus a test root handed in at start-up),
// TLS 1.2 or 1.3, key exchange X25519, P-256, P-384, no ALPN, no proxy.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::vault::sync {

// The service address of a sync URL: "libsql://" becomes "https://", an address without "://"
// gets "https://" in front, "http" (any letter case) stays plain.
struct RemoteEndpoint {
    bool plain = false;    // scheme "http": no TLS
    std::string origin;    // "https://host[:port]" or "http://host[:port]"
    std::string host;      // the server name, without IPv6 brackets
    std::string pipeline;  // origin + "/v2/pipeline"
};

// Fails with "URL has no host" when the address names no host.
Result<RemoteEndpoint> remote_endpoint(std::string_view sync_url);

// Immutable, built once per remote database handle and read by all its connections.
struct TursoTlsConfig {
    std::string roots_pem;  // every trusted root, PEM
};

// The compiled-in roots (Debian's ca-certificates bundle at build time), PEM.
std::string_view compiled_roots_pem();

// The configuration with the compiled-in roots and `extra_roots_pem` (certificates trusted in
// addition, for tests; empty normally). Fails with the TLS library's text when a root cannot be
// read.
Result<std::shared_ptr<const TursoTlsConfig>> turso_tls_config(std::string_view extra_roots_pem = {});

}  // namespace quorv::vault::sync
