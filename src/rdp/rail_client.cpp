#include "rdp/rail_client.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <array>

#include "records/remote_app_text.hpp"

namespace quorv::rdp::rail {

namespace {

// The system commands and notify messages a client may send.
constexpr std::array<std::uint16_t, 8> kSystemCommands = {0xF000, 0xF010, 0xF020, 0xF030,
                                                          0xF060, 0xF100, 0xF120, 0xF160};
constexpr std::array<std::uint32_t, 13> kNotifyMessages = {
    0x0201, 0x0202, 0x0204, 0x0205, 0x007B, 0x0203, 0x0206, 0x0400, 0x0401, 0x0402, 0x0403, 0x0404, 0x0405};

Error channel_error(std::string_view sentence) {
    return make_error(Errc::unspecified, std::string(sentence));
}

bool is_execute(const Request& request) {
    return std::holds_alternative<Execute>(request);
}

Message message_of(const Input& input) {
    return std::visit([](const auto& pdu) -> Message { return pdu; }, input);
}

}  // namespace

std::string_view execute_result_text(std::uint16_t result) {
    switch (result) {
        case 0x0000:
            return "the program was started";
        case 0x0001:
            return "the server could not find the program's window (hook failed)";
        case 0x0002:
            return "the program's arguments are not valid";
        case 0x0003:
            return "the program was not found";
        case 0x0004:
            return "the server ran out of memory";
        case 0x0005:
            return "the program's file or folder was not found";
        case 0x0006:
            return "the server's session is locked";
        case 0x0007:
            return "the RemoteApp request was not valid";
        case 0x0008:
            return "the server could not start the program";
        case 0x0009:
            return "the server is not accepting RemoteApp programs in this session";
        default:
            return "the server reported an unknown result";
    }
}

Status validate_request(const Request& request) {
    if (const auto* exec = std::get_if<Execute>(&request)) {
        if ((exec->flags & ~kExecFlagsDefined) != 0)
            return make_error(
                Errc::invalid_argument,
                fmt::format("RAIL client request: undefined execute flags 0x{:04X}", exec->flags));
        return records::check_remote_app_launch(exec->executable, exec->working_dir, exec->arguments);
    }
    const auto& input = std::get<Input>(request);
    if (const auto* command = std::get_if<SystemCommand>(&input)) {
        if (std::find(kSystemCommands.begin(), kSystemCommands.end(), command->command) ==
            kSystemCommands.end())
            return make_error(
                Errc::invalid_argument,
                fmt::format("RAIL client request: unknown system command 0x{:04X}", command->command));
    }
    if (const auto* notify = std::get_if<NotifyEvent>(&input)) {
        if (std::find(kNotifyMessages.begin(), kNotifyMessages.end(), notify->message) ==
            kNotifyMessages.end())
            return make_error(
                Errc::invalid_argument,
                fmt::format("RAIL client request: unknown notify message 0x{:04X}", notify->message));
    }
    return {};
}

Client::Client(std::uint32_t build_number, std::uint32_t client_status_flags, std::uint16_t desktop_width,
               std::uint16_t desktop_height)
    : build_number_(build_number),
      client_status_flags_(client_status_flags),
      desktop_width_(desktop_width),
      desktop_height_(desktop_height) {}

std::vector<Message> Client::initialization_messages() const {
    const Rect16 desktop{0, 0, desktop_width_, desktop_height_};
    return {
        Handshake{build_number_},
        ClientInformation{client_status_flags_},
        SystemParameter{kSpiDisplayChange, desktop},
        SystemParameter{kSpiSetWorkArea, desktop},
        SystemParameter{kSpiSetDragFullWindows, false},
        SystemParameter{kSpiSetKeyboardCues, false},
        SystemParameter{kSpiSetKeyboardPref, false},
        SystemParameter{kSpiSetMouseButtonSwap, false},
    };
}

Status Client::record(Event event) {
    if (events_.size() >= kMaxEvents) return channel_error("queued RAIL events");
    events_.push_back(std::move(event));
    return {};
}

Result<std::vector<Message>> Client::process(const ServerPdu& pdu) {
    const bool handshake =
        std::holds_alternative<server::Handshake>(pdu) || std::holds_alternative<server::HandshakeEx>(pdu);
    if (!established_) {
        if (!handshake) return channel_error("received RAIL PDU before server handshake");
        established_ = true;
        const auto queued_executes =
            static_cast<std::uint32_t>(std::count_if(queued_.begin(), queued_.end(), is_execute));
        auto messages = initialization_messages();
        event::Handshake recorded{std::nullopt, static_cast<std::uint32_t>(messages.size()), queued_executes};
        if (const auto* ex = std::get_if<server::HandshakeEx>(&pdu)) recorded.handshake_ex_flags = ex->flags;
        if (auto s = record(recorded); !s) return std::move(s).error();
        return messages;
    }
    if (handshake) return channel_error("received duplicate RAIL server handshake");
    if (const auto* result = std::get_if<server::ExecuteResult>(&pdu)) {
        auto match = std::find_if(pending_.begin(), pending_.end(), [&](const PendingExecute& p) {
            return p.flags == result->flags && p.executable == result->executable;
        });
        if (match == pending_.end()) return channel_error("received unmatched RAIL execute result");
        pending_.erase(match);
        if (auto s = record(*result); !s) return std::move(s).error();
        return std::vector<Message>{};
    }
    if (const auto* id = std::get_if<server::ApplicationId>(&pdu)) {
        if (auto s = record(*id); !s) return std::move(s).error();
        return std::vector<Message>{};
    }
    std::optional<Control> control;
    std::visit(
        [&](const auto& p) {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_constructible_v<Control, T>) control = Control{p};
        },
        pdu);
    if (control) {
        if (auto s = record(*control); !s) return std::move(s).error();
    }
    return std::vector<Message>{};
}

