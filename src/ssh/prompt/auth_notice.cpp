#include "ssh/prompt/auth_notice.hpp"

#include <string>

#include "ssh/events.hpp"

namespace quorv::ssh::prompt {

void send_auth_notice(const records::EventSink& events, std::string_view host, std::uint16_t port,
                      std::string_view text) {
    if (events)
        (void)events.send(events::kAuthNotice, {std::string(host), port, std::string(text), std::nullopt});
}

void send_auth_done(const records::EventSink& events, std::string_view host, std::uint16_t port,
                    std::string_view text) {
    if (events)
        (void)events.send(events::kAuthNotice, {std::string(host), port, std::nullopt, std::string(text)});
}

}  // namespace quorv::ssh::prompt
