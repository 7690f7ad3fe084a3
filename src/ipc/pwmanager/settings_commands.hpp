// The password-manager settings commands: reading the settings as the front end sees them and
// saving them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "pwmanager/config_records.hpp"

namespace quorv::state {
class AppState;
}

namespace quorv::ipc::pwmanager_cmd {

struct SaveConfigArgs {
    pwmanager::PasswordManagersConfigInput config;
};
BOOST_DESCRIBE_STRUCT(SaveConfigArgs, (), (config))

boost::asio::awaitable<Result<pwmanager::PasswordManagersConfigView>> pwmanager_get_config(
    state::AppState& app);
boost::asio::awaitable<Result<pwmanager::PasswordManagersConfigView>> pwmanager_save_config(
    state::AppState& app, SaveConfigArgs args);

}  // namespace quorv::ipc::pwmanager_cmd
