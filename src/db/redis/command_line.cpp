/*
 * Turns a typed command line into the arguments of a Redis command, judges how risky that command
 * is, and lays out replies as console text. Parsing and classifying fit together: the parser
 * yields the argument list the classifier reads, and a blank line passes through both as an empty
 * command. Formatting is separate and recursive, since a reply can hold other replies. Kinds with
 * no console layout, and errors, go to a second recursive form that names the kind around its
 * content. Nothing here keeps state between calls or talks to a server.
 */
#include "db/redis/command_line.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "text/ascii.hpp"
#include "text/lower_case.hpp"
#include "text/utf8.hpp"

namespace quorv::db::redis {

namespace {

Error parse_error(std::string text) {
    return make_error(Errc::invalid_argument, std::move(text));
}

int hex_digit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The value of up to two characters read as an unsigned hexadecimal number from 0 to FF (a
// leading + allowed), or -1.
int hex_byte(const std::u32string& chars) {
    std::size_t i = 0;
    // The sign uses up one of the characters: "+a" gives 10, while "+" alone or no characters at
    // all give -1.
    if (i < chars.size() && chars[i] == U'+') ++i;
    if (i == chars.size()) return -1;
    // The range is not checked here: the result stays within FF because the caller passes two
    // characters at most. "41" gives 4 * 16 + 1 = 65.
    int value = 0;
    for (; i < chars.size(); ++i) {
        const int d = hex_digit(chars[i]);
        if (d < 0) return -1;
        value = value * 16 + d;
    }
    return value;
}

std::string upper_case(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper()
        .toUTF8String(out);
    return out;
}

// Names must be lower case, because the lookup compares them exactly with a lowered command name.
// The array size has to match the number of names: a larger one would leave empty entries at the
// end, and an empty command name would then count as a read.
constexpr std::array<std::string_view, 75> kReadCommands = {
    "get",
    "mget",
    "strlen",
    "getrange",
    "exists",
    "type",
    "ttl",
    "pttl",
    "expiretime",
    "keys",
    "scan",
    "hget",
    "hmget",
    "hgetall",
    "hkeys",
    "hvals",
    "hlen",
    "hexists",
    "hscan",
    "hstrlen",
    "lrange",
    "llen",
    "lindex",
    "lpos",
    "smembers",
    "scard",
    "sismember",
    "smismember",
    "sscan",
    "srandmember",
    "sinter",
    "sunion",
    "sdiff",
    "zrange",
    "zrangebyscore",
    "zrevrange",
    "zrevrangebyscore",
    "zscore",
    "zmscore",
    "zcard",
    "zcount",
    "zrank",
    "zrevrank",
    "zscan",
    "xrange",
    "xrevrange",
    "xlen",
    "xinfo",
    "xread",
    "info",
    "dbsize",
    "ping",
    "echo",
    "time",
    "memory",
    "object",
    "randomkey",
    "client",
    "slowlog",
    "latency",
    "lastsave",
    "role",
    "command",
    "dump",
    "bitcount",
    "bitpos",
    "getbit",
    "pfcount",
    "geopos",
    "geodist",
    "georadius_ro",
    "geosearch",
    "json.get",
    "ft.search",
    "ft.info",
};

// A name missing from the list counts as a write, so a command this code has never heard of gets
// the more careful answer. Subcommands are not looked at; rules that depend on them must run
// before this call.
Risk by_read_list(const std::string& lower) {
    if (std::find(kReadCommands.begin(), kReadCommands.end(), lower) != kReadCommands.end())
        return risk::Read{};
    return risk::Write{};
}

void append_hex(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    out += "0x";
    for (const char c : bytes) {
        // Plain char may be signed, and a byte such as 0xff would then be negative and index
        // outside the digits.
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const text::CodePoint cp = text::code_point_at(text, i);
        const std::string_view raw = text.substr(i, cp.length);
        i += cp.length;
        switch (cp.value) {
            case U'"':
                out += "\\\"";
                continue;
            case U'\\':
                out += "\\\\";
                continue;
            case U'\n':
                out += "\\n";
                continue;
            case U'\r':
                out += "\\r";
                continue;
            case U'\t':
                out += "\\t";
                continue;
            case U'\0':
                out += "\\0";
                continue;
            default:
                break;
        }
        // ICU counts the line and paragraph separators U+2028 and U+2029 as printable, so they are
        // named here to be escaped and not break the line.
        if (u_isprint(static_cast<UChar32>(cp.value)) && cp.value != 0x2028 && cp.value != 0x2029) {
            out += raw;
        } else {
            // Room for the longest case: three characters before the digits, eight hex digits, the
            // closing brace and the terminating zero make 13.
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp.value));
            out += buffer;
        }
    }
    out += '"';
    return out;
}

// The shortest text that reads back as `value`, without exponent and without a trailing ".0".
std::string double_text(double value) {
    // NaN and the infinities are handled first to fix their spelling, whatever sign a NaN carries.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // Fixed notation can be long: the largest double has 309 digits before the point, and the
    // smallest ones need over 320 characters, all of which fit in 400.
    std::array<char, 400> buffer{};
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (ec != std::errc{}) return std::to_string(value);
    std::string text(buffer.data(), end);
    // to_chars fixed gives the shortest round trip in fixed notation already; "3" stays "3".
    return text;
}

// Declared ahead because debug_items and debug_form call each other, one round for each level of
// nesting.
std::string debug_form(const Reply& reply);

std::string debug_items(const std::vector<Reply>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += debug_form(items[i]);
    }
    out += "]";
    return out;
}

