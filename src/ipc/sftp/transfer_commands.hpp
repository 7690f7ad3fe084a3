// The transfer and archive commands of the file browser. Uploads and downloads answer at once with
// a transfer id and run as tasks of their own that report through "transfer-progress-<id>",
// "transfer-complete-<id>" and "transfer-error-<id>", then tell the plug-ins. Archive runs answer
// when the archiver ends, streaming its output meanwhile; a cancel finds a run only through the
// run's pid file on the host.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/describe/class.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"
#include "dispatch/call.hpp"
#include "ipc/plugin_hooks.hpp"
#include "records/archive_records.hpp"
#include "records/traits.hpp"
#include "sftp/archive_run.hpp"
#include "sftp/transfer.hpp"
#include "state/app_state.hpp"

namespace quorv::ipc::sftp_cmd {

template <class T>
using TransferTask = boost::asio::awaitable<Result<T>>;

// `remotePathBytes`, when given, is the exact remote path (a listed entry's `pathBytes`, or a
// listed folder's followed by a name) and is acted on instead of `remotePath`.
//
// `onExists` is what the user answered for a target whose name is taken: "ask" (the same as none)
// writes nothing over it and rejects with the JSON object {message, code: "exists", name} (the
// name as the page shows it), so that the page can ask; "replace" writes over it; "keepBoth"
// writes beside it under the first free name of the archives' candidates (name-1.ext ..
// name-20.ext). A name taken while the transfer runs is never written over unless "replace" was
// given: the transfer then ends with "transfer-error-<id>" and the same sentence.
struct UploadArgs {
    std::string connectionId;
    std::string localPath;
    std::string remotePath;
    std::optional<std::vector<std::uint8_t>> remotePathBytes;
    std::optional<std::string> onExists;
};
BOOST_DESCRIBE_STRUCT(UploadArgs, (), (connectionId, localPath, remotePath, remotePathBytes, onExists))

struct DownloadArgs {
    std::string connectionId;
    std::string remotePath;
    std::string localPath;
    std::optional<std::vector<std::uint8_t>> remotePathBytes;
    std::optional<std::string> onExists;
};
BOOST_DESCRIBE_STRUCT(DownloadArgs, (), (connectionId, remotePath, localPath, remotePathBytes, onExists))

struct ArchiveToolsArgs {
    std::string connectionId;
};
BOOST_DESCRIBE_STRUCT(ArchiveToolsArgs, (), (connectionId))

struct ArchiveTools {
    std::vector<std::string> present;
};
BOOST_DESCRIBE_STRUCT(ArchiveTools, (), (present))

// The archive commands take the exact bytes of what the listing gave beside the text, as the
// browser's commands do: `directoryBytes` (the folder), `entriesBytes` (one per entry, in the order
// of `entries`), `archiveNameBytes` (a listed archive's, or a listed entry's name followed by the
// extension), `producedBytes` (what "archive-total-<id>" named). Given bytes are acted on instead
// of the text, which may hold replacement characters.
//
// `onExists`, for the archive (create) or the folder (extract) that the run would make: none or
// "keepBoth" writes under the first free name beside a taken one; "ask" rejects as the transfers
// do when the name is taken; "replace" writes under a free name and, once the run ended well, puts
// that in the taken name's place.
struct ArchiveCreateArgs {
    std::string connectionId;
    std::string directory;
    std::vector<std::string> entries;
    std::string archiveName;
    records::ArchiveFormat format = records::ArchiveFormat::tarGz;
    std::string operationId;
    std::optional<std::vector<std::uint8_t>> directoryBytes;
    std::optional<std::vector<std::vector<std::uint8_t>>> entriesBytes;
    std::optional<std::vector<std::uint8_t>> archiveNameBytes;
    std::optional<std::string> onExists;
};
BOOST_DESCRIBE_STRUCT(ArchiveCreateArgs, (),
                      (connectionId, directory, entries, archiveName, format, operationId, directoryBytes,
                       entriesBytes, archiveNameBytes, onExists))

struct ArchiveExtractArgs {
    std::string connectionId;
    std::string directory;
    std::string archiveName;
    std::string operationId;
    std::optional<std::vector<std::uint8_t>> directoryBytes;
    std::optional<std::vector<std::uint8_t>> archiveNameBytes;
    std::optional<std::string> onExists;
};
BOOST_DESCRIBE_STRUCT(ArchiveExtractArgs, (),
                      (connectionId, directory, archiveName, operationId, directoryBytes, archiveNameBytes,
                       onExists))

struct ArchiveCancelArgs {
    std::string connectionId;
    std::string operationId;
    std::string directory;
    std::string produced;
    bool isDirectory = false;
    std::optional<std::vector<std::uint8_t>> directoryBytes;
    std::optional<std::vector<std::uint8_t>> producedBytes;
};
BOOST_DESCRIBE_STRUCT(ArchiveCancelArgs, (),
                      (connectionId, operationId, directory, produced, isDirectory, directoryBytes,
                       producedBytes))

// Payloads of the transfers' plug-in hooks (keys in sorted order).
struct UploadCompleteHook {
    std::string connectionId;
    std::string remotePath;
};
BOOST_DESCRIBE_STRUCT(UploadCompleteHook, (), (connectionId, remotePath))

struct DownloadCompleteHook {
    std::string connectionId;
    std::string localPath;
    std::string remotePath;
};
BOOST_DESCRIBE_STRUCT(DownloadCompleteHook, (), (connectionId, localPath, remotePath))

TransferTask<std::string> sftp_upload(dispatch::FrontendCall& call, state::AppState& state, UploadArgs& args);
TransferTask<std::string> sftp_download(dispatch::FrontendCall& call, state::AppState& state,
                                        DownloadArgs& args);

TransferTask<ArchiveTools> sftp_archive_tools(state::AppState& state, ArchiveToolsArgs& args);
TransferTask<records::ArchiveResult> sftp_archive_create(dispatch::FrontendCall& call, state::AppState& state,
                                                         ArchiveCreateArgs& args);
TransferTask<records::ArchiveResult> sftp_archive_extract(dispatch::FrontendCall& call,
                                                          state::AppState& state, ArchiveExtractArgs& args);
TransferTask<void> sftp_archive_cancel(state::AppState& state, ArchiveCancelArgs& args);

// The body of a transfer task: runs the upload or download, then either tells the plug-ins through
// `hooks` (on `executor`) or logs the failure and sends "transfer-error-<id>". When the context's
// `ends` is closed (the connection's disconnect) the transfer stops at once: a download's temporary
// file is removed, and the transfer fails with a sentence saying so. `remote_path` is
// the exact path; the page and the plug-ins get it as UTF-8 (bytes that are not replaced). Commands run it
// detached; tests await it.
enum class TransferDirection { upload, download };
boost::asio::awaitable<void> run_transfer(TransferDirection direction, sftp::TransferContext context,
                                          std::string connection_id, std::string remote_path,
                                          std::string local_path, PluginHookDispatcher hooks,
                                          boost::asio::any_io_executor executor);

// The folder of `data_dir` where the downloads record their temporary files.
std::filesystem::path download_journal(const std::filesystem::path& data_dir);
// At start: removes the temporary files that downloads of an earlier run (one that crashed or was
// killed) recorded there and left behind; gives their number.
std::size_t remove_leftover_downloads(const std::filesystem::path& data_dir);

}  // namespace quorv::ipc::sftp_cmd

namespace quorv::records {
template <>
struct record_traits<ipc::sftp_cmd::UploadArgs> {
    static constexpr std::string_view name = "SftpUploadArgs";
};
template <>
struct record_traits<ipc::sftp_cmd::DownloadArgs> {
    static constexpr std::string_view name = "SftpDownloadArgs";
};
template <>
struct record_traits<ipc::sftp_cmd::ArchiveToolsArgs> {
    static constexpr std::string_view name = "SftpArchiveToolsArgs";
};
template <>
struct record_traits<ipc::sftp_cmd::ArchiveTools> {
    static constexpr std::string_view name = "ArchiveTools";
};
template <>
struct record_traits<ipc::sftp_cmd::ArchiveCreateArgs> {
    static constexpr std::string_view name = "SftpArchiveCreateArgs";
};
template <>
struct record_traits<ipc::sftp_cmd::ArchiveExtractArgs> {
    static constexpr std::string_view name = "SftpArchiveExtractArgs";
};
template <>
struct record_traits<ipc::sftp_cmd::ArchiveCancelArgs> {
    static constexpr std::string_view name = "SftpArchiveCancelArgs";
};
}  // namespace quorv::records
