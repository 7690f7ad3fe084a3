// The client's TDS messages and the framing of every message into packets: the pre-login request
// and the server's answer, LOGIN7 with its obfuscated password, the SQL batch with its headers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/mssql/tds_bytes.hpp"

namespace quorv::db::mssql {

namespace packet {
inline constexpr std::uint8_t sql_batch = 0x01, reply = 0x04, attention = 0x06, login7 = 0x10,
                              prelogin = 0x12;
inline constexpr std::size_t header_size = 8;
inline constexpr std::uint8_t end_of_message = 0x01;
// The packet size asked for in LOGIN7 and used until the server names another.
inline constexpr std::size_t default_size = 4096;
}  // namespace packet

struct PacketHeader {
    std::uint8_t type = 0;
    std::uint8_t status = 0;
    std::uint16_t length = 0;  // with the header
    std::uint16_t spid = 0;
};

PacketHeader parse_packet_header(std::span<const std::byte, packet::header_size> bytes);

// `payload` as packets of `type`, each at most `packet_size` bytes, the last marked end of message.
Bytes frame_message(std::uint8_t type, std::span<const std::byte> payload, std::size_t packet_size);

// The encryption options of the pre-login exchange.
enum class Encrypt : std::uint8_t { off = 0, on = 1, not_supported = 2, required = 3 };

Bytes prelogin_request(Encrypt encrypt);

struct PreloginReply {
    Encrypt encrypt = Encrypt::not_supported;
    std::uint32_t version = 0;
};
// Nothing when the answer lacks the encryption option or an option points outside the message.
std::optional<PreloginReply> parse_prelogin_reply(std::span<const std::byte> payload);

// What the connection does after the pre-login exchange.
enum class TlsUse { none, login_only, full };
// By what this client sent and the server answered; an error sentence when they cannot agree (the
// server requires encryption that this client refuses, or cannot give what this client requires).
Result<TlsUse> decide_tls(Encrypt sent, Encrypt answered);

struct LoginFields {
    std::string host_name;
    std::string user;
    std::string password;
    std::string app_name;
    std::string server_name;
    std::string database;
    std::uint32_t packet_size = packet::default_size;
};
Bytes login7(const LoginFields& fields);
// The LOGIN7 password form of one UTF-16LE byte: nibbles swapped, then XOR 0xA5.
std::byte obfuscate(std::byte b);

// A SQL batch: the transaction-descriptor header (the server's descriptor of the open transaction, 0
// for none; one outstanding request) and the text in UTF-16LE.
Bytes sql_batch(std::string_view sql, std::uint64_t transaction = 0);

}  // namespace quorv::db::mssql