// A Rust-like debug form for the kinds a console has no layout for.
std::string debug_form(const Reply& reply) {
    switch (reply.kind) {
        case Reply::Kind::nil:
            return "Nil";
        case Reply::Kind::integer:
            return "Int(" + std::to_string(reply.integer) + ")";
        case Reply::Kind::bulk:
            return "BulkString(" + quoted(text::decode_utf8_lossy(reply.text)) + ")";
        case Reply::Kind::simple:
            return "SimpleString(" + quoted(reply.text) + ")";
        case Reply::Kind::array:
            return "Array(" + debug_items(reply.items) + ")";
        case Reply::Kind::set:
            return "Set(" + debug_items(reply.items) + ")";
        // A map's items are a flat list of keys and values in turn, and are shown that way here,
        // without pairing.
        case Reply::Kind::map:
            return "Map(" + debug_items(reply.items) + ")";
        case Reply::Kind::attribute:
            return "Attribute(" + debug_items(reply.items) + ")";
        case Reply::Kind::push:
            return "Push(" + debug_items(reply.items) + ")";
        case Reply::Kind::number:
            return "Double(" + double_text(reply.number) + ")";
        case Reply::Kind::boolean:
            return reply.boolean ? "Boolean(true)" : "Boolean(false)";
        case Reply::Kind::verbatim:
            return "VerbatimString(" + quoted(reply.format) + ", " + quoted(reply.text) + ")";
        case Reply::Kind::big_number:
            return "BigNumber(" + reply.text + ")";
        // Leaves the switch for the code below, which splits the error line into its code and
        // message.
        case Reply::Kind::error:
            break;
    }
    // "CODE message": the code is the first word of the line.
    const std::string line = text::decode_utf8_lossy(reply.text);
    const std::size_t space = line.find(' ');
    const std::string code = line.substr(0, space);
    // The test for npos matters: npos + 1 wraps to 0, which would repeat the whole line as the
    // message. "ERR unknown command" splits into ERR and "unknown command"; a line of one word is
    // all code with an empty message.
    const std::string message = space == std::string::npos ? std::string() : line.substr(space + 1);
    return "ServerError { code: " + quoted(code) + ", message: " + quoted(message) + " }";
}

// Counts decimal digits, which is the column width for item numbers: 9 gives 1, 12 gives 2. Zero
// gives 1.
std::size_t digits(std::size_t n) {
    std::size_t w = 1;
    while (n >= 10) {
        n /= 10;
        ++w;
    }
    return w;
}

}  // namespace

