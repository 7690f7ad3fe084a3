#include "shell/frames.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <charconv>

#include "dispatch/call.hpp"

namespace quorv::shell {

namespace {

void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

void append_u32_le(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

Error malformed() {
    return make_error("The message is not a valid command call.");
}

// Event handler of the streaming parser for frame_call_id: notes the value of a top-level "id"
// key and ignores everything else, at any depth.
struct IdFinder {
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    using error_code = boost::system::error_code;
    using string_view = boost::json::string_view;

    std::size_t depth = 0;
    bool top_object = false;
    bool key_is_id = false;  // the value that follows belongs to a top-level "id" key
    std::string key;
    std::optional<std::int64_t> id;

    void value_seen() { key_is_id = false; }
    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool open(bool object) {
        if (depth == 0) top_object = object;
        ++depth;
        value_seen();
        return true;
    }
    bool on_array_begin(error_code&) { return open(false); }
    bool on_array_end(std::size_t, error_code&) { return --depth, true; }
    bool on_object_begin(error_code&) { return open(true); }
    bool on_object_end(std::size_t, error_code&) { return --depth, true; }
    bool on_string_part(string_view, std::size_t, error_code&) { return true; }
    bool on_string(string_view, std::size_t, error_code&) { return value_seen(), true; }
    bool on_key_part(string_view s, std::size_t, error_code&) {
        if (depth == 1) key.append(s.data(), s.size());
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        if (depth == 1) {
            key.append(s.data(), s.size());
            key_is_id = top_object && key == "id";
            key.clear();
        }
        return true;
    }
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t i, string_view, error_code&) {
        if (key_is_id) id = i;
        return value_seen(), true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code&) {
        if (key_is_id && u <= static_cast<std::uint64_t>(INT64_MAX)) id = static_cast<std::int64_t>(u);
        return value_seen(), true;
    }
    bool on_double(double, string_view, error_code&) { return value_seen(), true; }
    bool on_bool(bool, error_code&) { return value_seen(), true; }
    bool on_null(error_code&) { return value_seen(), true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

Result<InvokeFrame> parse_invoke(std::string_view text) {
    boost::system::error_code ec;
    boost::json::parse_options options;
    options.max_depth = kFrameMaxDepth;
    boost::json::value value = boost::json::parse(text, ec, {}, options);
    if (ec == boost::json::error::too_deep) return make_error("The message is nested too deeply.");
    if (ec || !value.is_object()) return malformed();
    auto& obj = value.get_object();
    auto* t = obj.if_contains("t");
    if (t == nullptr || !t->is_string() || t->get_string() != "invoke") return malformed();
    InvokeFrame frame;
    auto* id = obj.if_contains("id");
    if (id == nullptr) return malformed();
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
    if (auto* args = obj.if_contains("args"); args != nullptr && !args->is_null()) {
        if (!args->is_object()) return malformed();
        frame.args = std::move(args->get_object());
    }
    return frame;
}

std::optional<std::int64_t> frame_call_id(std::string_view text) {
    boost::json::parse_options options;
    options.max_depth = std::size_t(-1);
    boost::json::basic_parser<IdFinder> parser(options);
    boost::system::error_code ec;
    parser.write_some(false, text.data(), text.size(), ec);
    // A frame cut short or malformed after its id still names the call it meant.
    return parser.handler().id;
}

std::optional<AckFrame> parse_ack(std::string_view text) {
    // An acknowledgement is a few dozen bytes; larger frames are not parsed twice.
    constexpr std::size_t kMaxAckFrame = 1024;
    if (text.size() > kMaxAckFrame) return std::nullopt;
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec);
    if (ec || !value.is_object()) return std::nullopt;
    const auto& obj = value.get_object();
    const auto* t = obj.if_contains("t");
    const auto* event = obj.if_contains("event");
    const auto* bytes = obj.if_contains("bytes");
    if (obj.size() != 3 || t == nullptr || !t->is_string() || t->get_string() != "ack") return std::nullopt;
    if (event == nullptr || !event->is_string() || !dispatch::is_valid_event_name(event->get_string()))
        return std::nullopt;
    AckFrame frame;
    frame.event = std::string(event->get_string());
    if (bytes != nullptr && bytes->is_uint64()) {
        frame.bytes = bytes->get_uint64();
    } else if (bytes != nullptr && bytes->is_int64() && bytes->get_int64() >= 0) {
        frame.bytes = static_cast<std::uint64_t>(bytes->get_int64());
    } else {
        return std::nullopt;
    }
    return frame;
}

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
    out.reserve(36 + event.size() + payload_json.size());
    out += R"({"t":"event","event":")";
    out += event;
    out += R"(","payload":)";
    out += payload_json.empty() ? std::string_view("null") : payload_json;
    out += '}';
    return out;
}

std::string channel_frame(std::uint32_t channel, std::uint32_t index, std::string_view payload_json) {
    std::string out;
    out.reserve(48 + payload_json.size());
    out += R"({"t":"channel","channel":)";
    append_int(out, channel);
    out += R"(,"index":)";
    append_int(out, index);
    out += R"(,"payload":)";
    out += payload_json.empty() ? std::string_view("null") : payload_json;
    out += '}';
    return out;
}

std::string channel_end_frame(std::uint32_t channel, std::uint32_t index) {
    std::string out;
    out += R"({"t":"channel","channel":)";
    append_int(out, channel);
    out += R"(,"index":)";
    append_int(out, index);
    out += R"(,"end":true})";
    return out;
}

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
