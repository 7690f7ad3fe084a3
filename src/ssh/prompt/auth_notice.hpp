// Progress lines of a login in progress ("ssh-auth-notice"): a line while an exchange runs, or its
// closing line once it has finished. Sent to every window; a failure to send is dropped.
#pragma once

#include <cstdint>
#include <string_view>

#include "records/event.hpp"

namespace quorv::ssh::prompt {

// A line of an exchange that is still running. Nothing when `events` is empty.
void send_auth_notice(const records::EventSink& events, std::string_view host, std::uint16_t port,
                      std::string_view text);
// The closing line of an exchange that has finished. Nothing when `events` is empty.
void send_auth_done(const records::EventSink& events, std::string_view host, std::uint16_t port,
                    std::string_view text);

}  // namespace quorv::ssh::prompt
