/*
 * Reads a forwarding argument in three steps: the text is split at colons into at most four
 * fields, the number of fields and their path marks decide what each one means, and the result is
 * checked before it becomes a Forward. A port that cannot be read does not stop the middle step;
 * it travels on as an empty optional until the checks refuse it. Whether the forward is dynamic or
 * remote matters only in those checks.
 */
#include "ssh/sshconf/forward_spec.hpp"

#include <array>
#include <utility>
#include <vector>

#include "ssh/sshconf/value_parsers.hpp"
#include "text/utf8.hpp"

namespace quorv::ssh::sshconf {

namespace {

constexpr std::size_t kMaxFields = 4;
constexpr std::size_t kMaxHostBytes = 1024;
constexpr std::size_t kSocketPathLimit = 108;  // sun_path: paths must be shorter

struct Field {
    std::string text;
    bool path = false;  // holds an unescaped "/"
};

// The colon-separated fields; none when the text is malformed or has no or too many fields.
std::optional<std::vector<Field>> split_fields(std::string_view s) {
    s = text::trim_white_space_start(s);
    std::vector<Field> fields;
    std::size_t pos = 0;
    while (pos < s.size()) {
        // A fifth field is refused, but a colon that ends the text starts no field: "8080:" is one
        // field, while ":8080" is two, the first of them empty.
        if (fields.size() == kMaxFields) return std::nullopt;
        Field field;
        // Brackets at the start of a field let an address hold colons; a backslash between them is
        // an ordinary character.
        if (s[pos] == '[') {
            const std::size_t close = s.find(']', pos + 1);
            if (pos + 1 >= s.size() || close == std::string_view::npos) return std::nullopt;
            if (close + 1 < s.size() && s[close + 1] != ':') return std::nullopt;
            field.text = std::string(s.substr(pos + 1, close - pos - 1));
            field.path = field.text.find('/') != std::string::npos;
            // Steps over the bracket and the colon: in "[::1]:80" close is 4 and the next field
            // starts at 6. At the end of the text this lands past the size, which ends the loop.
            pos = close + 2;
        } else {
            while (pos < s.size() && s[pos] != ':') {
                if (s[pos] == '\\') {
                    if (pos + 1 >= s.size()) return std::nullopt;
                    // The character after a backslash is taken literally: "\:" puts a colon in the
                    // field, and "\/" a slash that does not mark it as a path. Copying a whole
                    // code point keeps a multi-byte character together.
                    const std::size_t len = text::code_point_at(s, pos + 1).length;
                    field.text.append(s.substr(pos + 1, len));
                    pos += 1 + len;
                    continue;
                }
                if (s[pos] == '/') field.path = true;
                field.text.push_back(s[pos]);
                ++pos;
            }
            ++pos;  // the colon, or past the end
        }
        fields.push_back(std::move(field));
    }
    if (fields.empty()) return std::nullopt;
    return fields;
}

// While parsing, a port that did not read is kept as none and fails the checks.
struct RawTcpListen {
    std::optional<std::string> bind_address;
    std::optional<std::uint16_t> port;
};
struct RawTcpTarget {
    std::string host;
    std::optional<std::uint16_t> port;
};
using RawListen = std::variant<RawTcpListen, SocketPath>;
using RawTarget = std::variant<RawTcpTarget, SocketPath>;

std::pair<RawListen, RawTarget> meaning(const std::vector<Field>& f) {
    // Port 0 sets this marker apart from a host really called "socks": a non-dynamic forward may
    // not have target port 0, and a dynamic one has too few fields to name a TCP target.
    const RawTcpTarget socks{"socks", 0};
    switch (f.size()) {
        case 1:
            if (f[0].path) return {SocketPath{f[0].text}, socks};
            return {RawTcpListen{std::nullopt, parse_forward_port(f[0].text)}, socks};
        case 2:
            if (f[0].path && f[1].path) return {SocketPath{f[0].text}, SocketPath{f[1].text}};
            if (f[1].path)
                return {RawTcpListen{std::nullopt, parse_forward_port(f[0].text)}, SocketPath{f[1].text}};
            // Two plain fields are a bind address and a port, as in "localhost:1080", not a port
            // and a host.
            return {RawTcpListen{f[0].text, parse_forward_port(f[1].text)}, socks};
        case 3:
            // The order of the tests decides: "/run/a:db:5432" listens on a socket,
            // "localhost:8080:/run/b" leads to one, and "8080:db:5432" is TCP at both ends.
            if (f[0].path)
                return {SocketPath{f[0].text}, RawTcpTarget{f[1].text, parse_forward_port(f[2].text)}};
            if (f[2].path)
                return {RawTcpListen{f[0].text, parse_forward_port(f[1].text)}, SocketPath{f[2].text}};
            return {RawTcpListen{std::nullopt, parse_forward_port(f[0].text)},
                    RawTcpTarget{f[1].text, parse_forward_port(f[2].text)}};
        default:
            return {RawTcpListen{f[0].text, parse_forward_port(f[1].text)},
                    RawTcpTarget{f[2].text, parse_forward_port(f[3].text)}};
    }
}

}  // namespace

std::optional<std::uint16_t> parse_forward_port(std::string_view text) {
    return parse_port(text);
}

std::optional<Forward> parse_forward_spec(std::string_view text, bool dynamic, bool remote) {
    const auto fields = split_fields(text);
    if (!fields) return std::nullopt;
    const auto [listen, target] = meaning(*fields);
    const auto* tcp_listen = std::get_if<RawTcpListen>(&listen);
    const auto* tcp_target = std::get_if<RawTcpTarget>(&target);

    if (dynamic) {
        if (fields->size() > 2) return std::nullopt;
    } else {
        // TCP at both ends from fewer than three fields means that no target was written, as in
        // "8080".
        if (fields->size() < 3 && tcp_listen && tcp_target) return std::nullopt;
        // A lone socket path such as "/run/a" gets past the line before but stops here, because
        // its target is the marker with port 0.
        if (tcp_target && (!tcp_target->port || *tcp_target->port == 0)) return std::nullopt;
    }
    if (tcp_listen && (!tcp_listen->port || (!remote && *tcp_listen->port == 0))) return std::nullopt;
    if (tcp_target && tcp_target->host.size() > kMaxHostBytes) return std::nullopt;
    if (tcp_listen && tcp_listen->bind_address && tcp_listen->bind_address->size() > kMaxHostBytes) {
        return std::nullopt;
    }
    // The longest path accepted has 107 bytes, which leaves room for the terminating zero in
    // sun_path.
    if (const auto* p = std::get_if<SocketPath>(&target); p && p->path.size() >= kSocketPathLimit)
        return std::nullopt;
    if (const auto* p = std::get_if<SocketPath>(&listen); p && p->path.size() >= kSocketPathLimit)
        return std::nullopt;

    Forward spec;
    if (tcp_listen) {
        // The port can be dereferenced because the checks above have returned for a missing one.
        spec.listen = TcpListen{tcp_listen->bind_address, *tcp_listen->port};
    } else {
        spec.listen = std::get<SocketPath>(listen);
    }
    if (tcp_target) {
        // Only the one- and two-field forms give this target: a SOCKS forward.
        if (tcp_target->host == "socks" && tcp_target->port == 0) {
            spec.target = DynamicTarget{};
        } else {
            spec.target = TcpTarget{tcp_target->host, tcp_target->port.value_or(0)};
        }
    } else {
        spec.target = std::get<SocketPath>(target);
    }
    return spec;
}

}  // namespace quorv::ssh::sshconf
