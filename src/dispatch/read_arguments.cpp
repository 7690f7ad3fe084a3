#include "dispatch/read_arguments.hpp"

namespace quorv::dispatch::argument_detail {

std::optional<Error> locate(FrontendCall& call, std::span<const std::string_view> keys,
                            std::span<records::TextSource::Mark> at, std::span<int> seen,
                            std::optional<records::TextSource>& source) {
    const std::string* text = arguments_text(call);
    if (text == nullptr) return bytes_payload_error(call, keys[0]);
    records::TextSource& s = source.emplace(*text);
    if (s.peek() != records::Kind::object || !s.begin_object())
        return make_error(
            invalid_args_sentence(keys[0], call.name, "invalid type: expected a map of arguments"));
    std::string_view key;
    for (bool first = true;; first = false) {
        const int r = s.next_member(first, key);
        if (r < 0) return make_error(invalid_args_sentence(keys[0], call.name, s.reason()));
        if (r == 0) return std::nullopt;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != key) continue;
            ++seen[i];
            at[i] = s.mark();
            break;
        }
        if (!s.skip_value()) return make_error(invalid_args_sentence(keys[0], call.name, s.reason()));
    }
}

Error repeated_or_missing(const FrontendCall& call, std::string_view key, int seen) {
    const std::string name(key);
    if (seen > 1) return make_error(invalid_args_sentence(key, call.name, "duplicate field `" + name + "`"));
    return make_error(
        invalid_args_sentence(key, call.name, "command " + call.name + " missing required key " + name));
}

Error unreadable(const FrontendCall& call, std::string_view key, const records::TextSource& source) {
    return make_error(invalid_args_sentence(key, call.name, source.reason()));
}

}  // namespace quorv::dispatch::argument_detail
