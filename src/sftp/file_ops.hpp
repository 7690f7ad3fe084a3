// Changes to the remote file tree: delete, rename, new folder, new empty file. Each is one shell
// command line whose exit status decides; a failure rejects with PathNotFound or PermissionDenied
// naming the path, or with Parse holding the command's own words (trimmed standard error).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/live.hpp"

namespace quorv::sftp {

// The command lines (each path passes through `shell_single_quote` once).
std::string delete_command(std::string_view path);
std::string rename_command(std::string_view old_path, std::string_view new_path);
std::string make_dir_command(std::string_view path);
std::string touch_command(std::string_view path);

// Removes the file, link or whole folder at `path` (a link is removed, not what it points to).
// A path that does not exist is PathNotFound.
boost::asio::awaitable<Status> delete_path(std::shared_ptr<ssh::SharedConnection> handle, std::string path);
// Renames; refuses when something exists under the new path already (nothing is overwritten and
// nothing is moved into a folder of that name).
boost::asio::awaitable<Status> rename_path(std::shared_ptr<ssh::SharedConnection> handle,
                                           std::string old_path, std::string new_path);
// Creates the folder and any missing folders above it; refuses when the path exists already.
boost::asio::awaitable<Status> make_dir(std::shared_ptr<ssh::SharedConnection> handle, std::string path);
// Whether anything (a file, a folder, a link, also a dangling one) has the name `path`.
boost::asio::awaitable<Result<bool>> path_taken(std::shared_ptr<ssh::SharedConnection> handle,
                                                std::string path);
// Creates an empty file, or gives an existing one the current time.
boost::asio::awaitable<Status> touch_file(std::shared_ptr<ssh::SharedConnection> handle, std::string path);

}  // namespace quorv::sftp
