#include "ssh/forwarding/x11_display.hpp"

#include <algorithm>
#include <limits>

#include "logging/log.hpp"

namespace quorv::ssh::forwarding {

x11::X11Request x11_request_of(const sshconf::X11Settings& settings) {
    x11::X11Request request;
    request.display = settings.display.value_or("");
    request.xauth_location = settings.xauth_path;
    if (!settings.no_timeout)
        request.timeout = std::chrono::seconds(static_cast<std::int64_t>(
            std::min<std::uint64_t>(settings.timeout_seconds, std::numeric_limits<std::int64_t>::max())));
    request.trusted = settings.trusted;
    return request;
}

boost::asio::awaitable<std::shared_ptr<const x11::X11Record>> prepare_x11_display(
    std::shared_ptr<ForwardingState> state, x11::CredentialPlaces places) {
    const ForwardingOptions options = forwarding_options_snapshot(*state);
    if (!options.x11) co_return nullptr;
    if (state->mark_x11_started()) co_return state->x11_record_snapshot();
    auto make = x11::x11_credentials(x11_request_of(*options.x11), std::move(places));
    Result<x11::X11Record> made = co_await std::move(make);
    if (!made) {
        QLOG_WARN(kLogTarget, "X11 forwarding: {}", made.error().message);
        co_return nullptr;
    }
    auto record = std::make_shared<const x11::X11Record>(std::move(*made));
    state->set_x11_record(record);
    co_return record;
}

}  // namespace quorv::ssh::forwarding
