#include "dispatch/call.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include "records/json_text.hpp"
#include "records/text_source.hpp"

namespace quorv::dispatch {

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

frames::FrameSend StreamChannel::send_frame(std::vector<std::uint8_t> message) {
    return send_bytes(message) ? frames::FrameSend::sent : frames::FrameSend::gone;
}

std::string invoke_args_text(std::string_view frame_text) {
    records::TextSource s(frame_text);
    if (s.peek() != records::Kind::object || !s.begin_object()) return {};
    std::string found;
    std::string_view key;
    for (bool first = true;; first = false) {
        if (s.next_member(first, key) != 1) break;
        const bool args = key == "args";
        const auto from = s.mark();
        if (!s.skip_value()) return {};
        // A key given twice counts as the JSON reader of the frame counts it: the last one.
        if (args) found.assign(from.p, static_cast<std::size_t>(s.mark().p - from.p));
    }
    return found;
}

void append_json_string(std::string& out, std::string_view text) {
    records::append_escaped(out, text);
}

namespace {

Error invalid_event(std::string_view event) {
    return make_error("Event names may contain only letters, digits and the characters -, /, : and _; `" +
                      std::string(event) + "` is not a valid event name.");
}

}  // namespace

void Emitter::only_declared(DeclaredCheck declared) {
    std::lock_guard lock(declared_mutex_);
    declared_ = std::move(declared);
}

Status Emitter::check(std::string_view event) {
    if (!is_valid_event_name(event)) return invalid_event(event);
    DeclaredCheck declared;
    {
        std::lock_guard lock(declared_mutex_);
        declared = declared_;
    }
    if (declared && !declared(event))
        return make_error("`" + std::string(event) + "` is not a declared event.");
    return ok_status();
}

Status Emitter::checked(std::string_view window, std::string_view event, std::string payload_json) {
    if (auto checked = check(event); !checked) return checked;
    return deliver(window, event, std::move(payload_json));
}

Status Emitter::emit_text(std::string_view event, std::string_view text) {
    if (auto checked = check(event); !checked) return checked;
    return deliver_text({}, event, text);
}

Status Emitter::emit_text_to(std::string_view window, std::string_view event, std::string_view text) {
    if (auto checked = check(event); !checked) return checked;
    return deliver_text(window, event, text);
}

Status Emitter::deliver_text(std::string_view window, std::string_view event, std::string_view text) {
    std::string json;
    json.reserve(text.size() + text.size() / 16 + 16);
    append_json_string(json, text);
    return deliver(window, event, std::move(json));
}

Status Emitter::emit_json(std::string_view event, std::string payload_json) {
    return checked({}, event, std::move(payload_json));
}

Status Emitter::emit_json_to(std::string_view window, std::string_view event, std::string payload_json) {
    return checked(window, event, std::move(payload_json));
}

Status Emitter::relay_json(std::string_view window, std::string_view event, std::string payload_json) {
    if (!is_valid_event_name(event)) return invalid_event(event);
    return deliver(window, event, std::move(payload_json));
}

CallResponder::CallResponder(Sink sink) : sink_(std::move(sink)) {}
CallResponder::CallResponder(CallResponder&& other) noexcept : sink_(std::move(other.sink_)) {
    other.sink_ = nullptr;
}
CallResponder& CallResponder::operator=(CallResponder&& other) noexcept {
    sink_ = std::move(other.sink_);
    other.sink_ = nullptr;
    return *this;
}

void CallResponder::answer(bool resolved, std::string json) {
    if (!sink_) return;  // answered already: a call is answered once
    auto sink = std::move(sink_);
    sink_ = nullptr;
    sink(resolved, std::move(json));
}

void CallResponder::resolve_json(std::string json) {
    answer(true, std::move(json));
}
void CallResponder::reject_json(std::string json) {
    answer(false, std::move(json));
}

void CallResponder::reject(std::string_view sentence) {
    answer(false, boost::json::serialize(boost::json::string(sentence)));
}

void CallResponder::reject(const Error& error) {
    if (error.reject_json) {
        answer(false, *error.reject_json);
    } else {
        reject(error.message);
    }
}

}  // namespace quorv::dispatch
