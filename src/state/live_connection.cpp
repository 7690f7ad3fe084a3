#include "state/live_connection.hpp"

#include "ssh/base/error.hpp"

namespace quorv::state {

boost::asio::awaitable<Result<std::shared_ptr<ssh::SharedConnection>>> find_connection(AppState& state,
                                                                                       std::string id) {
    auto map = co_await state.ssh_connections->lock();
    auto it = map->find(id);
    if (it == map->end() || !it->second.connection)
        co_return ssh::SshError::connection_not_found(std::move(id)).to_error();
    co_return it->second.connection;
}

}  // namespace quorv::state
