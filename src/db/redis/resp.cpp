#include "db/redis/resp.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace quorv::db::redis {

namespace {

// "<mark><n>\r\n" appended to `out`, the digits written in place.
void append_header(std::string& out, char mark, std::size_t n) {
    char text[24];
    text[0] = mark;
    const auto [end, ec] = std::to_chars(text + 1, text + sizeof text - 2, n);
    (void)ec;  // room for any size_t
    char* last = end;
    *last++ = '\r';
    *last++ = '\n';
    out.append(text, static_cast<std::size_t>(last - text));
}

}  // namespace

void append_command(std::string& out, const Command& command) {
    append_header(out, '*', command.size());
    for (const std::string& argument : command) {
        append_header(out, '$', argument.size());
        out += argument;
        out += "\r\n";
    }
}

namespace {

// Nested replies deeper than this are refused rather than followed.
constexpr int kMaxDepth = 64;

struct Cursor {
    std::string_view data;
    std::size_t at = 0;
};

enum class Step { done, incomplete, bad };

Error bad_reply(std::string what) {
    return make_error(Errc::database, "The server sent a reply that is not RESP: " + std::move(what));
}

// The line from `c.at` up to CR LF (not included); nothing while the CR LF has not arrived.
std::optional<std::string_view> line(Cursor& c) {
    const std::size_t end = c.data.find("\r\n", c.at);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view text = c.data.substr(c.at, end - c.at);
    c.at = end + 2;
    return text;
}

bool to_int(std::string_view text, std::int64_t& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    return ec == std::errc{} && ptr == last;
}

double to_double(std::string_view text) {
    if (text == "inf" || text == "+inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
    if (text == "nan" || text == "-nan") return std::numeric_limits<double>::quiet_NaN();
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Step parse(Cursor& c, Reply& out, int depth, std::optional<Error>& error);

Step parse_items(Cursor& c, std::int64_t count, Reply& out, int depth, std::optional<Error>& error) {
    out.items.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 16)));
    for (std::int64_t i = 0; i < count; ++i) {
        // Each item is read in its place: a reply of many keys costs no moves of them.
        Reply& item = out.items.emplace_back();
        const Step step = parse(c, item, depth + 1, error);
        if (step != Step::done) return step;
    }
    return Step::done;
}

// `out` is a fresh reply (nil); each kind sets only its own fields.
Step parse(Cursor& c, Reply& out, int depth, std::optional<Error>& error) {
    if (depth > kMaxDepth) {
        error = bad_reply("nested too deeply");
        return Step::bad;
    }
    if (c.at >= c.data.size()) return Step::incomplete;
    const char type = c.data[c.at++];
    std::optional<std::string_view> head = line(c);
    if (!head) return Step::incomplete;
    std::int64_t n = 0;
    switch (type) {
        case '+':
            out.kind = Reply::Kind::simple;
            out.text.assign(*head);
            return Step::done;
        case '-':
            out.kind = Reply::Kind::error;
            out.text.assign(*head);
            return Step::done;
        case ':':
            if (!to_int(*head, n)) break;
            out.kind = Reply::Kind::integer;
            out.integer = n;
            return Step::done;
        case '_':
            return Step::done;
        case ',':
            out.kind = Reply::Kind::number;
            out.text.assign(*head);
            out.number = to_double(*head);
            return Step::done;
        case '#':
            if (*head != "t" && *head != "f") break;
            out.kind = Reply::Kind::boolean;
            out.boolean = *head == "t";
            return Step::done;
        case '(':
            out.kind = Reply::Kind::big_number;
            out.text.assign(*head);
            return Step::done;
        case '$':
        case '=':
        case '!': {
            if (!to_int(*head, n)) break;
            if (n < 0) return Step::done;
            const auto size = static_cast<std::size_t>(n);
            if (c.data.size() - c.at < size + 2) return Step::incomplete;
            if (c.data.substr(c.at + size, 2) != "\r\n") break;
            std::string_view body = c.data.substr(c.at, size);
            c.at += size + 2;
            if (type == '$') {
                out.kind = Reply::Kind::bulk;
            } else if (type == '!') {
                out.kind = Reply::Kind::error;
            } else {
                out.kind = Reply::Kind::verbatim;
                if (body.size() >= 4 && body[3] == ':') {
                    out.format.assign(body.substr(0, 3));
                    body.remove_prefix(4);
                }
            }
            out.text.assign(body);
            return Step::done;
        }
        case '*':
        case '~':
        case '>': {
            if (!to_int(*head, n)) break;
            if (n < 0) return Step::done;
            out.kind = type == '*' ? Reply::Kind::array : type == '~' ? Reply::Kind::set : Reply::Kind::push;
            return parse_items(c, n, out, depth, error);
        }
        case '%':
        case '|': {
            if (!to_int(*head, n) || n < 0) break;
            out.kind = type == '%' ? Reply::Kind::map : Reply::Kind::attribute;
            const Step step = parse_items(c, n * 2, out, depth, error);
            if (step != Step::done || type == '%') return step;
            // The value the attributes belong to follows them.
            return parse(c, out.items.emplace_back(), depth + 1, error);
        }
        default:
            error = bad_reply("unknown type byte " + std::to_string(static_cast<unsigned char>(type)));
            return Step::bad;
    }
    error = bad_reply(std::string("bad header \"") + type + std::string(*head) + "\"");
    return Step::bad;
}

}  // namespace

Result<std::optional<Reply>> RespParser::next() {
    Cursor c{buffer_, offset_};
    Reply reply;
    std::optional<Error> error;
    const Step step = parse(c, reply, 0, error);
    if (step == Step::bad) return std::move(*error);
    if (step == Step::incomplete) return std::optional<Reply>{};
    offset_ = c.at;
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > (1U << 20) && offset_ * 2 > buffer_.size()) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
    return std::optional<Reply>{std::move(reply)};
}

}  // namespace quorv::db::redis
