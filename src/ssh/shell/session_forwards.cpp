/*
 * Carries out the forwarding commands of a session's escape command line on top of one shared
 * ForwardRegistry. Requests go through registry(), which creates the registry on first use, while
 * cancelling and listing never create one and treat its absence as having no forwards.
 */
#include "ssh/shell/session_forwards.hpp"

#include <variant>

#include "ssh/client/client.hpp"
#include "ssh/forwarding/forward_setup.hpp"
#include "ssh/forwarding/local_forward.hpp"
#include "ssh/forwarding/server_channels.hpp"

namespace quorv::ssh::shell {

namespace asio = boost::asio;
using forwarding::ForwardRegistry;

// Returns the cached registry or builds it. registry_ is set only after the set-up has succeeded,
// so after a failure the next request tries again.
asio::awaitable<Result<std::shared_ptr<ForwardRegistry>>> SessionForwards::registry() {
    if (registry_) co_return registry_;
    auto connection = std::dynamic_pointer_cast<client::Client>(handle_->connection);
    if (!connection) co_return make_error(Errc::unavailable, std::string(shellio::kForwardingUnavailable));
    auto state = forwarding::forwarding_state_of(*connection);
    // An existing forwarding state is reused, and a new one is attached only when the connection
    // has none.
    if (!state) state = forwarding::attach_forwarding(*connection, {});
    auto setup = co_await forwarding::setup_forwardings(handle_, state);
    if (!setup) co_return std::move(setup).error();
    registry_ = setup->registry;
    co_return registry_;
}

asio::awaitable<Result<std::string>> SessionForwards::request_local(shellio::Forward spec) {
    auto r = co_await registry();
    if (!r) co_return std::move(r).error();
    co_return co_await forwarding::start_local_forward(*r, std::move(spec));
}

asio::awaitable<Result<std::string>> SessionForwards::request_dynamic(shellio::Forward spec) {
    // Dynamic forwards take the same path as local ones; the spec itself tells them apart.
    co_return co_await request_local(std::move(spec));
}

asio::awaitable<Result<std::string>> SessionForwards::request_remote(shellio::Forward spec) {
    auto r = co_await registry();
    if (!r) co_return std::move(r).error();
    co_return co_await forwarding::request_remote_forward(*r, std::move(spec));
}

asio::awaitable<bool> SessionForwards::cancel_local(std::uint16_t port) {
    if (!registry_) co_return false;
    auto answer = co_await forwarding::cancel_local_forward(registry_, port);
    // Success is recognised by the start of the answer text, so this check depends on the wording
    // of cancel_local_forward.
    co_return answer.starts_with("Canceled");
}

asio::awaitable<Result<shellio::ForwardCommands::RemoteCancel>> SessionForwards::cancel_remote(
    std::uint16_t port) {
    if (!registry_) co_return RemoteCancel::not_found;
    auto cancelled = co_await forwarding::cancel_remote_forward(registry_, port);
    if (cancelled) co_return RemoteCancel::cancelled;
    // An unknown port is an ordinary answer, not an error; other failures are passed on.
    if (cancelled.error().is(Errc::not_found)) co_return RemoteCancel::not_found;
    co_return std::move(cancelled).error();
}

asio::awaitable<std::vector<std::string>> SessionForwards::forward_lines() {
    std::vector<std::string> lines;
    if (!registry_) co_return lines;
    {
        // The lock lasts only for this block, so it is released before the remote grants are read.
        auto forwards = co_await registry_->active_forwards.lock();
        for (const auto& forward : *forwards)
            lines.push_back("local " + forwarding::describe_forward(forward.spec));
    }
    // A grant with a listen path shows that path. Otherwise host "db" and port 8080 give "remote
    // db:8080 -> " followed by the target.
    for (const auto& grant : registry_->state->grants_snapshot()) {
        std::string listen = grant.listen_path ? *grant.listen_path
                                               : grant.listen_host + ":" + std::to_string(grant.listen_port);
        lines.push_back("remote " + listen + " -> " + forwarding::forward_endpoint_text(grant.target));
    }
    co_return lines;
}

}  // namespace quorv::ssh::shell
