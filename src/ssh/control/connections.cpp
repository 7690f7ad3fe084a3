/*
 * Finds a connection's entry by id and turns each request into an SshCommand on that entry's
 * queue, so a success status means the command was queued, not that it was carried out. Input
 * differs from the other commands: it must first take room from the entry's InputBudget, and the
 * ticket for that room travels inside the command. It goes either in one step through
 * send_to_connection, or through input_route under the map's lock and then queue_input, which can
 * wait because it uses only the route's own copies.
 */
#include "ssh/control/connections.hpp"

#include <utility>

#include "logging/log.hpp"
#include "ssh/base/error.hpp"

namespace quorv::ssh::control {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kClientTarget = "quorv_lib::ssh::client";

Status queue_command(const SshConnectionMap& map, std::string_view id, SshCommand command) {
    auto it = map.find(std::string(id));
    if (it == map.end()) return SshError::connection_not_found(std::string(id)).to_error();
    if (!it->second.commands.send(std::move(command)))
        return SshError::send_error("channel closed").to_error();
    return ok_status();
}

Error not_taking_input() {
    return make_error(Errc::unavailable, std::string(kHostNotTakingInput));
}

}  // namespace

SshConnectionInfo register_connection(SshConnectionMap& map, SshConnectionEntry entry) {
    std::string key = entry.info.id;
    SshConnectionInfo info = entry.info;
    // Keeps an entry already stored under this id alive until the function returns, so its members
    // are destroyed only after the map holds the new entry.
    SshConnectionEntry replaced;
    auto [it, inserted] = map.try_emplace(key);
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(entry);
    return info;
}

Status send_to_connection(const SshConnectionMap& map, std::string_view id, std::string_view bytes) {
    auto it = map.find(std::string(id));
    if (it == map.end()) return SshError::connection_not_found(std::string(id)).to_error();
    // Room is taken before queueing; if the send is then refused, the command is destroyed with
    // its ticket and the room goes back.
    auto room = it->second.input->try_take(bytes.size());
    if (!room) return not_taking_input();
    return queue_command(
        map, id,
        SshCommand{SshCommand::Data{std::string(bytes), std::make_shared<InputTicket>(std::move(*room))}});
}

Result<InputRoute> input_route(const SshConnectionMap& map, std::string_view id) {
    auto it = map.find(std::string(id));
    if (it == map.end()) return SshError::connection_not_found(std::string(id)).to_error();
    return InputRoute{std::string(id), it->second.commands, it->second.input};
}

asio::awaitable<Status> queue_input(InputRoute route, std::string bytes,
                                    std::chrono::steady_clock::duration wait) {
    const std::size_t size = bytes.size();
    // An empty outer result means no room came in time; otherwise the inner Status tells whether
    // the queue accepted the command.
    auto queued = co_await route.budget->take(size, wait, [&](InputTicket room) -> Status {
        SshCommand command{
            SshCommand::Data{std::move(bytes), std::make_shared<InputTicket>(std::move(room))}};
        if (!route.commands.send(std::move(command)))
            return SshError::send_error("channel closed").to_error();
        return ok_status();
    });
    if (!queued) co_return not_taking_input();
    co_return std::move(*queued);
}

Status resize_connection(const SshConnectionMap& map, std::string_view id, std::uint16_t cols,
                         std::uint16_t rows) {
    return queue_command(map, id, SshCommand{SshCommand::Resize{cols, rows}});
}

Status signal_connection_ready(const SshConnectionMap& map, std::string_view id) {
    return queue_command(map, id, SshCommand{SshCommand::Ready{}});
}

Status show_on_connection(const SshConnectionMap& map, std::string_view id, std::string_view text) {
    return queue_command(map, id, SshCommand{SshCommand::Show{std::string(text)}});
}

Status disconnect_connection(SshConnectionMap& map, std::string_view id) {
    auto it = map.find(std::string(id));
    if (it == map.end()) return SshError::connection_not_found(std::string(id)).to_error();
    // Moved out first because the erase destroys the map's element, while its queue and transfers
    // are still needed below. Close lines up behind the commands already queued.
    SshConnectionEntry removed = std::move(it->second);
    map.erase(it);
    (void)removed.commands.send(SshCommand{SshCommand::Close{}});
    if (removed.transfers) removed.transfers->close();
    QLOG_INFO(kClientTarget, "SSH disconnected: {}", id);
    return ok_status();
}

}  // namespace quorv::ssh::control
