// The remote text files of the plug-ins' `quorv.sftp`: listing, reading and writing by POSIX shell
// commands over exec channels of a live connection. Content travels base64-encoded both ways; a
// read takes at most 5 MiB of UTF-8 text (the size is probed first), a write goes through the file
// browser's verified write (`sftp::write_whole_file`): decoded into a copy beside the file, checked,
// and put in the file's place only once whole, replacing its content as before. Paths are
// single-quoted shell words, never expanded.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "sftp/listing.hpp"
#include "ssh/base/live.hpp"

namespace quorv::plugin {

inline constexpr std::uint64_t kRemoteReadLimit = 5u * 1024u * 1024u;

boost::asio::awaitable<Result<std::vector<sftp::FileEntry>>> list_remote_dir(
    std::shared_ptr<ssh::SharedConnection> connection, std::string path);
boost::asio::awaitable<Result<std::string>> read_remote_file(
    std::shared_ptr<ssh::SharedConnection> connection, std::string path);
boost::asio::awaitable<Status> write_remote_file(std::shared_ptr<ssh::SharedConnection> connection,
                                                 std::string path, std::string content);

}  // namespace quorv::plugin
