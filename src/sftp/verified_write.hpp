// Writing a remote file so that no half-written file ever carries the final name. The content is
// decoded by the host's `base64 -d` into a new file of a private folder in the target's own folder;
// the host then checks that the decoder exited 0 and that the temporary file has exactly the size
// named in the command line. Only then does the content take the target's place:
//   - a new name, or an existing single-link regular file that the user owns (not a link), gets the
//     temporary file renamed onto it (a new file with the host's default mode for new files, an
//     existing one keeping its mode);
//   - any other existing target (a link, a file of several names, someone else's writable file) is
//     overwritten in place from the verified copy, so it keeps its owner, its other names and its
//     access lists;
//   - anything else fails.
// Unless told to replace, a write never takes the place of anything: a target that exists when
// the write starts, or that appears while it runs, is left as it was and the write fails with kind
// `Errc::exists` (the host puts the copy in place by a hard link or an exclusive create, which
// fail on a taken name).
// On every failure, and when the connection goes midway, the temporary file is removed by the host
// itself and the old target is left as it was. A run that ends without an exit status fails.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "ssh/base/live.hpp"

namespace quorv::sftp {

// Bytes of content per Base64 line (a multiple of 3, so only the last line can end in "=").
inline constexpr std::size_t kUploadChunkBytes = 49152;
// Lines go to the channel in batches of this many bytes of content: one write per batch, so that
// the channel's messages are whole packets (a line alone is two full packets and a third of one
// byte, its line feed).
inline constexpr std::size_t kUploadBatchBytes = 21 * kUploadChunkBytes;

// What a write does when its target's name is taken already.
enum class ExistingTarget {
    refuse,   // writes nothing; kind `Errc::exists`, "<path> already exists; nothing was written."
    replace,  // takes its place as described above
};

// The exit status of the host's write when the target's name is taken.
inline constexpr int kNameTakenStatus = 17;

// Gives the next piece of the content (at most `max` bytes, in order; a piece shorter than `max`
// that is not the end is sent as a line of its own); an empty piece before
// `size` bytes have come is a failure of the source. Its errors end the write unchanged.
using ContentSource = std::function<boost::asio::awaitable<Result<std::string>>(std::size_t max)>;
// Told the count of content bytes sent so far, for every line, once its batch was written.
using SentCallback = std::function<void(std::uint64_t sent)>;

// Writes `size` bytes from `source` to `remote_path`. Errors:
//   - the channel could not be opened or broke: the SSH layer's error (`SshError` kind channel
//     error, "Channel error: ...");
//   - the host refused or failed: kind `Errc::io` (or `Errc::refused` when the host's error text
//     says permission was denied), with the host's trimmed error text, or
//     "Remote base64 -d exited with code N" when it printed none, or
//     "The remote write ended without an exit status." when the channel went without one;
//   - a taken name under `ExistingTarget::refuse`: kind `Errc::exists`;
//   - a write that failed without a word of the host's on an account that allows SFTP only:
//     sftp_only() (errors.hpp), since no shell ran it;
//   - the source's own errors, unchanged.
boost::asio::awaitable<Status> verified_write(std::shared_ptr<ssh::SharedConnection> handle,
                                              std::string remote_path, std::uint64_t size,
                                              ContentSource source, ExistingTarget existing,
                                              SentCallback on_sent = {});

// The same for content already in memory (editor saves, which replace the file being edited; an
// empty text makes an empty file).
boost::asio::awaitable<Status> verified_write_bytes(std::shared_ptr<ssh::SharedConnection> handle,
                                                    std::string remote_path, std::string content);

// The remote shell program of a write (exposed for tests): decodes standard input into a temporary
// file beside `remote_path`, checks it against `size` and puts it in place as described above.
std::string verified_write_command(std::string_view remote_path, std::uint64_t size, ExistingTarget existing);

}  // namespace quorv::sftp
