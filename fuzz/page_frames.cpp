// libFuzzer target: the readers of the page's text frames over arbitrary text. The invoke reader,
// the id finder for a refused frame, the acknowledgement reader and the argument splice must agree:
// a frame read as a call names the same id to the id finder, and the arguments the splice cuts out
// read back as the arguments the call carries. The frames written back stay valid JSON.
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dispatch/call.hpp"
#include "shell/frames.hpp"

using namespace quorv;

namespace {

bool is_json(std::string_view text) {
    boost::system::error_code ec;
    boost::json::parse_options options;
    options.max_depth = shell::kFrameMaxDepth + 8;
    (void)boost::json::parse(text, ec, {}, options);
    return !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto id = shell::frame_call_id(text);
    const std::string args_text = dispatch::invoke_args_text(text);
    if (auto frame = shell::parse_invoke(text)) {
        if (id != frame->id) __builtin_trap();
        if (!frame->args.empty()) {
            boost::system::error_code ec;
            boost::json::parse_options options;
            options.max_depth = shell::kFrameMaxDepth;
            const boost::json::value args = boost::json::parse(args_text, ec, {}, options);
            if (ec || !args.is_object() || args.get_object() != frame->args) __builtin_trap();
        }
        if (!is_json(shell::resolve_frame(frame->id, args_text))) __builtin_trap();
        if (!is_json(shell::reject_frame(frame->id, "{}"))) __builtin_trap();
    }
    if (const auto ack = shell::parse_ack(text)) {
        if (!dispatch::is_valid_event_name(ack->event)) __builtin_trap();
        if (!is_json(shell::event_frame(ack->event, "null"))) __builtin_trap();
    }
    return 0;
}
