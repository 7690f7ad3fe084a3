/*
 * Builds the client's TDS messages in memory and decodes packet headers and the pre-login answer;
 * it does no I/O and keeps no state between calls. prelogin_request, login7 and sql_batch return
 * bare payloads, which frame_message cuts into packets with headers. The encryption value found by
 * parse_prelogin_reply goes to decide_tls together with the one that was sent, and the result
 * tells the connection how far TLS reaches. Byte order changes between layers: packet headers and
 * pre-login options are big-endian, LOGIN7 and batch fields little-endian.
 */
#include "db/mssql/messages.hpp"

#include <algorithm>
#include <array>

namespace quorv::db::mssql {

namespace {

namespace option {
constexpr std::uint8_t version = 0x00, encryption = 0x01, instance = 0x02, thread_id = 0x03, mars = 0x04,
                       terminator = 0xFF;
}

// The TDS version of LOGIN7 (7.4), as the little-endian number the record carries.
constexpr std::uint32_t kTds74 = 0x74000004;

}  // namespace

// The span's fixed size rules out a short read. The last two header bytes, packet number and
// window, are left unread.
PacketHeader parse_packet_header(std::span<const std::byte, packet::header_size> b) {
    ByteReader r(b);
    PacketHeader h;
    h.type = r.u8();
    h.status = r.u8();
    h.length = r.u16be();
    h.spid = r.u16be();
    return h;
}

// packet_size must be above the 8 header bytes, or the loop makes no progress, and must fit the
// 16-bit length field. With 4096, a payload of 5000 bytes becomes packets of 4096 and 920 bytes.
Bytes frame_message(std::uint8_t type, std::span<const std::byte> payload, std::size_t packet_size) {
    const std::size_t room = packet_size - packet::header_size;
    ByteWriter w;
    std::size_t at = 0;
    std::uint8_t id = 1;
    // The body runs once even for an empty payload, giving a lone header marked end of message.
    do {
        const std::size_t n = std::min(room, payload.size() - at);
        const bool last = at + n == payload.size();
        w.u8(type);
        w.u8(last ? packet::end_of_message : 0);
        w.u16be(static_cast<std::uint16_t>(n + packet::header_size));
        w.u16be(0);
        // The packet number is one byte and wraps from 255 to 0 in long messages.
        w.u8(id++);
        w.u8(0);
        w.bytes(payload.subspan(at, n));
        at += n;
    } while (at < payload.size());
    return w.take();
}

Bytes prelogin_request(Encrypt encrypt) {
    struct Opt {
        std::uint8_t token;
        Bytes data;
    };
    const std::array<Opt, 5> opts{{
        {option::version,
         {std::byte{0x0F}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}}},
        {option::encryption, {static_cast<std::byte>(encrypt)}},
        {option::instance, {std::byte{0}}},
        {option::thread_id, {std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}}},
        {option::mars, {std::byte{0}}},
    }};
    ByteWriter w;
    // Data starts after the option table, five entries of 5 bytes and the terminator: 5 * 5 + 1 =
    // 26. The version is thus at 26, encryption at 32, and the message is 39 bytes long.
    std::size_t offset = opts.size() * 5 + 1;
    for (const Opt& o : opts) {
        w.u8(o.token);
        w.u16be(static_cast<std::uint16_t>(offset));
        w.u16be(static_cast<std::uint16_t>(o.data.size()));
        offset += o.data.size();
    }
    w.u8(option::terminator);
    for (const Opt& o : opts) w.bytes(o.data);
    return w.take();
}

std::optional<PreloginReply> parse_prelogin_reply(std::span<const std::byte> payload) {
    ByteReader r(payload);
    PreloginReply reply;
    bool saw_encryption = false;
    while (true) {
        const std::uint8_t token = r.u8();
        // A table without a terminator runs out of bytes and is refused here.
        if (r.short_read()) return std::nullopt;
        if (token == option::terminator) break;
        const std::uint16_t offset = r.u16be();
        const std::uint16_t length = r.u16be();
        // This has to come before subspan, which does not check its range. In a 32-byte message,
        // offset 30 with length 6 is refused because 36 > 32. Options not used below pass the same
        // check.
        if (r.short_read() || offset + static_cast<std::size_t>(length) > payload.size()) return std::nullopt;
        ByteReader value(payload.subspan(offset, length));
        if (token == option::encryption && length >= 1) {
            const std::uint8_t e = value.u8();
            // Larger values have no Encrypt enumerator, so they are refused before the cast.
            if (e > 3) return std::nullopt;
            reply.encrypt = static_cast<Encrypt>(e);
            saw_encryption = true;
        } else if (token == option::version && length >= 4) {
            reply.version = (static_cast<std::uint32_t>(value.u16be()) << 16) | value.u16be();
        }
    }
    if (!saw_encryption) return std::nullopt;
    return reply;
}

