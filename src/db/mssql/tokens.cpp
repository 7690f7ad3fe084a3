/*
 * Parses a server reply one token at a time: the first byte names the token and decides how its
 * body is read or skipped. A column description is kept in the reader, because the rows after it
 * carry no types of their own and are decoded by it. When the bytes end early, next() returns
 * nothing and the caller parses the same token again from its start, so stored state changes only
 * once a description is complete. Values go through read_value, which finds their extent by
 * framing and hands the bytes to mssql_value_text.
 */
#include "db/mssql/tokens.hpp"

#include <array>
#include <cstdio>

#include "db/mssql/value_text.hpp"

namespace quorv::db::mssql {

namespace {

namespace tok {
constexpr std::uint8_t colmetadata = 0x81, row = 0xD1, nbcrow = 0xD2, done = 0xFD, doneproc = 0xFE,
                       doneinproc = 0xFF, error = 0xAA, info = 0xAB, envchange = 0xE3, loginack = 0xAD,
                       order = 0xA9, returnstatus = 0x79, returnvalue = 0xAC, featureextack = 0xAE,
                       colinfo = 0xA5, tabname = 0xA4, sspi = 0xED, sessionstate = 0xE4, fedauthinfo = 0xEE,
                       offset = 0x78;
}

Error unreadable(std::string_view what, unsigned code) {
    std::array<char, 8> hex{};
    // Prints at least two hex digits, so code 5 reads 0x05.
    std::snprintf(hex.data(), hex.size(), "0x%02X", code);
    return make_error(Errc::io, "The server sent a reply this client cannot read (" + std::string(what) +
                                    " " + hex.data() + ")");
}

// Skips the rest of a token of `length` bytes that began at `from`.
void skip_to(ByteReader& r, std::size_t from, std::size_t length) {
    // The length counts from just after the length field. With `from` 3 and `length` 20 the token
    // ends at 23, so a reader at 15 skips 8 bytes; one already at or past the end stays where it
    // is.
    const std::size_t end = from + length;
    if (r.pos() < end) r.skip(end - r.pos());
}

MessageToken read_message(ByteReader& r, bool error) {
    const std::uint16_t length = r.u16le();
    // Taken after the length is read, because the length does not count its own two bytes.
    const std::size_t from = r.pos();
    MessageToken m;
    m.error = error;
    // The number is signed on the wire, so the unsigned read is reinterpreted.
    m.number = static_cast<std::int32_t>(r.u32le());
    (void)r.u8();  // state
    m.severity = r.u8();
    m.text = r.us_varchar();
    skip_to(r, from, length);  // server name, procedure name, line number
    return m;
}

EnvChangeToken read_envchange(ByteReader& r) {
    const std::uint16_t length = r.u16le();
    const std::size_t from = r.pos();
    EnvChangeToken e;
    e.kind = r.u8();
    switch (e.kind) {
        case env::collation:
        case env::begin_transaction:
        case env::commit_transaction:
        case env::rollback_transaction:
        case env::enlist:
        case env::defect:
        case env::transaction_ended: {
            // Binary changes hold a length byte and the new value. The old value after it is left
            // to skip_to().
            auto b = r.take(r.u8());
            e.bytes.assign(b.begin(), b.end());
            break;
        }
        case 18:
        case 19:
        case 20:  // reset acknowledgement, user instance, routing: nothing used
            break;
        default:
            // Any other kind is read as text, new value first; the closing skip_to() passes the
            // old value.
            e.text = r.b_varchar();
            break;
    }
    skip_to(r, from, length);
    return e;
}

}  // namespace

// The result has two levels: an empty outer optional means skipped or cut short, while a present
// but empty Cell means NULL. The reader advances past the value in either mode.
std::optional<Cell> read_value(ByteReader& r, const TypeInfo& type, bool convert) {
    auto cell = [&](std::span<const std::byte> bytes) -> std::optional<Cell> {
        // After a short read the bytes are incomplete and must not be converted.
        if (!convert || r.short_read()) return std::nullopt;
        return mssql_value_text(type, bytes);
    };
    auto null = [&]() -> std::optional<Cell> {
        if (!convert) return std::nullopt;
        return Cell{};
    };
    switch (type.framing) {
        case Framing::fixed:
            // There is no NULL marker in this framing; the size comes from the type table.
            return cell(r.take(type.length));
        case Framing::bytelen: {
            const std::uint8_t n = r.u8();
            if (n == 0) return null();
            return cell(r.take(n));
        }
        case Framing::ushort: {
            const std::uint16_t n = r.u16le();
            // A length of 0 is an empty value here, unlike in the one-byte framing, where 0 means
            // NULL.
            if (n == 0xFFFF) return null();
            return cell(r.take(n));
        }
        case Framing::variant: {
            const std::uint32_t n = r.u32le();
            if (n == 0) return null();
            return cell(r.take(n));
        }
        case Framing::textptr: {
            const std::uint8_t pointer = r.u8();
            if (pointer == 0) return null();
            // The first byte is the size of the text pointer, and the time stamp adds 8. A 16-byte
            // pointer thus skips 24 bytes to reach the data length.
            r.skip(pointer + 8);  // text pointer, time stamp
            return cell(r.take(r.u32le()));
        }
        case Framing::plp: {
            const std::uint64_t total = r.u64le();
            // All bits set means NULL, with no chunks after it. Any other total is ignored, since
            // the chunks mark their own end.
            if (total == ~std::uint64_t{0}) return null();
            Bytes joined;
            // Chunks run until one of length 0: lengths 4, 2 and 0 give a value of 6 bytes. The
            // short-read test ends the loop when the terminator has not arrived.
            while (!r.short_read()) {
                const std::uint32_t chunk = r.u32le();
                if (chunk == 0) break;
                auto b = r.take(chunk);
                // A skipped value is walked chunk by chunk without being copied.
                if (convert) joined.insert(joined.end(), b.begin(), b.end());
            }
            return cell(joined);
        }
    }
    return std::nullopt;
}

Result<std::optional<Token>> TokenReader::next(ByteReader& r, bool convert) {
    const std::uint8_t token = r.u8();
    // No byte left at a token boundary is reported the same way as a cut-off token.
    if (r.short_read()) return std::optional<Token>{};
    Token out = OtherToken{};
    switch (token) {
        case tok::colmetadata: {
            const std::uint16_t count = r.u16le();
            ColumnsToken c;
            // A count of 0xFFFF means no description follows, which leaves the column list empty.
            if (count != 0xFFFF) {
                for (std::uint16_t i = 0; i < count && !r.short_read(); ++i) {
                    r.skip(4 + 2);  // user type, flags
                    auto info = read_type_info(r, true);
                    if (!info) {
                        // A type that failed because bytes ran out is not an unknown type; the
                        // check after the loop reports it as incomplete.
                        if (r.short_read()) break;
                        return unreadable("column type", static_cast<unsigned>(info ? info->code : 0));
                    }
                    ColumnMeta m;
                    m.type = *info;
                    m.name = r.b_varchar();
                    c.columns.push_back(std::move(m));
                }
            }
            if (r.short_read()) return std::optional<Token>{};
            // Stored only now that the whole description was read, so a retry never leaves a
            // partial column list for the rows.
            columns_ = c.columns;
            out = std::move(c);
            break;
        }
        case tok::row:
        case tok::nbcrow: {
            const std::size_t n = columns_.size();
            std::vector<bool> nulls(n, false);
            if (token == tok::nbcrow) {
                // One bit per column, lowest bit first, rounded up to whole bytes. Ten columns
                // take 2 bytes, and column 9 is bit 1 of byte 1.
                auto bitmap = r.take((n + 7) / 8);
                if (r.short_read()) return std::optional<Token>{};
                for (std::size_t i = 0; i < n; ++i)
                    nulls[i] = ((static_cast<unsigned>(bitmap[i / 8]) >> (i % 8)) & 1U) != 0;
            }
            RowToken row;
            // Created even for a row without columns, so that a converted row differs from a
            // skipped one.
            if (convert) row.cells.emplace();
            for (std::size_t i = 0; i < n && !r.short_read(); ++i) {
                if (nulls[i]) {
                    // A column marked null has no bytes in the row, but still gets an empty cell
                    // to keep the cells in line with the columns.
                    if (convert) row.cells->emplace_back();
                    continue;
                }
                auto cell = read_value(r, columns_[i].type, convert);
                if (convert && cell) row.cells->push_back(std::move(*cell));
            }
            // A partly read row is dropped; the retry builds it again from the token's start.
            if (r.short_read()) return std::optional<Token>{};
            out = std::move(row);
            break;
        }
        case tok::done:
        case tok::doneproc:
        case tok::doneinproc: {
            DoneToken d;
            d.token = token;
            d.status = r.u16le();
            (void)r.u16le();  // current command
            d.count = r.u64le();
            out = d;
            break;
        }
        case tok::error:
        case tok::info:
            out = read_message(r, token == tok::error);
            break;
        case tok::envchange:
            out = read_envchange(r);
            break;
        case tok::loginack: {
            const std::uint16_t length = r.u16le();
            const std::size_t from = r.pos();
            LoginAckToken a;
            (void)r.u8();  // interface
            a.tds_version = (static_cast<std::uint32_t>(r.u16be()) << 16) | r.u16be();
            a.program = r.b_varchar();
            // Passes whatever the token holds after the program name.
            skip_to(r, from, length);
            out = std::move(a);
            break;
        }
        case tok::order:
        case tok::colinfo:
        case tok::tabname:
        case tok::sspi:
            // These four give their size in two bytes.
            r.skip(r.u16le());
            break;
        case tok::sessionstate:
        case tok::fedauthinfo:
            // These two give it in four bytes, so they cannot share the branch above.
            r.skip(r.u32le());
            break;
        case tok::returnstatus:
            // There is no length field here, just a fixed four-byte body.
            r.skip(4);
            break;
        case tok::offset:
            r.skip(4);
            break;
        case tok::featureextack:
            // There is no overall length: entries of id, four-byte length and data follow one
            // another until the id 0xFF.
            while (!r.short_read()) {
                const std::uint8_t id = r.u8();
                if (id == 0xFF) break;
                r.skip(r.u32le());
            }
            break;
        case tok::returnvalue: {
            r.skip(2);            // ordinal
            (void)r.b_varchar();  // name
            r.skip(1 + 4 + 2);    // status, user type, flags
            // A return value has no total length, so its type must be parsed to learn where the
            // value ends, even though the value is then discarded.
            auto info = read_type_info(r, false);
            if (!info) {
                if (r.short_read()) return std::optional<Token>{};
                return unreadable("return value type", 0);
            }
            (void)read_value(r, *info, false);
            break;
        }
        default:
            // Without a known layout the end of the token cannot be found, so parsing cannot go
            // on.
            return unreadable("token", token);
    }
    // Catches a short read in the branches that do not check for themselves, before a half-filled
    // token can get out.
    if (r.short_read()) return std::optional<Token>{};
    return std::optional<Token>{std::move(out)};
}

}  // namespace quorv::db::mssql