// Splits at white space outside quotes. Quoted and bare parts that touch form one argument, so
// foo"bar baz" gives the single argument foobar baz. A backslash is special only between double
// quotes. Fails on a quote left open or a bad \x escape; an empty or blank line succeeds with no
// arguments.
Result<Command> parse_redis_command_line(std::string_view line) {
    Command args;
    std::string current;
    // True once the current argument has begun, even if it has no characters yet. Testing current
    // for emptiness instead would drop quoted empty arguments, such as the last one in: set k ""
    bool open = false;
    std::size_t i = 0;
    // Takes one whole code point and moves past it; nothing means the end of the line. Every
    // reader below shares this position, so a character taken is never seen again.
    auto next = [&]() -> std::optional<char32_t> {
        if (i >= line.size()) return std::nullopt;
        const text::CodePoint cp = text::code_point_at(line, i);
        i += cp.length;
        return cp.value;
    };
    while (auto c = next()) {
        if (text::is_white_space(*c)) {
            if (open) args.push_back(std::move(current));
            // Needed after the move above, which leaves the string in an unspecified state.
            current.clear();
            open = false;
            continue;
        }
        if (*c == U'"') {
            open = true;
            for (;;) {
                auto d = next();
                if (!d) return parse_error(std::string(kUnclosedDouble));
                if (*d == U'"') break;
                if (*d != U'\\') {
                    text::append_utf8(current, *d);
                    continue;
                }
                auto e = next();
                if (!e) return parse_error(std::string(kUnclosedDouble));
                switch (*e) {
                    case U'n':
                        current += '\n';
                        break;
                    case U'r':
                        current += '\r';
                        break;
                    case U't':
                        current += '\t';
                        break;
                    case U'x': {
                        std::u32string taken;
                        // Takes the next two characters whatever they are, a closing quote
                        // included: "\x4" takes the 4 and the quote, and fails as a bad escape. If
                        // the line ends first, hex_byte gets what there was.
                        for (int k = 0; k < 2; ++k) {
                            auto h = next();
                            if (!h) break;
                            taken += *h;
                        }
                        const int value = hex_byte(taken);
                        if (value < 0) {
                            std::string shown(kBadEscape);
                            for (const char32_t t : taken) text::append_utf8(shown, t);
                            return parse_error(std::move(shown));
                        }
                        // The value is a code point, not a raw byte: \x41 adds the one byte A, but
                        // \xe9 adds the two UTF-8 bytes c3 a9.
                        text::append_utf8(current, static_cast<char32_t>(value));
                        break;
                    }
                    default:
                        text::append_utf8(current, *e);
                        break;
                }
            }
            continue;
        }
        if (*c == U'\'') {
            open = true;
            for (;;) {
                auto d = next();
                if (!d) return parse_error(std::string(kUnclosedSingle));
                if (*d == U'\'') break;
                text::append_utf8(current, *d);
            }
            continue;
        }
        open = true;
        text::append_utf8(current, *c);
    }
    if (open) args.push_back(std::move(current));
    return args;
}

