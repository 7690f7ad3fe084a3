// The password-manager commands that talk to Passbolt on the user's request: the entries to pick
// from (cached, searched in memory), the connection test of the settings page, and the provider's
// status (client found, its version, settings complete).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "pwmanager/config_records.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::pwmanager_cmd {

struct PwmanagerListArgs {
    std::string provider;
    std::optional<std::string> query;
    std::optional<bool> refresh;
};
BOOST_DESCRIBE_STRUCT(PwmanagerListArgs, (), (provider, query, refresh))

struct PwmanagerTestArgs {
    std::string provider;
};
BOOST_DESCRIBE_STRUCT(PwmanagerTestArgs, (), (provider))

boost::asio::awaitable<Result<std::vector<pwmanager::PassboltEntry>>> pwmanager_list(state::AppState& app,
                                                                                     PwmanagerListArgs args);
boost::asio::awaitable<Result<pwmanager::ConnectionTestResult>> pwmanager_test(state::AppState& app,
                                                                               PwmanagerTestArgs args);
boost::asio::awaitable<Result<std::vector<pwmanager::ProviderStatus>>> pwmanager_status(state::AppState& app);

}  // namespace quorv::ipc::pwmanager_cmd
