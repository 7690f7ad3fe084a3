// Where the file browser starts on a connection: the login's home folder on the remote host.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/traits.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::sftp_cmd {

inline constexpr std::string_view kHomeUnreadable = "The home folder of this login cannot be found";

struct SftpHomeArgs {
    std::string connectionId;
};
BOOST_DESCRIBE_STRUCT(SftpHomeArgs, (), (connectionId))

// The absolute path of the login's home folder, as the remote shell's `cd` with no argument
// reaches it. Fails with the connection's text, the run's own, or kHomeUnreadable when the shell
// answers no one-line absolute path.
boost::asio::awaitable<Result<std::string>> sftp_home_dir(state::AppState& state, SftpHomeArgs& args);

// The home folder in the output of the script (its one line, the line feed after it removed), or
// kHomeUnreadable.
Result<std::string> home_from_output(std::string_view output);

}  // namespace quorv::ipc::sftp_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::sftp_cmd::SftpHomeArgs> {
    static constexpr std::string_view name = "SftpHomeArgs";
};
}  // namespace quorv::records
