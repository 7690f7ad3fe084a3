// Carries Kerberos messages to a KDC: over TCP or UDP (RFC 4120, 7.2) or through a KDC proxy
// (MS-KKDCP, an HTTP or HTTPS POST). Blocking: run it on the blocking pool. One client serves one
// connection attempt; its HTTP client is made on the first proxy request and then reused.
#pragma once

#include <chrono>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "net/http_client.hpp"

namespace quorv::rdp::gateway {

enum class KdcProtocol : std::uint8_t { tcp, udp, http, https };

class KdcNetworkClient {
  public:
    // How long one TCP or UDP exchange with a KDC may take in all (connect, request, reply, and
    // the TCP exchange after a UDP reply that was too big).
    static constexpr std::chrono::seconds kAnswerLimit{15};

    explicit KdcNetworkClient(net::HttpClientOptions http_options = {},
                              std::chrono::steady_clock::duration answer_limit = kAnswerLimit)
        : http_options_(std::move(http_options)), answer_limit_(answer_limit) {}

    // TCP: `request` is written unchanged (it carries its 4-byte length) and the reply comes back
    // with its 4-byte length in front. UDP: one datagram out, one in; the reply gets a 4-byte
    // length put in front (an empty datagram, or one that fills the 48000-byte buffer, is refused
    // with "invalid length"); a KDC that answers KRB_ERR_RESPONSE_TOO_BIG is asked again over TCP
    // at the same host and port. HTTP(S): `request` is POSTed to `url` and the body comes back.
    // A TCP or UDP `url` is "tcp://host:port" or "udp://host:port" (port 88 when absent). A KDC that
    // has not answered within the answer limit fails the exchange with a sentence; over UDP only a
    // datagram from the KDC's own address and port is its answer.
    Result<std::vector<std::uint8_t>> send(KdcProtocol protocol, const std::string& url,
                                           std::span<const std::uint8_t> request);

    // Whether the HTTP client has been made (for tests: it is made once).
    bool has_http_client() const { return http_.has_value(); }

  private:
    net::HttpClientOptions http_options_;
    std::chrono::steady_clock::duration answer_limit_;
    std::optional<net::HttpClient> http_;
};

// The KDC proxy message (MS-KKDCP 2.2.2): the Kerberos message with its 4-byte length, and the realm.
Result<std::vector<std::uint8_t>> encode_kdc_proxy_message(std::span<const std::uint8_t> kerberos_message,
                                                           const std::optional<std::string>& realm);
// The Kerberos message (with its 4-byte length) of a KDC proxy message.
Result<std::vector<std::uint8_t>> decode_kdc_proxy_message(std::span<const std::uint8_t> bytes);

}  // namespace quorv::rdp::gateway
