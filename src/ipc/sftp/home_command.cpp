/*
 * Asks the remote shell for the login's home folder and accepts the answer only if it is a single
 * absolute path.
 */
#include "ipc/sftp/home_command.hpp"

#include <utility>

#include "sftp/remote_run.hpp"
#include "state/live_connection.hpp"

namespace quorv::ipc::sftp_cmd {

Result<std::string> home_from_output(std::string_view output) {
    // Removes one line feed at most: "/home/a\n" gives "/home/a", while a second line feed stays
    // and is refused below as a control character.
    if (output.ends_with('\n')) output.remove_suffix(1);
    bool plain = output.starts_with('/');
    // The cast to unsigned keeps bytes from 0x80 up, as in UTF-8 names, from comparing as negative
    // and being refused.
    for (const char c : output)
        if (static_cast<unsigned char>(c) < 0x20) plain = false;
    if (!plain) return make_error(Errc::not_found, std::string(kHomeUnreadable));
    return std::string(output);
}

boost::asio::awaitable<Result<std::string>> sftp_home_dir(state::AppState& state, SftpHomeArgs& args) {
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    sftp::FailureWords words{"~", std::string(kHomeUnreadable)};
    QUORV_CO_TRY(std::string output, co_await sftp::run_checked(std::move(handle), "cd && pwd",
                                                                std::move(words), sftp::kBrowseLimits));
    co_return home_from_output(output);
}

}  // namespace quorv::ipc::sftp_cmd