// The order of the rules matters: the special cases come first, and what none of them settles goes
// to the read list. The command name and the subcommand are lowered before comparing, so case
// makes no difference.
Risk classify_redis_command(const Command& args) {
    // Must come first, since the lines below read args[0] and subtract one from the size.
    if (args.empty()) return risk::Read{};
    const std::string c = text::lower_case(args[0]);
    const std::string sub = args.size() > 1 ? text::ascii_lower(args[1]) : std::string();
    const bool has_sub = args.size() > 1;
    if (c == "del" || c == "unlink") {
        const std::size_t n = args.size() - 1;
        // Ten keys are still an ordinary write, as neither name is on the read list; eleven give
        // "DEL deletes 11 keys at once".
        if (n > 10)
            return risk::Danger{upper_case(args[0]) + " deletes " + std::to_string(n) + " keys at once"};
        return by_read_list(c);
    }
    // Has to come before the list lookup, where keys is entered as a read.
    if (c == "keys")
        return risk::Danger{
            "KEYS blocks the server while it scans every key; the key list uses SCAN instead"};
    if (c == "debug") return risk::Danger{"DEBUG can crash or stall the server"};
    if (c == "config") {
        if (!has_sub || sub == "get") return risk::Read{};
        return risk::Danger{"CONFIG changes the running server"};
    }
    if (c == "client") {
        if (has_sub && sub == "kill") return risk::Write{};
        return by_read_list(c);
    }
    if (c == "script") {
        if (has_sub && sub == "flush") return risk::Danger{"SCRIPT FLUSH removes every cached script"};
        // Not on the read list, so the other subcommands come out as writes.
        return by_read_list(c);
    }
    if (c == "flushdb" || c == "flushall") return risk::Danger{upper_case(args[0]) + " deletes every key"};
    if (c == "shutdown") return risk::Danger{"SHUTDOWN stops the server"};
    if (c == "multi" || c == "exec" || c == "discard" || c == "watch" || c == "unwatch")
        return risk::Session{};
    return by_read_list(c);
}

// The first line is returned without indentation, because the caller has already written what
// stands before it; indent applies to the lines after it. No newline is added at the end.
std::string format_redis_reply(const Reply& reply, std::size_t indent) {
    switch (reply.kind) {
        case Reply::Kind::nil:
            return "(nil)";
        case Reply::Kind::integer:
            return "(integer) " + std::to_string(reply.integer);
        case Reply::Kind::bulk: {
            // Bytes that are not valid UTF-8 are shown whole in hex, not replaced character by
            // character: ff 00 gives 0xff00.
            if (text::is_valid_utf8(reply.text)) return quoted(reply.text);
            std::string out;
            append_hex(out, reply.text);
            return out;
        }
        case Reply::Kind::simple:
            return reply.text;
        case Reply::Kind::array:
        case Reply::Kind::set: {
            if (reply.items.empty()) return "(empty array)";
            // The width of the largest number, used to align the others to the right: among 12
            // items the first is written " 1) ".
            const std::size_t w = digits(reply.items.size());
            std::string out;
            for (std::size_t i = 0; i < reply.items.size(); ++i) {
                if (i) {
                    out += '\n';
                    out.append(indent, ' ');
                }
                const std::string number = std::to_string(i + 1);
                out.append(w - number.size(), ' ');
                out += number;
                out += ") ";
                // Nested lines start under the nested content: the item number takes w columns,
                // and the bracket and space two more. With 12 items at indent 0, an inner array
                // continues at column 4.
                out += format_redis_reply(reply.items[i], indent + w + 2);
            }
            return out;
        }
        case Reply::Kind::map: {
            std::string out;
            // One round per key, with i counting pairs: the key is item 2 * i and its value the
            // item after it.
            for (std::size_t i = 0; i + 1 < reply.items.size() + 1 && 2 * i < reply.items.size(); ++i) {
                if (i) {
                    out += '\n';
                    out.append(indent, ' ');
                }
                out += std::to_string(i + 1);
                out += ") ";
                out += format_redis_reply(reply.items[2 * i], 0);
                out += " => ";
                // With an odd number of items the last key has no value; this keeps the read
                // inside the list and leaves nothing after the arrow.
                if (2 * i + 1 < reply.items.size())
                    out += format_redis_reply(reply.items[2 * i + 1], indent + 4);
            }
            return out;
        }
        case Reply::Kind::number:
            return "(double) " + double_text(reply.number);
        case Reply::Kind::boolean:
            return reply.boolean ? "(true)" : "(false)";
        case Reply::Kind::verbatim:
            return reply.text;
        case Reply::Kind::error:
            return "(error) " + debug_form(reply);
        case Reply::Kind::attribute:
        case Reply::Kind::big_number:
        case Reply::Kind::push:
            return debug_form(reply);
    }
    // Every case above returns; this gives the function a result for a kind value that none of
    // them names.
    return debug_form(reply);
}

}  // namespace quorv::db::redis