Result<TlsUse> decide_tls(Encrypt sent, Encrypt answered) {
    const bool server_encrypts = answered == Encrypt::on || answered == Encrypt::required;
    switch (sent) {
        // An answer of off also fails here: it would cover the login alone, and required asks for
        // the whole connection.
        case Encrypt::required:
            if (server_encrypts) return TlsUse::full;
            return make_error(Errc::refused,
                              "The server does not support encryption, which this connection requires");
        case Encrypt::not_supported:
            if (server_encrypts)
                return make_error(Errc::refused,
                                  "The server requires encryption, which this connection has switched off");
            return TlsUse::none;
        case Encrypt::on:
        case Encrypt::off:
            // Here TLS is used as far as the server offers it: on or required gives full, off
            // gives login_only, and not_supported carries on without TLS.
            if (server_encrypts) return TlsUse::full;
            if (answered == Encrypt::off) return TlsUse::login_only;
            return TlsUse::none;
    }
    return TlsUse::none;
}

std::byte obfuscate(std::byte b) {
    const auto v = static_cast<unsigned>(b);
    // For the letter a, 0x61 becomes 0x16 and then 0xB3; the zero high byte of its UTF-16 unit
    // becomes 0xA5.
    return static_cast<std::byte>((((v << 4) | (v >> 4)) & 0xFF) ^ 0xA5);
}

Bytes login7(const LoginFields& f) {
    // The fixed part is 36 bytes of numbers and flags, nine 4-byte entries, a 6-byte client id,
    // three more entries and a 4-byte length: 36 + 36 + 6 + 12 + 4 = 94. A field added or dropped
    // shifts every offset.
    constexpr std::size_t kFixed = 94;
    Bytes password = utf16le(f.password);
    for (std::byte& b : password) b = obfuscate(b);
    const std::array<Bytes, 8> texts{utf16le(f.host_name),
                                     utf16le(f.user),
                                     std::move(password),
                                     utf16le(f.app_name),
                                     utf16le(f.server_name),
                                     utf16le("Quorv"),
                                     Bytes{},
                                     utf16le(f.database)};
    ByteWriter w;
    w.u32le(0);  // the whole length, filled in below
    w.u32le(kTds74);
    w.u32le(f.packet_size);
    w.u32le(0x01000000);  // client program version
    w.u32le(0);           // client process id
    w.u32le(0);           // connection id
    w.u8(0xE0);           // fUseDB, fDatabase (a failed USE fails the login), fSetLang
    w.u8(0x03);           // fLanguage (fatal), fODBC
    w.u8(0x00);           // SQL type: default
    w.u8(0x00);
    w.u32le(0);       // time zone
    w.u32le(0x0409);  // client locale
    std::size_t offset = kFixed;
    // Each entry holds an offset from the start of the record and a length in UTF-16 units. The
    // host pc1 gets offset 94 and length 3, and the user then starts at 100. Calls must follow the
    // order of texts, whose bytes are appended in that order, and offsets must fit 16 bits.
    auto entry = [&](std::size_t bytes) {
        w.u16le(static_cast<std::uint16_t>(offset));
        w.u16le(static_cast<std::uint16_t>(bytes / 2));
        offset += bytes;
    };
    for (std::size_t i = 0; i < 5; ++i) entry(texts[i].size());  // host, user, password, app, server
    w.u16le(static_cast<std::uint16_t>(offset));                 // unused extension
    w.u16le(0);
    entry(texts[5].size());                       // client interface name
    entry(texts[6].size());                       // language
    entry(texts[7].size());                       // database
    for (int i = 0; i < 6; ++i) w.u8(0);          // client id
    w.u16le(static_cast<std::uint16_t>(offset));  // SSPI
    w.u16le(0);
    w.u16le(static_cast<std::uint16_t>(offset));  // attach database file
    w.u16le(0);
    w.u16le(static_cast<std::uint16_t>(offset));  // change password
    w.u16le(0);
    w.u32le(0);  // long SSPI
    for (const Bytes& t : texts) w.bytes(t);
    // The total counts its own four bytes and is known only once the texts are written.
    w.put_u32le(0, static_cast<std::uint32_t>(w.size()));
    return w.take();
}

Bytes sql_batch(std::string_view sql, std::uint64_t transaction) {
    ByteWriter w;
    // The header takes 4 + 2 + 8 + 4 = 18 bytes, and this total adds its own 4. The text has no
    // length of its own and runs to the end of the message.
    w.u32le(22);      // all headers
    w.u32le(18);      // this header
    w.u16le(0x0002);  // transaction descriptor
    w.u64le(transaction);
    w.u32le(1);  // outstanding requests
    w.bytes(utf16le(sql));
    return w.take();
}

}  // namespace quorv::db::mssql
