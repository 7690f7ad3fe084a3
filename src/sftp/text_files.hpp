// Small remote text files for the editor: read whole (at most 5 MiB, valid UTF-8) and saved back
// through the verified write, so that no half-written file ever carries the file's name.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/live.hpp"

namespace quorv::sftp {

// The largest file `read_file` takes (a file of exactly this size is read).
inline constexpr std::uint64_t kReadLimit = 5u * 1024u * 1024u;

// The size probe: GNU/busybox `stat -c %s`, else the BSD form `stat -f %z`.
std::string size_probe_command(std::string_view path);
std::string read_command(std::string_view path);

// "File too large to edit (5.0 MB, max 5 MB)" for `size` bytes.
std::string too_large_text(std::uint64_t size);

// The file's text. Fails with PathNotFound / PermissionDenied naming the path when the host says
// so, with Parse for a size that cannot be read ("Cannot determine file size: {}"), a file over
// the limit, a failed or undecodable read, or content that is not UTF-8 ("File is not valid UTF-8
// text"), and with Ssh when no channel opens. An unreadable file is a failure, never "".
boost::asio::awaitable<Result<std::string>> read_file(std::shared_ptr<ssh::SharedConnection> handle,
                                                      std::string path);

// Writes `content` (its UTF-8 bytes, unchanged) to `path`: a verified temporary file in the same
// folder takes the file's place only once it is complete. A text over kReadLimit is refused with
// Parse (too_large_text) before anything is sent. Fails with PermissionDenied /
// PathNotFound naming the path, Parse holding the host's words, or Ssh; the old file is then left
// as it was.
boost::asio::awaitable<Status> write_file(std::shared_ptr<ssh::SharedConnection> handle, std::string path,
                                          std::string content);

// The same without the editor's limit (a plug-in's write): `content` replaces the file's content
// once it is whole on the host; a write that fails or is cut leaves the file as it was.
boost::asio::awaitable<Status> write_whole_file(std::shared_ptr<ssh::SharedConnection> handle,
                                                std::string path, std::string content);

}  // namespace quorv::sftp
