/*
 * Turns the text a page sends into typed requests and builds the text and binary frames sent back.
 * On the way in, JSON is parsed and checked member by member, and a text that doesn't fit yields
 * an error or an empty optional rather than an exception for bad syntax. A refused call can still
 * be answered: a separate scan recovers its id without building a tree, and that id can go into a
 * reject frame. On the way out, frames are assembled by appending to one string, with ready-made
 * JSON spliced in unchecked, so the caller must pass valid JSON. The functions share no state, so
 * they impose no call order.
 */
#include "shell/frames.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <charconv>
#include <optional>
#include <string>

#include "dispatch/call.hpp"

namespace quorv::shell {

namespace {

// The longest value, -9223372036854775808, takes 20 characters, so the 24-byte buffer holds every
// int64 and `ec` needs no check. to_chars writes no terminator, hence the append by range.
void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// Shifting instead of copying memory keeps the byte order independent of the host: 0x01020304 is
// appended as 04 03 02 01.
void append_u32_le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

Error malformed() {
    return make_error("The message is not a valid command call.");
}

// Index just past the JSON string that opens at `at` (a quote), or npos when it is not closed.
std::size_t string_end(std::string_view text, std::size_t at) {
    // A backslash skips the character after it, so an escaped quote does not end the string: for
    // `"a\"b"` the result is 6, past the last quote. A text ending in a backslash steps beyond the
    // end and falls out to npos.
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

std::size_t skip_blanks(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r'))
        ++at;
    return at;
}

}  // namespace

Result<InvokeFrame> parse_invoke(std::string_view text) {
    boost::system::error_code ec;
    boost::json::parse_options options;
    options.max_depth = kFrameMaxDepth;
    boost::json::value value = boost::json::parse(text, ec, {}, options);
    // Tested before the general failure, since excess depth also sets `ec` and would otherwise be
    // reported as a malformed message.
    if (ec == boost::json::error::too_deep) return make_error("The message is nested too deeply.");
    if (ec || !value.is_object()) return malformed();
    auto& obj = value.get_object();
    auto* t = obj.if_contains("t");
    if (t == nullptr || !t->is_string() || t->get_string() != "invoke") return malformed();
    InvokeFrame frame;
    auto* id = obj.if_contains("id");
    if (id == nullptr) return malformed();
    // The type is checked, not just the value: 7 is accepted, while 7.0 and "7" are refused. An id
    // above INT64_MAX parses as uint64 and is refused rather than wrapped to a negative number.
    if (id->is_int64()) {
        frame.id = id->get_int64();
    } else if (id->is_uint64() && id->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX)) {
        frame.id = static_cast<std::int64_t>(id->get_uint64());
    } else {
        return malformed();
    }
    auto* cmd = obj.if_contains("cmd");
    if (cmd == nullptr || !cmd->is_string()) return malformed();
    frame.cmd = std::string(cmd->get_string());
    // A null `args` counts as absent and leaves the empty object; an array or a scalar is refused.
    if (auto* args = obj.if_contains("args"); args != nullptr && !args->is_null()) {
        if (!args->is_object()) return malformed();
        frame.args = std::move(args->get_object());
    }
    return frame;
}

std::optional<std::int64_t> frame_call_id(std::string_view text) {
    // One pass with a depth counter rather than a parser, which would recurse once per level on
    // the thread's stack: nesting of any depth is skipped. Only the keys of the top-level object
    // are read, and the value of an "id" key is parsed on its own.
    constexpr auto npos = std::string_view::npos;
    std::size_t i = skip_blanks(text, 0);
    if (i >= text.size() || text[i] != '{') return std::nullopt;
    std::optional<std::int64_t> id;
    std::size_t depth = 0;
    bool expect_key = false;  // at the top level, right after "{" or ","
    // In `{"args":{"id":3},"id":7}` the inner id sits at depth 2 and is passed over, so the result
    // is 7. If the top level repeats the key, the last one with an int64 value wins.
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t end = string_end(text, i);
            if (end == npos) break;  // a frame cut short keeps the id it named before
            if (depth == 1 && expect_key) {
                expect_key = false;
                boost::system::error_code ec;
                const boost::json::value key = boost::json::parse(text.substr(i, end - i), ec);
                const std::size_t colon = skip_blanks(text, end);
                if (ec || colon >= text.size() || text[colon] != ':') break;
                const std::size_t from = skip_blanks(text, colon + 1);
                if (key.as_string() == "id") {
                    // The slice ends at the first delimiter or at the end of the text. A string,
                    // an object or a fraction there fails to parse or is not an int64, and leaves
                    // `id` as it was.
                    std::size_t to = from;
                    while (to < text.size() && std::string_view(",}] \t\r\n").find(text[to]) == npos) ++to;
                    const boost::json::value value = boost::json::parse(text.substr(from, to - from), ec);
                    if (!ec && value.is_int64()) id = value.get_int64();
                }
                // Resumes just after the colon, so the value goes through this same loop and its
                // strings and brackets are skipped or counted as usual.
                i = colon;
                continue;
            }
            // The loop's increment then lands on the character after the closing quote; brackets
            // and commas inside the string never reach the depth counter.
            i = end - 1;
        } else if (c == '{' || c == '[') {
            ++depth;
            // True only for the outermost brace. Deeper levels clear it, and it stays clear after
            // they close until a comma at depth 1.
            expect_key = depth == 1;
        } else if (c == '}' || c == ']') {
            // The closing bracket of the top level ends the scan; text after it is not looked at.
            if (depth <= 1) break;
            --depth;
        } else if (c == ',' && depth == 1) {
            expect_key = true;
        }
    }
    return id;
}

