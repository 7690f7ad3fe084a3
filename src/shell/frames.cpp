#include "shell/frames.hpp"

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

}  // namespace

Result<InvokeFrame> parse_invoke(std::string_view text) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(text, ec);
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
