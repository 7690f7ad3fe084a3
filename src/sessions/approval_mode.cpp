#include "sessions/approval_mode.hpp"

#include <fmt/format.h>
#include <boost/json/value.hpp>

#include <array>
#include <string_view>

#include "logging/log.hpp"
#include "records/json_text.hpp"
#include "sessions/lookup.hpp"

namespace quorv::sessions {

namespace {

// How the JSON reader names a value it did not expect.
std::string describe(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null:
            return "null";
        case boost::json::kind::bool_:
            return fmt::format("boolean `{}`", v.get_bool());
        case boost::json::kind::int64:
            return records::describe_int(v.get_int64());
        case boost::json::kind::uint64:
            return records::describe_uint(v.get_uint64());
        case boost::json::kind::double_:
            return records::describe_double(v.get_double());
        case boost::json::kind::string:
            return records::describe_string(v.get_string());
        case boost::json::kind::array:
            return "sequence";
        case boost::json::kind::object:
            return "map";
    }
    return "value";
}

template <class E, std::size_t N>
Result<std::optional<E>> read_optional_enum(const boost::json::value& value,
                                            const std::array<std::string_view, N>& names,
                                            std::string_view expected) {
    const auto by_name = [&](std::string_view name) -> Result<std::optional<E>> {
        for (std::size_t i = 0; i < N; ++i)
            if (names[i] == name) return std::optional<E>(static_cast<E>(i));
        return make_error(Errc::invalid_argument,
                          fmt::format("unknown variant `{}`, expected {}", name, expected));
    };
    if (value.is_null()) return std::optional<E>{};
    if (value.is_string()) return by_name(value.get_string());
    if (value.is_object()) {
        const auto& object = value.get_object();
        if (object.size() != 1)
            return make_error(Errc::invalid_argument, "invalid value: map, expected map with a single key");
        const auto& member = *object.begin();
        QUORV_TRY(std::optional<E> found, by_name(member.key()));
        if (!member.value().is_null())
            return make_error(Errc::invalid_argument,
                              fmt::format("invalid type: {}, expected unit", describe(member.value())));
        return found;
    }
    return make_error(Errc::invalid_argument,
                      fmt::format("invalid type: {}, expected string or map", describe(value)));
}

}  // namespace

void log_refs_approved(std::uint64_t count, const std::string& session_id) {
    QLOG_INFO(kLogTarget, "Approved {} password manager entries for session {}", count, session_id);
}

Result<std::optional<Mode>> read_optional_mode(const boost::json::value& value) {
    static constexpr std::array<std::string_view, 4> names = {"ask", "auto_safe", "auto", "dangerous"};
    return read_optional_enum<Mode>(value, names, "one of `ask`, `auto_safe`, `auto`, `dangerous`");
}

Result<std::optional<PassphraseMode>> read_optional_passphrase_mode(const boost::json::value& value) {
    static constexpr std::array<std::string_view, 2> names = {"ask", "stored"};
    return read_optional_enum<PassphraseMode>(value, names, "`ask` or `stored`");
}

}  // namespace quorv::sessions
