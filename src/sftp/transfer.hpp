// Uploads and downloads of files between this computer and the host of a live connection. Every
// byte travels as Base64 text through a shell command on a session channel of its own:
// `base64 -d` into a verified temporary file going up (see verified_write.hpp), `base64 --` coming
// down into a local temporary file that is renamed onto the target only when the host has sent
// everything and exited 0. A transfer cut short leaves the old target as it was and no temporary
// file. Progress goes out as "transfer-progress-<id>" events; the end events are the caller's.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/event.hpp"
#include "runtime/call_closer.hpp"
#include "sftp/verified_write.hpp"
#include "ssh/base/live.hpp"

namespace quorv::sftp {

inline constexpr std::uint64_t kProgressStepBytes = 65536;
inline constexpr auto kTransferIdleTimeout = std::chrono::seconds(30);
inline constexpr std::string_view kTransferLogTarget = "quorv_lib::sftp::transfer";

// A deliverer of one event with its JSON payload, which a transfer's sink can be made from;
// failures to send are the sink's to ignore.
using TransferEventSink = std::function<void(std::string event, std::string payload_json)>;

struct TransferContext {
    std::shared_ptr<ssh::SharedConnection> connection;
    std::string id;             // the transfer id that names the events
    records::EventSink events;  // the declared events of sftp/events.hpp
    // A target whose name is taken is left alone unless the user chose to replace it; a name taken
    // while the transfer runs is left alone too (see verified_write.hpp and LocalTempFile).
    ExistingTarget existing = ExistingTarget::refuse;
    // Closed when the connection is disconnected: the transfer then ends (none: it runs to its end).
    std::shared_ptr<runtime::CallCloser> ends;
    // Where a download records its temporary file (see LocalTempFile); empty: not recorded.
    std::filesystem::path journal;
};

// "transfer-progress-<id>" with transferred of total.
void emit_progress(const TransferContext& context, std::string_view filename, std::uint64_t transferred,
                   std::uint64_t total);
// The same with percent exactly 100 (the last event of a download).
void emit_final_progress(const TransferContext& context, std::string_view filename, std::uint64_t transferred,
                         std::uint64_t total);
// "transfer-complete-<id>" with null.
void emit_complete(const TransferContext& context);

// Where progress of one remote write goes: bytes of earlier files and the total of the whole run.
struct ProgressPlan {
    std::string filename;
    std::uint64_t base = 0;
    std::uint64_t total = 0;
};

// Streams `local_path` (already open as `file`, `size` bytes) into `remote_path` through the
// verified write, reporting progress after every step of more than 65535 bytes and at its end.
// Errors are transfer errors.
class LocalFile;
boost::asio::awaitable<Status> write_remote_file(TransferContext context, std::string remote_path,
                                                 std::shared_ptr<LocalFile> file, std::uint64_t size,
                                                 ProgressPlan plan);

// A file or a whole folder tree (see tree_upload.hpp); sends the progress events and
// "transfer-complete-<id>" on success. Errors are transfer errors.
boost::asio::awaitable<Status> upload_local_path(TransferContext context, std::string local_path,
                                                 std::string remote_path);

// One remote file into `local_path`; sends the progress events and "transfer-complete-<id>".
boost::asio::awaitable<Status> download_remote_file(TransferContext context, std::string remote_path,
                                                    std::string local_path);

}  // namespace quorv::sftp
