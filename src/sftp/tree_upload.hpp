// Uploads of a local folder tree under one transfer id: the tree is walked first (links to folders
// are not followed, dangling links are left out), then all its folders are made with as few
// `mkdir -p --` commands as 16384 bytes of command line allow, then its regular files go up one
// after another through the verified write, with progress over the whole tree.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "sftp/transfer.hpp"

namespace quorv::sftp {

inline constexpr std::size_t kMkdirCommandLimit = 16384;

struct LocalTree {
    std::vector<std::string> dirs;  // remote folders in walk order, the remote root first
    std::vector<std::pair<std::filesystem::path, std::string>> files;  // (local, remote) in walk order
    std::uint64_t total_bytes = 0;
};

// A pre-order walk with siblings in byte order of their names; the error is the system's text.
Result<LocalTree> walk_local_dir(const std::filesystem::path& local_root, const std::string& remote_root);

// "mkdir -p -- <quoted>..." commands covering `dirs` in order, each within the limit (a single
// path too long for it gets a command of its own).
std::vector<std::string> mkdir_batches(const std::vector<std::string>& dirs);

boost::asio::awaitable<Status> upload_directory(TransferContext context, std::string local_path,
                                                std::string remote_path);

}  // namespace quorv::sftp
