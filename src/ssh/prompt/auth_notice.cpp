#include "ssh/prompt/auth_notice.hpp"

#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>

namespace quorv::ssh::prompt {

namespace json = boost::json;

std::string auth_notice_payload(std::string_view host, std::uint16_t port, std::string_view text, bool done) {
    json::object payload;
    payload.reserve(4);
    payload["host"] = host;
    payload["port"] = port;
    if (done) {
        payload["text"] = nullptr;
        payload["done"] = text;
    } else {
        payload["text"] = text;
        payload["done"] = nullptr;
    }
    return json::serialize(payload);
}

namespace {
void send(const prompts::Announcer& events, std::string payload) {
    if (!events) return;
    (void)events({}, "ssh-auth-notice", std::move(payload));
}
}  // namespace

void send_auth_notice(const prompts::Announcer& events, std::string_view host, std::uint16_t port,
                      std::string_view text) {
    send(events, auth_notice_payload(host, port, text, false));
}

void send_auth_done(const prompts::Announcer& events, std::string_view host, std::uint16_t port,
                    std::string_view text) {
    send(events, auth_notice_payload(host, port, text, true));
}

}  // namespace quorv::ssh::prompt
