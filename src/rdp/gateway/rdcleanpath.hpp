// The RDCleanPath PDU that opens a connection through an RDP gateway: its record, DER encoding
// and decoding, detection in received bytes, and its kinds. The field tags are those of the
// published RDCleanPath format (version 3390); every field is explicitly tagged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace quorv::rdp::gateway {

inline constexpr std::uint64_t kRdCleanPathVersion = 3390;
inline constexpr std::uint16_t kRdCleanPathGeneralError = 1;
inline constexpr std::uint16_t kRdCleanPathNegotiationError = 2;

// [1] error: SEQUENCE { [0] error_code, [1] http_status_code, [2] wsa_last_error, [3] tls_alert_code }
struct RdCleanPathError {
    std::uint16_t error_code = 0;
    std::optional<std::uint16_t> http_status_code;
    std::optional<std::uint16_t> wsa_last_error;
    std::optional<std::uint8_t> tls_alert_code;
    bool operator==(const RdCleanPathError&) const = default;
};

// [0] version, [1] error, [2] destination, [3] proxy_auth, [4] server_auth,
// [5] preconnection_blob, [6] x224_connection_pdu, [7] server_cert_chain, [9] server_addr.
struct RdCleanPathPdu {
    std::uint64_t version = kRdCleanPathVersion;
    std::optional<RdCleanPathError> error;
    std::optional<std::string> destination;
    std::optional<std::string> proxy_auth;
    std::optional<std::string> server_auth;
    std::optional<std::string> preconnection_blob;
    std::optional<std::vector<std::uint8_t>> x224_connection_pdu;
    std::optional<std::vector<std::vector<std::uint8_t>>> server_cert_chain;
    std::optional<std::string> server_addr;
    bool operator==(const RdCleanPathPdu&) const = default;
};

// A request to the gateway: the X.224 Connection Request, the destination and the token; no
// preconnection blob. Fails for an X.224 PDU of 2^32 bytes or more.
Result<RdCleanPathPdu> make_rdcleanpath_request(std::vector<std::uint8_t> x224, std::string destination,
                                                std::string proxy_auth);

Result<std::vector<std::uint8_t>> encode_rdcleanpath(const RdCleanPathPdu& pdu);
Result<RdCleanPathPdu> decode_rdcleanpath(std::span<const std::uint8_t> bytes);

// How much of a run of received bytes the first RDCleanPath PDU takes. Detection reads the outer
// SEQUENCE header and the version field and accepts version 3390 only.
struct HintMatched {
    std::size_t length = 0;  // the PDU's whole encoding
};
struct HintNeedMore {};
struct HintFailed {};
using HintAnswer = std::variant<HintMatched, HintNeedMore, HintFailed>;
HintAnswer rdcleanpath_hint(std::span<const std::uint8_t> bytes);

// The kinds of a decoded PDU.
struct KindRequest {};
struct KindResponse {
    std::string server_addr;
    std::vector<std::vector<std::uint8_t>> server_cert_chain;
    std::optional<std::vector<std::uint8_t>> x224_connection_pdu;  // none: no X.224 answer
};
struct KindNegotiationError {
    std::vector<std::uint8_t> x224_connection_pdu;
};
struct KindGeneralError {
    RdCleanPathError error;
};
using RdCleanPathKind = std::variant<KindRequest, KindResponse, KindNegotiationError, KindGeneralError>;
// Fails with the missing field's sentence when the PDU lacks a field its kind needs.
Result<RdCleanPathKind> classify_rdcleanpath(const RdCleanPathPdu& pdu);

// The gateway's error in words: the code's kind and number, then the HTTP status, the Windows
// socket error and the TLS alert with their descriptions when present.
std::string describe_rdcleanpath_error(const RdCleanPathError& error);

}  // namespace quorv::rdp::gateway
