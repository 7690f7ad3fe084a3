// The frames of the /ipc WebSocket. The page sends {"t":"invoke","id":7,"cmd":"...","args":{...}};
// the shell answers with resolve/reject frames, pushes event and channel frames, and sends bulk
// channel bytes as binary frames (u32 channel id, u32 index, little endian, then the bytes).
// Reply and payload JSON is spliced into the frame as text, never parsed again.
#pragma once

#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::shell {

// The page has written output of a stream: {"t":"ack","event":"<name>","bytes":N}, N the
// UTF-8 length of the event's text; or it has handled messages of one of its stream channels:
// {"t":"ack","channel":N,"bytes":B}, B counted as the channel's sender counts what it sent (the
// UTF-8 length of a text message). Exactly one of `event` (not empty) and `channel` is set.
struct AckFrame {
    std::string event;
    std::optional<std::uint32_t> channel;
    std::uint64_t bytes = 0;
};

struct InvokeFrame {
    std::int64_t id = 0;
    std::string cmd;
    boost::json::object args;
};

// How deeply a frame may nest. Deep enough that the argument readers' own limit (128) is the one
// a page meets, shallow enough that freeing, copying and writing a frame's tree stay on the stack.
inline constexpr std::size_t kFrameMaxDepth = 1024;

// Reads a text frame from the page. Fails with a sentence for anything that is not an invoke
// frame with an integer id, a string command and an object of arguments (absent means {}).
Result<InvokeFrame> parse_invoke(std::string_view text);

// The integer "id" member at the top level of a frame that parse_invoke refused, so that the
// refusal can be answered; nothing when the text is not a JSON object or carries no such id.
// Builds no tree and skips nesting of any depth without recursing.
std::optional<std::int64_t> frame_call_id(std::string_view text);
// Reads an acknowledgement frame; none for any other text, and for an acknowledgement without
// exactly a valid event name or a channel number (0 to 2^32 - 1) and a byte count (frames of the
// page that carry no id get no answer).
std::optional<AckFrame> parse_ack(std::string_view text);
// Reads a cancel frame {"t":"cancel","id":N}: the page no longer waits for call N. None for any
// other text.
std::optional<std::int64_t> parse_cancel(std::string_view text);

std::string resolve_frame(std::int64_t id, std::string_view value_json);
std::string reject_frame(std::int64_t id, std::string_view error_json);
// `event` must already be a valid event name (letters, digits, -, /, :, _); it is not escaped.
std::string event_frame(std::string_view event, std::string_view payload_json);
// The same frame with `text` (valid UTF-8) as the payload's JSON string, escaped into the frame.
std::string event_text_frame(std::string_view event, std::string_view text);
std::string channel_frame(std::uint32_t channel, std::uint32_t index, std::string_view payload_json);
// The end notice of a stream channel: `index` is the number of messages sent before it.
std::string channel_end_frame(std::uint32_t channel, std::uint32_t index);
std::string binary_channel_frame(std::uint32_t channel, std::uint32_t index,
                                 std::span<const std::uint8_t> bytes);

}  // namespace quorv::shell
