#include "dispatch/arguments.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <cstring>

#include <fmt/format.h>

namespace quorv::dispatch {

std::string invalid_args_sentence(std::string_view key, std::string_view command, std::string_view reason) {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

Error bytes_payload_error(const FrontendCall& call, std::string_view key) {
    return make_error(
        fmt::format("command `{}` expected a JSON object of arguments for key `{}`, but the call "
                    "carried raw bytes",
                    call.name, key));
}

const std::string* arguments_text(FrontendCall& call) {
    const auto* object = std::get_if<boost::json::object>(&call.body);
    if (object == nullptr) return nullptr;
    if (call.args_json.empty()) call.args_json = SecretText(boost::json::serialize(*object));
    return &call.args_json.text();
}

void wipe_argument(FrontendCall& call, std::string_view key) noexcept {
    auto* object = std::get_if<boost::json::object>(&call.body);
    if (object == nullptr) return;
    auto it = object->find(key);
    if (it == object->end() || !it->value().is_string()) return;
    boost::json::string& text = it->value().get_string();
    if (text.capacity() > 0) std::memset(text.data(), 0, text.capacity());
    text.clear();
}

Result<const boost::json::value*> find_argument(const FrontendCall& call, std::string_view key,
                                                bool required) {
    const auto* object = std::get_if<boost::json::object>(&call.body);
    if (object == nullptr) return bytes_payload_error(call, key);
    auto it = object->find(key);
    if (it == object->end() || (!required && it->value().is_null())) {
        if (!required) return static_cast<const boost::json::value*>(nullptr);
        return make_error(invalid_args_sentence(
            key, call.name, fmt::format("command {} missing required key {}", call.name, key)));
    }
    return &it->value();
}

Result<std::shared_ptr<state::AppState>> app_state(const FrontendCall& call) {
    std::shared_ptr<state::AppState> state = call.shell ? call.shell->app_state() : nullptr;
    if (!state) {
        return make_error(
            fmt::format("state not registered for argument `state` of command `{}`: the application "
                        "state must be registered before commands run",
                        call.name));
    }
    return state;
}

Result<std::shared_ptr<StreamChannel>> channel_arg(const FrontendCall& call, std::string_view key) {
    QUORV_TRY(const boost::json::value* v, find_argument(call, key, true));
    const auto* obj = v->if_object();
    const boost::json::value* id = obj ? obj->if_contains("__channel") : nullptr;
    if (id == nullptr || !id->is_number()) {
        return make_error(invalid_args_sentence(key, call.name, "invalid type: expected a channel"));
    }
    std::uint64_t n = 0;
    if (id->is_uint64()) {
        n = id->as_uint64();
    } else if (id->is_int64() && id->as_int64() >= 0) {
        n = static_cast<std::uint64_t>(id->as_int64());
    } else {
        return make_error(invalid_args_sentence(key, call.name, "invalid value: expected a channel id"));
    }
    auto channel = (call.shell && n <= UINT32_MAX)
                       ? call.shell->stream_channel(call.window, static_cast<std::uint32_t>(n))
                       : nullptr;
    if (!channel) {
        return make_error(invalid_args_sentence(key, call.name, fmt::format("channel {} is not open", n)));
    }
    return channel;
}

}  // namespace quorv::dispatch