Result<std::vector<Message>> Client::send(const Request& request) {
    if (const auto* exec = std::get_if<Execute>(&request)) {
        if (pending_.size() >= kMaxPendingExecutes) return channel_error("pending RAIL execute requests");
        pending_.push_back(PendingExecute{exec->executable, exec->flags});
        std::vector<Message> one;
        one.emplace_back(std::in_place_type<Execute>, *exec);
        return one;
    }
    std::vector<Message> one;
    one.push_back(message_of(std::get<Input>(request)));
    return one;
}

Result<std::vector<Message>> Client::submit(const Request& request) {
    if (auto valid = validate_request(request); !valid) return std::move(valid).error();
    if (established_ && released_) return send(request);
    if (queued_.size() >= kMaxQueuedRequests) return channel_error("queued RAIL PDUs");
    if (is_execute(request)) {
        const auto queued_executes =
            static_cast<std::size_t>(std::count_if(queued_.begin(), queued_.end(), is_execute));
        if (pending_.size() + queued_executes >= kMaxPendingExecutes)
            return channel_error("RAIL execute requests");
    }
    queued_.push_back(request);
    return std::vector<Message>{};
}

std::vector<Message> Client::set_desktop_size(std::uint16_t width, std::uint16_t height) {
    desktop_width_ = width;
    desktop_height_ = height;
    if (!established_) return {};
    const Rect16 desktop{0, 0, width, height};
    return {SystemParameter{kSpiDisplayChange, desktop}, SystemParameter{kSpiSetWorkArea, desktop}};
}

Result<std::vector<Message>> Client::release_queue() {
    if (released_ || !established_) return std::vector<Message>{};
    released_ = true;
    std::vector<Message> messages;
    std::uint32_t executes = 0;
    while (!queued_.empty()) {
        Request request = std::move(queued_.front());
        queued_.pop_front();
        auto sent = send(request);
        if (!sent) return std::move(sent).error();
        if (is_execute(request)) ++executes;
        for (auto& m : *sent) messages.push_back(std::move(m));
    }
    if (auto s = record(event::QueueReleased{executes}); !s) return std::move(s).error();
    return messages;
}

std::vector<Event> Client::take_events() {
    std::vector<Event> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
    events_.clear();
    return out;
}

}  // namespace quorv::rdp::rail
