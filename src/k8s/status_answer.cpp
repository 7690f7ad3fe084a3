#include "k8s/status_answer.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cstdint>

namespace quorv::k8s {

namespace json = boost::json;

Error status_error(unsigned http_status, std::string_view body) {
    boost::system::error_code ec;
    json::value parsed = json::parse(body, ec);
    const json::object* object = ec ? nullptr : parsed.if_object();
    std::string message(body);
    std::int64_t code = http_status;
    if (object != nullptr) {
        const json::value* kind = object->if_contains("kind");
        const json::value* text = object->if_contains("message");
        if (kind != nullptr && kind->is_string() && kind->get_string() == "Status" && text != nullptr &&
            text->is_string()) {
            message = std::string(text->get_string());
            if (const json::value* c = object->if_contains("code"); c != nullptr && c->is_int64())
                code = c->get_int64();
        }
    }
    return make_error(ErrorKind{Errc::refused, kApiDomain, static_cast<int>(http_status)},
                      message + " (" + std::to_string(code) + ")");
}

std::optional<std::string> exec_status_failure(std::string_view status_text) {
    boost::system::error_code ec;
    const json::value status = json::parse(status_text, ec);
    const json::object* object = ec ? nullptr : status.if_object();
    const json::value* said = object ? object->if_contains("status") : nullptr;
    if (!said || !said->is_string() || said->get_string() != "Failure") return std::nullopt;
    const json::value* message = object->if_contains("message");
    return message && message->is_string() ? std::string(message->get_string()) : "";
}

}  // namespace quorv::k8s
