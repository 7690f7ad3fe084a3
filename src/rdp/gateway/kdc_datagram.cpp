#include "rdp/gateway/kdc_datagram.hpp"

#include "rdp/gateway/der.hpp"

namespace quorv::rdp::gateway {

namespace {

// KRB-ERROR ::= [APPLICATION 30] SEQUENCE { ..., error-code [6] Int32, ... }
constexpr std::uint8_t kKrbError = 0x7E;
constexpr std::uint64_t kResponseTooBig = 52;

}  // namespace

Result<std::vector<std::uint8_t>> kdc_datagram_reply(std::span<const std::uint8_t> datagram) {
    if (datagram.empty() || datagram.size() >= kKdcDatagramBuffer)
        return make_error(Errc::network, "invalid length");
    std::vector<std::uint8_t> reply;
    reply.reserve(4 + datagram.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        reply.push_back(static_cast<std::uint8_t>(datagram.size() >> shift));
    reply.insert(reply.end(), datagram.begin(), datagram.end());
    return reply;
}

bool kdc_asks_for_tcp(std::span<const std::uint8_t> datagram) {
    der::Reader top(datagram);
    auto message = top.next();
    if (!message || message->tag != kKrbError || !top.empty()) return false;
    der::Reader wrapper(message->contents);
    auto sequence = wrapper.next();
    if (!sequence || sequence->tag != der::kSequence || !wrapper.empty()) return false;
    der::Reader fields(sequence->contents);
    while (!fields.empty()) {
        auto field = fields.next();
        if (!field) return false;
        if (field->tag != der::context(6)) continue;
        auto inner = der::explicit_inner(*field);
        if (!inner || inner->tag != der::kInteger) return false;
        auto code = der::unsigned_integer(*inner);
        return code && *code == kResponseTooBig;
    }
    return false;
}

}  // namespace quorv::rdp::gateway
