#include "dispatch/read_arguments.hpp"

namespace quorv::dispatch::argument_detail {

namespace {

// Walks the arguments' object once, setting `source` on the arguments' text and each slot's `at`
// (where its value starts) and `seen` (how often its key appears). The error, with the first key's
// name, when the call has no object of arguments or its text is not JSON.
std::optional<Error> locate(FrontendCall& call, std::span<Slot> slots,
                            std::optional<records::TextSource>& source) {
    const std::string_view first_key = slots.front().key;
    const std::string* text = arguments_text(call);
    if (text == nullptr) return bytes_payload_error(call, first_key);
    records::TextSource& s = source.emplace(*text);
    if (s.peek() != records::Kind::object || !s.begin_object())
        return make_error(
            invalid_args_sentence(first_key, call.name, "invalid type: expected a map of arguments"));
    std::string_view key;
    for (bool first = true;; first = false) {
        const int r = s.next_member(first, key);
        if (r < 0) return make_error(invalid_args_sentence(first_key, call.name, s.reason()));
        if (r == 0) return std::nullopt;
        for (Slot& slot : slots) {
            if (slot.key != key) continue;
            ++slot.seen;
            slot.at = s.mark();
            break;
        }
        if (!s.skip_value()) return make_error(invalid_args_sentence(first_key, call.name, s.reason()));
    }
}

// The fault of an argument given twice or more (`seen` > 1), or of a required one not given.
Error repeated_or_missing(const FrontendCall& call, std::string_view key, int seen) {
    const std::string name(key);
    if (seen > 1) return make_error(invalid_args_sentence(key, call.name, "duplicate field `" + name + "`"));
    return make_error(
        invalid_args_sentence(key, call.name, "command " + call.name + " missing required key " + name));
}

// The fault of an argument whose value the reader refused, with the reader's reason.
Error unreadable(const FrontendCall& call, std::string_view key, const records::TextSource& source) {
    return make_error(invalid_args_sentence(key, call.name, source.reason()));
}

}  // namespace

// The arguments are judged in the slots' order and the first fault ends the reading: a key given
// twice, a required key not given, a value the member's reader refused. A secret's text is wiped
// from the call once its member has read it (or failed to).
std::optional<Error> read_slots(FrontendCall& call, std::span<Slot> slots) {
    std::optional<records::TextSource> s;
    if (auto fault = locate(call, slots, s)) return fault;
    for (const Slot& slot : slots) {
        if (slot.seen != 1) {
            if (slot.seen > 1 || !slot.optional) return repeated_or_missing(call, slot.key, slot.seen);
            continue;
        }
        s->reset(slot.at);
        std::optional<Error> fault;
        if (!slot.read(*s, slot.member)) fault = unreadable(call, slot.key, *s);
        if (slot.secret) wipe_argument(call, slot.key);
        if (fault) return fault;
    }
    return std::nullopt;
}

}  // namespace quorv::dispatch::argument_detail
