// The file browser's commands: list a folder, delete, rename, new folder, new file, and read and
// save small text files. Each names its SSH connection by `connectionId` and runs its remote
// command on a channel of its own, beside the terminal and the transfers of that connection.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "records/traits.hpp"
#include "sftp/listing.hpp"
#include "sftp/listing_pieces.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::sftp_cmd {

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

// `pathBytes`, when given, is the exact path (a listed entry's `pathBytes`) and is acted on instead
// of `path`, which may hold replacement characters.
struct SftpPathArgs {
    std::string connectionId;
    std::string path;
    std::optional<std::vector<std::uint8_t>> pathBytes;
};
BOOST_DESCRIBE_STRUCT(SftpPathArgs, (), (connectionId, path, pathBytes))

// `newPathBytes`: the exact new path, for a name typed into a folder whose path is not UTF-8.
struct SftpRenameArgs {
    std::string connectionId;
    std::string oldPath;
    std::string newPath;
    std::optional<std::vector<std::uint8_t>> oldPathBytes;
    std::optional<std::vector<std::uint8_t>> newPathBytes;
};
BOOST_DESCRIBE_STRUCT(SftpRenameArgs, (), (connectionId, oldPath, newPath, oldPathBytes, newPathBytes))

// The exact path of a command: its bytes when given, else its text.
std::string exact_path(const std::string& path, const std::optional<std::vector<std::uint8_t>>& bytes);

struct SftpWriteFileArgs {
    std::string connectionId;
    std::string path;
    std::string content;
    std::optional<std::vector<std::uint8_t>> pathBytes;
};
BOOST_DESCRIBE_STRUCT(SftpWriteFileArgs, (), (connectionId, path, content, pathBytes))

Task<std::vector<sftp::FileEntry>> sftp_list_dir(state::AppState& state, SftpPathArgs& args);
// The same listing for a folder of any size: its entries arrive on the channel `onEntries` as
// they are read, each message the JSON text of an array of at most a few thousand entries in the
// host's order, and the answer is the count (entries past the ceiling are counted, not sent).
Task<sftp::ListingCount> sftp_list_dir_stream(dispatch::FrontendCall& call, state::AppState& state,
                                              SftpPathArgs& args);
Task<void> sftp_delete(state::AppState& state, SftpPathArgs& args);
Task<void> sftp_rename(state::AppState& state, SftpRenameArgs& args);
Task<void> sftp_mkdir(state::AppState& state, SftpPathArgs& args);
Task<void> sftp_touch(state::AppState& state, SftpPathArgs& args);
Task<std::string> sftp_read_file(state::AppState& state, SftpPathArgs& args);
// Once the host holds the text, "sftp-file-saved" tells every window (an explorer showing the
// folder lists it again, so the new size shows).
Task<void> sftp_write_file(dispatch::FrontendCall& call, state::AppState& state, SftpWriteFileArgs& args);

}  // namespace quorv::ipc::sftp_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::sftp_cmd::SftpPathArgs> {
    static constexpr std::string_view name = "SftpPathArgs";
};
template <>
struct record_traits<ipc::sftp_cmd::SftpRenameArgs> {
    static constexpr std::string_view name = "SftpRenameArgs";
};
template <>
struct record_traits<ipc::sftp_cmd::SftpWriteFileArgs> {
    static constexpr std::string_view name = "SftpWriteFileArgs";
};
}  // namespace quorv::records