namespace {

// A JSON integer of 0 or more (not a number with a fraction or an exponent's form of one).
std::optional<std::uint64_t> whole_number(const boost::json::value& value) {
    // The parser stores 5 as int64 and uses uint64 only for values past INT64_MAX, so both types
    // have to be accepted.
    if (value.is_uint64()) return value.get_uint64();
    if (value.is_int64() && value.get_int64() >= 0) return static_cast<std::uint64_t>(value.get_int64());
    return std::nullopt;
}

// A small control frame of the page, `{"t":"<kind>",...}`, as an object; nothing for a text longer
// than `limit` or one that cannot hold `"<kind>"` (written plainly or with escapes). Every call frame
// passes here first, so a call frame is not parsed twice.
std::optional<boost::json::value> small_frame(std::string_view text, std::size_t limit,
                                              std::string_view kind) {
    if (text.size() > limit) return std::nullopt;
    const std::string quoted = "\"" + std::string(kind) + "\"";
    if (text.find(quoted) == std::string_view::npos && text.find('\\') == std::string_view::npos)
        return std::nullopt;
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_cancel(std::string_view text) {
    // A cancel frame is a few dozen bytes.
    constexpr std::size_t kMaxCancelFrame = 256;
    const std::optional<boost::json::value> value = small_frame(text, kMaxCancelFrame, "cancel");
    if (!value) return std::nullopt;
    const auto& obj = value->get_object();
    const auto* t = obj.if_contains("t");
    const auto* id = obj.if_contains("id");
    // Exactly two members are allowed, so a frame with `t`, `id` and anything more is not taken as
    // a cancel.
    if (obj.size() != 2 || t == nullptr || !t->is_string() || t->get_string() != "cancel" || id == nullptr ||
        !id->is_int64())
        return std::nullopt;
    return id->get_int64();
}

std::optional<AckFrame> parse_ack(std::string_view text) {
    // An acknowledgement is a few dozen bytes.
    constexpr std::size_t kMaxAckFrame = 1024;
    const std::optional<boost::json::value> value = small_frame(text, kMaxAckFrame, "ack");
    if (!value) return std::nullopt;
    const auto& obj = value->get_object();
    const auto* t = obj.if_contains("t");
    const auto* event = obj.if_contains("event");
    const auto* channel = obj.if_contains("channel");
    const auto* bytes = obj.if_contains("bytes");
    // The count of three also rules out naming both sources: with `t`, `event` and `channel`
    // present there is no room for `bytes`, and the missing count refuses the frame below.
    if (obj.size() != 3 || t == nullptr || !t->is_string() || t->get_string() != "ack") return std::nullopt;
    AckFrame frame;
    if (event != nullptr) {
        if (!event->is_string() || !dispatch::is_valid_event_name(event->get_string())) return std::nullopt;
        frame.event = std::string(event->get_string());
    } else if (channel != nullptr) {
        auto number = whole_number(*channel);
        // Checked before the narrowing cast; 4294967296 would otherwise become channel 0.
        if (!number || *number > UINT32_MAX) return std::nullopt;
        frame.channel = static_cast<std::uint32_t>(*number);
    } else {
        return std::nullopt;
    }
    auto count = bytes == nullptr ? std::nullopt : whole_number(*bytes);
    if (!count) return std::nullopt;
    frame.bytes = *count;
    return frame;
}

// An empty value is written as null to keep the frame valid JSON: id 7 with no value gives
// `{"t":"resolve","id":7,"value":null}`.
std::string resolve_frame(std::int64_t id, std::string_view value_json) {
    std::string out;
    out.reserve(32 + value_json.size());
    out += R"({"t":"resolve","id":)";
    append_int(out, id);
    out += R"(,"value":)";
    out += value_json.empty() ? std::string_view("null") : value_json;
    out += '}';
    return out;
}

std::string reject_frame(std::int64_t id, std::string_view error_json) {
    std::string out;
    out.reserve(32 + error_json.size());
    out += R"({"t":"reject","id":)";
    append_int(out, id);
    out += R"(,"error":)";
    out += error_json.empty() ? std::string_view("null") : error_json;
    out += '}';
    return out;
}

std::string event_frame(std::string_view event, std::string_view payload_json) {
    std::string out;
    // The fixed text is 35 characters, so a frame with a non-empty payload fits the reserved size.
    out.reserve(36 + event.size() + payload_json.size());
    out += R"({"t":"event","event":")";
    out += event;
    out += R"(","payload":)";
    out += payload_json.empty() ? std::string_view("null") : payload_json;
    out += '}';
    return out;
}

