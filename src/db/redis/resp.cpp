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

void append_command(std::string& out, std::string_view name, std::string_view key) {
    out += "*2\r\n";
    append_header(out, '$', name.size());
    out += name;
    out += "\r\n";
    append_header(out, '$', key.size());
    out += key;
    out += "\r\n";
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

Error too_large() {
    return make_error(Errc::database, std::string(kReplyTooLarge));
}

// One element's header at the cursor (and a scalar's body): `out` gets its kind and text; an
// aggregate's element count goes to `count` (pairs counted twice), which stays -1 for a scalar.
Step parse_head(Cursor& c, Reply& out, std::int64_t& count, bool& attribute, std::optional<Error>& error) {
    if (c.at >= c.data.size()) return Step::incomplete;
    const char type = c.data[c.at];
    Cursor after{c.data, c.at + 1};
    std::optional<std::string_view> head = line(after);
    if (!head) {
        // No line end yet: a line longer than any reply may be is refused rather than kept.
        if (c.data.size() - c.at > kMaxReplyBytes) {
            error = too_large();
            return Step::bad;
        }
        return Step::incomplete;
    }
    if (head->size() > kMaxReplyBytes) {
        error = too_large();
        return Step::bad;
    }
    std::int64_t n = 0;
    switch (type) {
        case '+':
            out.kind = Reply::Kind::simple;
            out.text.assign(*head);
            c = after;
            return Step::done;
        case '-':
            out.kind = Reply::Kind::error;
            out.text.assign(*head);
            c = after;
            return Step::done;
        case ':':
            if (!to_int(*head, n)) break;
            out.kind = Reply::Kind::integer;
            out.integer = n;
            c = after;
            return Step::done;
        case '_':
            c = after;
            return Step::done;
        case ',':
            out.kind = Reply::Kind::number;
            out.text.assign(*head);
            out.number = to_double(*head);
            c = after;
            return Step::done;
        case '#':
            if (*head != "t" && *head != "f") break;
            out.kind = Reply::Kind::boolean;
            out.boolean = *head == "t";
            c = after;
            return Step::done;
        case '(':
            out.kind = Reply::Kind::big_number;
            out.text.assign(*head);
            c = after;
            return Step::done;
        case '$':
        case '=':
        case '!': {
            if (!to_int(*head, n)) break;
            if (n < 0) {
                c = after;
                return Step::done;
            }
            // Refused at once: waiting for more than any reply may be would only keep the call.
            if (static_cast<std::uint64_t>(n) > kMaxReplyBytes) {
                error = too_large();
                return Step::bad;
            }
            const auto size = static_cast<std::size_t>(n);
            if (after.data.size() - after.at < size + 2) return Step::incomplete;
            if (after.data.substr(after.at + size, 2) != "\r\n") break;
            std::string_view body = after.data.substr(after.at, size);
            after.at += size + 2;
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
            c = after;
            return Step::done;
        }
        case '*':
        case '~':
        case '>':
        case '%':
        case '|': {
            if (!to_int(*head, n)) break;
            const bool pairs = type == '%' || type == '|';
            if (n < 0) {
                if (pairs) break;
                c = after;
                return Step::done;
            }
            // Every element costs at least its record: more than fit under the cap are refused
            // before any is read.
            constexpr auto kMostElements = static_cast<std::int64_t>(kMaxReplyBytes / sizeof(Reply));
            if (n > (pairs ? kMostElements / 2 : kMostElements)) {
                error = too_large();
                return Step::bad;
            }
            switch (type) {
                case '*':
                    out.kind = Reply::Kind::array;
                    break;
                case '~':
                    out.kind = Reply::Kind::set;
                    break;
                case '>':
                    out.kind = Reply::Kind::push;
                    break;
                case '%':
                    out.kind = Reply::Kind::map;
                    break;
                default:
                    out.kind = Reply::Kind::attribute;
                    break;
            }
            count = pairs ? n * 2 : n;
            attribute = type == '|';
            c = after;
            return Step::done;
        }
        default:
            error = bad_reply("unknown type byte " + std::to_string(static_cast<unsigned char>(type)));
            return Step::bad;
    }
    error = bad_reply(std::string("bad header \"") + type + std::string(*head) + "\"");
    return Step::bad;
}

}  // namespace

void RespParser::compact() {
    if (offset_ == buffer_.size()) {
        buffer_.clear();
        offset_ = 0;
    } else if (offset_ > (1U << 20) && offset_ * 2 > buffer_.size()) {
        buffer_.erase(0, offset_);
        offset_ = 0;
    }
}

Result<std::optional<Reply>> RespParser::next() {
    // The bytes of the elements read so far are not kept while the rest of an aggregate comes.
    compact();
    for (;;) {
        // Close the aggregates that are full (an attribute then waits for its one value).
        while (!open_.empty() && open_.back().left == 0) {
            if (open_.back().attribute) {
                open_.back().attribute = false;
                open_.back().left = 1;
                continue;
            }
            open_.pop_back();
        }
        if (started_ && open_.empty()) break;

        Cursor c{buffer_, offset_};
        Reply item;
        std::int64_t count = -1;
        bool attribute = false;
        std::optional<Error> error;
        const Step step = parse_head(c, item, count, attribute, error);
        if (step == Step::bad) return std::move(*error);
        if (step == Step::incomplete) return std::optional<Reply>{};
        offset_ = c.at;
        cost_ += sizeof(Reply) + item.text.size() + item.format.size();
        if (cost_ > kMaxReplyBytes) return too_large();
        // A reply that is one scalar (a pipeline's TYPE and PTTL answers) goes out as it is.
        if (!started_ && count <= 0 && !attribute) {
            cost_ = 0;
            compact();
            return std::optional<Reply>(std::move(item));
        }
        Reply* placed = nullptr;
        if (!started_) {
            root_ = std::move(item);
            placed = &root_;
            started_ = true;
        } else {
            Open& parent = open_.back();
            // Each element is kept in its place: a reply of many keys costs no moves of them.
            placed = &parent.node->items.emplace_back(std::move(item));
            --parent.left;
        }
        if (count > 0 || attribute) {
            if (static_cast<int>(open_.size()) >= kMaxDepth) return bad_reply("nested too deeply");
            // Room for what has arrived, not for what the header claims.
            placed->items.reserve(static_cast<std::size_t>(
                std::min<std::int64_t>(count, static_cast<std::int64_t>(pending() / 4) + 1)));
            open_.push_back(Open{placed, count, attribute});
        }
    }

    std::optional<Reply> done(std::move(root_));
    root_ = Reply{};
    started_ = false;
    cost_ = 0;
    compact();
    return done;
}

}  // namespace quorv::db::redis
