// libFuzzer target: the SQL Server client's reading of the server's pre-login answer over arbitrary
// bytes: the packets cut by their headers as the transport cuts them (a length shorter than the
// header is refused; the message ends at the packet marked end of message), the answer's options,
// and the encryption decision for each setting the client may have sent. An answer that reads has
// a known encryption value, reads the same after being framed again into packets, and
// every decision is a use of TLS or a refusal with its sentence.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "db/mssql/messages.hpp"

using namespace quorv::db::mssql;

namespace {

// The payload of the message the packets at the start of `bytes` carry; nothing when a header is
// refused or the bytes end before the message does.
std::optional<Bytes> message_of(std::span<const std::byte> bytes) {
    Bytes payload;
    for (std::size_t at = 0;;) {
        if (bytes.size() - at < packet::header_size) return std::nullopt;
        const PacketHeader header = parse_packet_header(
            std::span<const std::byte, packet::header_size>(bytes.data() + at, packet::header_size));
        if (header.length < packet::header_size || header.length > bytes.size() - at) return std::nullopt;
        const auto body = bytes.subspan(at + packet::header_size, header.length - packet::header_size);
        payload.insert(payload.end(), body.begin(), body.end());
        at += header.length;
        if ((header.status & packet::end_of_message) != 0) return payload;
    }
}

bool same(const std::optional<PreloginReply>& a, const std::optional<PreloginReply>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->encrypt == b->encrypt && a->version == b->version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(data), size);
    // The bytes as the answer's payload alone, then as the packets the server sent.
    for (const std::optional<Bytes>& payload :
         {std::optional<Bytes>(Bytes(bytes.begin(), bytes.end())), message_of(bytes)}) {
        if (!payload) continue;
        const std::optional<PreloginReply> reply = parse_prelogin_reply(*payload);
        if (!reply) continue;
        if (static_cast<std::uint8_t>(reply->encrypt) > 3) __builtin_trap();
        for (const Encrypt sent : {Encrypt::off, Encrypt::on, Encrypt::not_supported, Encrypt::required}) {
            const auto use = decide_tls(sent, reply->encrypt);
            if (!use.ok() && use.message().empty()) __builtin_trap();
        }
        if (payload->empty()) continue;
        const Bytes framed = frame_message(packet::reply, *payload, 64);
        const std::optional<Bytes> again = message_of(framed);
        if (!again || *again != *payload || !same(parse_prelogin_reply(*again), reply)) __builtin_trap();
    }
    return 0;
}