std::string event_text_frame(std::string_view event, std::string_view text) {
    std::string out;
    // Sized for the escaped line ends that terminal text has.
    out.reserve(40 + event.size() + text.size() + text.size() / 16);
    out += R"({"t":"event","event":")";
    out += event;
    out += R"(","payload":)";
    // No quotes are spliced around the payload here, unlike the event name, because the call
    // writes the whole JSON string. One spare byte per 16 of text is reserved for escapes: 1600
    // bytes leave room for 100.
    dispatch::append_json_string(out, text);
    out += '}';
    return out;
}

std::string channel_frame(std::uint32_t channel, std::uint32_t index, std::string_view payload_json) {
    std::string out;
    out.reserve(48 + payload_json.size());
    out += R"({"t":"channel","channel":)";
    // The unsigned number widens to int64 without loss, so 4294967295 is not written as a
    // negative.
    append_int(out, channel);
    out += R"(,"index":)";
    append_int(out, index);
    out += R"(,"payload":)";
    out += payload_json.empty() ? std::string_view("null") : payload_json;
    out += '}';
    return out;
}

// Carries `end` in place of a payload; after three messages `index` is 3.
std::string channel_end_frame(std::uint32_t channel, std::uint32_t index) {
    std::string out;
    out += R"({"t":"channel","channel":)";
    append_int(out, channel);
    out += R"(,"index":)";
    append_int(out, index);
    out += R"(,"end":true})";
    return out;
}

// Channel 1, index 258 and the single byte ff give 01 00 00 00 02 01 00 00 ff. The length is
// passed explicitly, so zero bytes in the data are kept.
std::string binary_channel_frame(std::uint32_t channel, std::uint32_t index,
                                 std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(8 + bytes.size());
    append_u32_le(out, channel);
    append_u32_le(out, index);
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return out;
}

}  // namespace quorv::shell
