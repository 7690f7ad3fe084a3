/*
 * Runs uploads, downloads and archive jobs over a live SSH connection. sftp_upload and
 * sftp_download first settle what happens to a taken name; start_transfer then spawns the work and
 * answers with its id, so a later failure reaches the page as an event and not as the call's
 * error. The spawned chain is counted_transfer around run_transfer around run_until_disconnected,
 * which races the copy against the connection's disconnect. The transfers of one connection share
 * its CallCloser, which counts them and can end them. Archive commands check their words first and
 * are awaited inside the call.
 */
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

#include <sys/stat.h>

#include <filesystem>

#include <fmt/format.h>

#include "crypto/random.hpp"
#include "ipc/plugin/slot.hpp"
#include "ipc/sftp/transfer_commands.hpp"
#include "logging/log.hpp"
#include "records/records.hpp"
#include "runtime/deadline.hpp"
#include "runtime/spawn.hpp"
#include "sftp/archive.hpp"
#include "sftp/events.hpp"
#include "sftp/file_ops.hpp"
#include "sftp/local_files.hpp"
#include "sftp/transfer_error.hpp"
#include "sftp/transfer_text.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::sftp_cmd {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kCommandsLogTarget = "quorv_lib::ipc::sftp_commands";

// The folder of the data directory where downloads record their temporary files.
constexpr std::string_view kDownloadJournalFolder = "partial-downloads";

// The connection's handle; the registry is held for the lookup alone.
asio::awaitable<Result<std::shared_ptr<ssh::SharedConnection>>> live_connection(state::AppState& state,
                                                                                std::string id) {
    auto map = co_await state.ssh_connections->lock();
    auto it = map->find(id);
    if (it == map->end()) co_return make_error(Errc::not_found, "Connection not found: " + id);
    // Copying the shared pointer keeps the connection object alive for the caller after the lock
    // is released, even if the entry leaves the map meanwhile.
    co_return it->second.connection;
}

// Both pointers are read in one lookup under one lock, so they belong to the same registry entry.
struct LiveTransfers {
    std::shared_ptr<ssh::SharedConnection> connection;
    std::shared_ptr<runtime::CallCloser> transfers;
};

// The connection's handle and the registry of its transfers, which its disconnect closes.
asio::awaitable<Result<LiveTransfers>> transfer_connection(state::AppState& state, std::string id) {
    auto map = co_await state.ssh_connections->lock();
    auto it = map->find(id);
    if (it == map->end()) co_return make_error(Errc::not_found, "Connection not found: " + id);
    co_return LiveTransfers{it->second.connection, it->second.transfers};
}

// How a transfer ended: the work's own outcome, or the wait for the connection's disconnect
// (which also ends when it is cancelled: `closed` then stays false).
struct TransferEnd {
    // Tells which of the two racing coroutines made this record. `status` has meaning when it is
    // true, `closed` when it is false.
    bool from_work = false;
    bool closed = false;
    Status status = ok_status();
};

asio::awaitable<TransferEnd> transfer_work(TransferDirection direction, sftp::TransferContext context,
                                           std::string remote_path, std::string local_path) {
    // The outcome is named before it goes into the record: GCC 12 destroys a temporary of a
    // co_await expression twice.
    TransferEnd end{true, false, ok_status()};
    // Both calls take the source first and the target second, so the two paths change places
    // between the branches: local then remote going up, remote then local coming down.
    if (direction == TransferDirection::upload) {
        auto work =
            sftp::upload_local_path(std::move(context), std::move(local_path), std::move(remote_path));
        Status status = co_await std::move(work);
        end.status = std::move(status);
    } else {
        auto work =
            sftp::download_remote_file(std::move(context), std::move(remote_path), std::move(local_path));
        Status status = co_await std::move(work);
        end.status = std::move(status);
    }
    co_return end;
}

asio::awaitable<TransferEnd> disconnected(std::shared_ptr<runtime::CallCloser> ends,
                                          std::shared_ptr<asio::steady_timer> closing) {
    // The end of this wait does not say why it ended, so `closed()` is asked afterwards and its
    // answer goes into the record.
    co_await runtime::wait_closed(std::move(closing));
    co_return TransferEnd{false, ends->closed(), ok_status()};
}

// Names the file as its progress does: by the local path going up, by the remote path coming down.
std::string disconnected_text(TransferDirection direction, std::string_view remote_path,
                              std::string_view local_path) {
    if (direction == TransferDirection::upload) {
        return "The connection was closed while " + sftp::display_name(local_path) +
               " was being uploaded; the upload was stopped.";
    }
    const std::string name = sftp::display_name(remote_path);
    return "The connection was closed while " + name +
           " was being downloaded; the download was stopped and nothing was kept.";
}

// The transfer's outcome. When the connection's transfers are closed first (or were closed
// already) the work is cancelled and has finished (a download's temporary file removed) before
// the transfer fails with the disconnect's sentence, unless the work had ended well by then.
asio::awaitable<Status> run_until_disconnected(TransferDirection direction, sftp::TransferContext context,
                                               std::string remote_path, std::string local_path) {
    // Both paths are moved into the work further down, but the disconnect's sentence may still
    // need them, hence the copies.
    const std::string shown = remote_path;
    const std::string local = local_path;
    // Copied out first, since `context` is moved into the work before the watcher is built from
    // this pointer.
    std::shared_ptr<runtime::CallCloser> ends = context.ends;
    // Without a CallCloser there is no disconnect to watch for, so the work runs alone and its
    // status is the answer.
    if (!ends) {
        auto work =
            transfer_work(direction, std::move(context), std::move(remote_path), std::move(local_path));
        TransferEnd end = co_await std::move(work);
        co_return std::move(end.status);
    }
    auto executor = co_await asio::this_coro::executor;
    std::shared_ptr<asio::steady_timer> closing = ends->enter(executor);
    // A null timer means the transfers were closed already. The transfer then fails before any
    // work has been created, so neither side is touched.
    if (!closing) co_return sftp::transfer_io_error(disconnected_text(direction, shown, local));
    std::vector<asio::awaitable<TransferEnd>> ops;
    ops.push_back(
        transfer_work(direction, std::move(context), std::move(remote_path), std::move(local_path)));
    ops.push_back(disconnected(ends, std::move(closing)));
    // The result can hold records of both coroutines, which is why the loop below sorts them by
    // `from_work` instead of by position.
    auto ended = co_await runtime::first_ready(std::move(ops));
    // Stays empty when no record came from the work, which is treated below like a disconnect.
    std::optional<Status> work;
    bool closed = false;
    for (auto& end : ended) {
        if (end.from_work)
            work = std::move(end.status);
        else
            closed = closed || end.closed;
    }
    // The order of these three lines decides the outcome. Work that ended well wins even if the
    // connection closed at the same moment. Work that failed while `closed` is true gets the
    // disconnect's sentence, because its own error may be no more than the cancellation. Work that
    // failed with `closed` false, say on a full disk, keeps its own error.
    if (work && *work) co_return ok_status();
    if (closed || !work) co_return sftp::transfer_io_error(disconnected_text(direction, shown, local));
    co_return std::move(*work);
}

sftp::TransferEventSink event_sink(const std::shared_ptr<dispatch::ShellContext>& shell) {
    // The lambda shares ownership of the shell and holds nothing of the call itself, so a transfer
    // can go on sending events after its command has answered.
    return [shell](std::string event, std::string payload) {
        (void)shell->emitter().emit_json(event, std::move(payload));  // a page that has gone misses it
    };
}

ssh::client::ExecEventSink output_sink(const std::shared_ptr<dispatch::ShellContext>& shell) {
    // The counterpart of event_sink for archive runs, whose sink type takes the event name as a
    // view.
    return [shell](std::string_view event, std::string payload) {
        (void)shell->emitter().emit_json(event, std::move(payload));
    };
}

// The transfer, counted among its connection's running transfers until it has said how it ended
// (and a download's temporary file is gone): the disconnect answers once none is left.
asio::awaitable<void> counted_transfer([[maybe_unused]] runtime::CallCloser::Running running,
                                       asio::awaitable<void> transfer) {
    // Nothing reads `running`. Keeping it in this coroutine's frame is what keeps the transfer
    // counted for as long as the await lasts.
    co_await std::move(transfer);
}

// Looks the connection up again although the caller has done so, because it may have been
// disconnected while the host was being asked about the name. The caller's handle is still the one
// used for the copy; this lookup supplies the CallCloser. The id is answered as soon as the work
// has been spawned.
asio::awaitable<Result<std::string>> start_transfer(dispatch::FrontendCall& call, state::AppState& state,
                                                    std::shared_ptr<ssh::SharedConnection> handle,
                                                    TransferDirection direction, std::string connection_id,
                                                    std::string remote_path, std::string local_path,
                                                    sftp::ExistingTarget existing) {
    // The registry of the connection's transfers, which its disconnect closes.
    auto lookup = transfer_connection(state, connection_id);
    auto live = co_await std::move(lookup);
    if (!live) co_return std::move(live).error();
    std::string id = crypto::random_uuid_v4();
    // Taken before the spawn, so there is no gap in which the transfer exists but is not counted.
    // It must also come before `live->transfers` is moved into the context.
    runtime::CallCloser::Running running = live->transfers->run();
    std::shared_ptr<dispatch::ShellContext> shell = call.shell;
    // The fields are filled by position and have to follow the order of TransferContext. `id` is
    // copied, not moved, because it is also the answer of this function.
    sftp::TransferContext context{std::move(handle),          id,
                                  event_sink(shell),          existing,
                                  std::move(live->transfers), download_journal(state.data_dir())};
    auto executor = shell->task_executor();
    // The work runs on the shell's task executor, detached from the call. Ordinary failures travel
    // as a Status that run_transfer reports; an exception that leaves the chain ends in the empty
    // handler.
    runtime::spawn_detached(
        executor,
        counted_transfer(
            std::move(running),
            run_transfer(direction, std::move(context), std::move(connection_id), std::move(remote_path),
                         std::move(local_path), plugin_cmd::hook_dispatcher(state), executor)),
        [](std::exception_ptr) {});
    co_return id;
}

// What the user answered for a taken name (see UploadArgs).
enum class ExistsAnswer { ask, replace, keep_both };

Result<ExistsAnswer> exists_answer(const std::optional<std::string>& given, ExistsAnswer none) {
    // The default is the caller's choice: uploads and downloads pass `ask`, the archive commands
    // pass `keep_both`. The comparisons that follow are exact, so "keepboth" is refused.
    if (!given) return none;
    if (*given == "ask") return ExistsAnswer::ask;
    if (*given == "replace") return ExistsAnswer::replace;
    if (*given == "keepBoth") return ExistsAnswer::keep_both;
    // Quotes at most the first 64 bytes of the value, which keeps the message short. The lossy
    // decoding also covers a character that this cut has split.
    return make_error(
        Errc::invalid_argument,
        fmt::format("\"{}\" is no answer for a name that is taken: it is ask, replace or keepBoth.",
                    text::decode_utf8_lossy(given->substr(0, 64))));
}

// The last part of a path, as the page shows it.
std::string shown_name(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // Trailing slashes are gone by now: "/srv/data//" shows as "data" and "report.txt" as itself.
    // A lone "/" is left by the loop and shows as an empty name.
    const auto slash = path.rfind('/');
    return text::decode_utf8_lossy(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The rejection for a taken name, which the page answers with its question:
// {message, code: "exists", name, nameBytes}.
Error name_taken(std::string_view path, std::string_view where) {
    const std::string name = shown_name(path);
    const std::string sentence = fmt::format("{} already exists {}; nothing was written.", name, where);
    // The error carries the failure twice: as the plain sentence, and as the JSON text in
    // `reject_json` that the page can take apart.
    Error error = make_error(Errc::exists, sentence);
    boost::json::object reply;
    reply["message"] = sentence;
    reply["code"] = "exists";
    reply["name"] = name;
    // The exact bytes of the name, which need not be UTF-8: the page draws them with escapes.
    std::string_view exact = path;
    while (exact.size() > 1 && exact.back() == '/') exact.remove_suffix(1);
    // The same cut as in shown_name, but on the raw bytes, so `name` and `nameBytes` describe the
    // same part of the path.
    if (const auto slash = exact.rfind('/'); slash != std::string_view::npos) exact.remove_prefix(slash + 1);
    boost::json::array bytes;
    // The loop variable is unsigned so that a byte such as 0xe9 is sent as 233 and not as a
    // negative number.
    for (unsigned char c : exact) bytes.emplace_back(static_cast<int>(c));
    reply["nameBytes"] = std::move(bytes);
    error.reject_json = boost::json::serialize(reply);
    return error;
}

// The folder of a remote path (for `cd`) and its last part.
std::pair<std::string, std::string> split_remote(const std::string& path) {
    const auto slash = path.rfind('/');
    // A bare "a.txt" gives "." and "a.txt". The root needs its own case in the next line: "/a.txt"
    // gives "/" and "a.txt", where cutting at the slash would leave an empty folder.
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

bool local_name_taken(const std::filesystem::path& path) {
    struct stat st {};
    // lstat looks at the name itself and does not follow a symbolic link, so a link whose target
    // is missing still counts as taken.
    return ::lstat(path.c_str(), &st) == 0;
}

// The remote path an upload writes to for the user's answer, or the rejection that asks.
asio::awaitable<Result<std::string>> upload_target(std::shared_ptr<ssh::SharedConnection> handle,
                                                   std::string remote_path, ExistsAnswer answer) {
    // With `replace` it makes no difference whether the name is taken, so the host is not asked.
    if (answer == ExistsAnswer::replace) co_return remote_path;
    // The handle is copied here because choose_free_name may need it again below.
    auto probe = sftp::path_taken(handle, remote_path);
    auto taken = co_await std::move(probe);
    if (!taken) co_return std::move(taken).error();
    if (!*taken) co_return remote_path;
    if (answer == ExistsAnswer::ask) co_return name_taken(remote_path, "on the host");
    auto [folder, name] = split_remote(remote_path);
    auto naming = sftp::choose_free_name(std::move(handle), folder, sftp::file_candidate_names(name));
    auto free = co_await std::move(naming);
    if (!free) co_return std::move(free).error();
    // Swaps the last part and keeps the folder as it was written. For "/srv/a.txt" the name has 5
    // of the 10 characters, so "/srv/" stays and the free name follows. A path without a slash
    // keeps nothing in front, so the "." from split_remote does not appear in the result.
    co_return remote_path.substr(0, remote_path.size() - name.size()) + *free;
}

// The local path a download writes to for the user's answer, or the rejection that asks.
Result<std::string> download_target(const std::string& local_path, ExistsAnswer answer) {
    // `replace` is tested first, so the local disk is not looked at for it. In the other cases a
    // free name is returned unchanged.
    if (answer == ExistsAnswer::replace || !local_name_taken(local_path)) return local_path;
    if (answer == ExistsAnswer::ask) return name_taken(local_path, "on this computer");
    const std::filesystem::path target(local_path);
    const std::string name = target.filename().string();
    const auto candidates = sftp::file_candidate_names(name);
    // Candidates are tried in the order given and the first free one wins, in the same folder as
    // the wanted file. If all of them are taken, the download is refused and not written anywhere
    // else.
    for (const auto& candidate : candidates) {
        const auto path = target.parent_path() / candidate;
        if (!local_name_taken(path)) return path.string();
    }
    return make_error(Errc::exists, text::decode_utf8_lossy(sftp::all_names_taken_text(candidates)));
}

// Whether the archive or folder a run would make exists, when the user is to be asked first.
asio::awaitable<Status> ask_before_archive(std::shared_ptr<ssh::SharedConnection> handle,
                                           std::string directory, std::string name, ExistsAnswer answer) {
    // Asking is the one case handled here. For `replace` and `keep_both` the probe is skipped and
    // the run itself deals with a taken name.
    if (answer != ExistsAnswer::ask) co_return ok_status();
    // Adds a slash only where one is missing: "/srv" and "a.zip" give "/srv/a.zip", while "/"
    // gives "/a.zip" and not "//a.zip".
    const std::string path = (directory.ends_with('/') ? directory : directory + "/") + name;
    auto probe = sftp::path_taken(std::move(handle), path);
    auto taken = co_await std::move(probe);
    if (!taken) co_return std::move(taken).error();
    if (*taken) co_return name_taken(path, "on the host");
    co_return ok_status();
}

std::string exact_remote_path(const std::string& path,
                              const std::optional<std::vector<std::uint8_t>>& bytes) {
    // The same rule as exact_path of the browser commands: bytes that are present win, even when
    // empty.
    if (!bytes) return path;
    return std::string(bytes->begin(), bytes->end());
}

// An archive command's name or folder: its bytes when given, else its text. No name on a host
// holds a NUL byte, and a command line cannot carry one to the shell, so such a value is refused.
Result<std::string> archive_word(std::string_view what, const std::string& text,
                                 const std::optional<std::vector<std::uint8_t>>& bytes) {
    std::string exact = exact_remote_path(text, bytes);
    if (exact.find('\0') != std::string::npos)
        return make_error(Errc::invalid_argument,
                          fmt::format("The {} \"{}\" holds a NUL byte, which no file name can hold.", what,
                                      text::decode_utf8_lossy(exact)));
    return exact;
}

Result<std::vector<std::string>> archive_entries(const ArchiveCreateArgs& args) {
    // The two lists run side by side, entry i of one naming the same file as entry i of the other.
    // With 3 names and 2 byte lists the index below would run past the end, so unequal lengths are
    // refused first.
    if (args.entriesBytes && args.entriesBytes->size() != args.entries.size())
        return make_error(Errc::invalid_argument,
                          fmt::format("The archive was asked for {} entries but given the bytes of {}.",
                                      args.entries.size(), args.entriesBytes->size()));
    std::vector<std::string> out;
    for (std::size_t i = 0; i < args.entries.size(); ++i) {
        std::optional<std::vector<std::uint8_t>> bytes;
        if (args.entriesBytes) bytes = (*args.entriesBytes)[i];
        // The first entry that is refused ends the whole request, so an archive is not made from
        // part of the selection.
        QUORV_TRY(std::string entry, archive_word("entry", args.entries[i], bytes));
        out.push_back(std::move(entry));
    }
    return out;
}

}  // namespace

std::filesystem::path download_journal(const std::filesystem::path& data_dir) {
    return data_dir / kDownloadJournalFolder;
}

std::size_t remove_leftover_downloads(const std::filesystem::path& data_dir) {
    // Goes through download_journal, as start_transfer does, so the clean-up looks in the very
    // folder where downloads keep their records.
    const std::size_t removed = sftp::remove_download_leftovers(download_journal(data_dir));
    if (removed > 0)
        QLOG_INFO(kCommandsLogTarget, "Removed {} temporary files of downloads that an earlier run left",
                  removed);
    return removed;
}

asio::awaitable<void> run_transfer(TransferDirection direction, sftp::TransferContext context,
                                   std::string connection_id, std::string remote_path, std::string local_path,
                                   PluginHookDispatcher hooks, asio::any_io_executor executor) {
    const bool up = direction == TransferDirection::upload;
    // Context and paths are passed as copies: the event sink, the id and both paths are still
    // needed here once the work has ended.
    auto work = run_until_disconnected(direction, context, remote_path, local_path);
    Status outcome = co_await std::move(work);
    if (!outcome) {
        QLOG_ERROR(kCommandsLogTarget, "{} failed for {}: {}", up ? "Upload" : "Download", context.id,
                   outcome.message());
        // The failure is logged before this test, so a context without a sink still leaves a trace
        // of it.
        if (context.events) {
            (void)context.events.send(sftp::events::kTransferError, context.id,
                                      text::decode_utf8_lossy(outcome.message()));
        }
        // Leaves before the hooks, so plugins hear of completed transfers and not of failed ones.
        co_return;
    }
    // The hook's payload is JSON text, so a remote path that is not UTF-8 is shown with
    // replacement characters. It can therefore differ from the path the transfer used.
    const std::string shown = text::decode_utf8_lossy(remote_path);
    PluginHookEvent hook =
        up ? PluginHookEvent{"sftp:upload_complete",
                             records::to_json(UploadCompleteHook{connection_id, shown})}
           : PluginHookEvent{"sftp:download_complete",
                             records::to_json(DownloadCompleteHook{connection_id, local_path, shown})};
    start_plugin_hook_task(executor, std::move(hooks), std::move(hook));
}

TransferTask<std::string> sftp_upload(dispatch::FrontendCall& call, state::AppState& state,
                                      UploadArgs& args) {
    // Read before anything else, so an unknown answer is refused without touching the connection.
    QUORV_CO_TRY(ExistsAnswer answer, exists_answer(args.onExists, ExistsAnswer::ask));
    auto lookup = live_connection(state, args.connectionId);
    auto handle = co_await std::move(lookup);
    if (!handle) co_return std::move(handle).error();
    // Passes a copy of the handle, because the original is moved into start_transfer afterwards.
    auto choose = upload_target(*handle, exact_remote_path(args.remotePath, args.remotePathBytes), answer);
    auto target = co_await std::move(choose);
    if (!target) co_return std::move(target).error();
    // `ask` and `keep_both` both become `refuse`. The chosen name was free when it was checked,
    // but something else may take it before the transfer writes, and permission to overwrite comes
    // from `replace` alone.
    const auto existing =
        answer == ExistsAnswer::replace ? sftp::ExistingTarget::replace : sftp::ExistingTarget::refuse;
    auto start = start_transfer(call, state, std::move(*handle), TransferDirection::upload, args.connectionId,
                                std::move(*target), args.localPath, existing);
    co_return co_await std::move(start);
}

TransferTask<std::string> sftp_download(dispatch::FrontendCall& call, state::AppState& state,
                                        DownloadArgs& args) {
    QUORV_CO_TRY(ExistsAnswer answer, exists_answer(args.onExists, ExistsAnswer::ask));
    auto lookup = live_connection(state, args.connectionId);
    auto handle = co_await std::move(lookup);
    if (!handle) co_return std::move(handle).error();
    // Checks the local side only. Nothing here looks at the remote file, so if it is missing, that
    // shows up as a failed transfer after the id has been answered.
    QUORV_CO_TRY(std::string target, download_target(args.localPath, answer));
    const auto existing =
        answer == ExistsAnswer::replace ? sftp::ExistingTarget::replace : sftp::ExistingTarget::refuse;
    auto start =
        start_transfer(call, state, std::move(*handle), TransferDirection::download, args.connectionId,
                       exact_remote_path(args.remotePath, args.remotePathBytes), std::move(target), existing);
    co_return co_await std::move(start);
}

TransferTask<ArchiveTools> sftp_archive_tools(state::AppState& state, ArchiveToolsArgs& args) {
    auto lookup = live_connection(state, args.connectionId);
    auto handle = co_await std::move(lookup);
    if (!handle) co_return std::move(handle).error();
    auto probe = sftp::probe_archive_tools(std::move(*handle));
    auto present = co_await std::move(probe);
    if (!present) co_return std::move(present).error();
    // Builds the log text, for example "tar", "zip" with the quotes, before the list itself is
    // moved into the answer.
    std::string list;
    for (const auto& t : *present) list += (list.empty() ? "\"" : ", \"") + t + "\"";
    QLOG_INFO(kCommandsLogTarget, "sftp_archive_tools: conn={} found [{}]", args.connectionId, list);
    co_return ArchiveTools{std::move(*present)};
}

TransferTask<records::ArchiveResult> sftp_archive_create(dispatch::FrontendCall& call, state::AppState& state,
                                                         ArchiveCreateArgs& args) {
    // Folder, entries, name and answer are all checked before the connection is looked up, so a
    // malformed request causes no remote work.
    QUORV_CO_TRY(std::string directory, archive_word("folder", args.directory, args.directoryBytes));
    QUORV_CO_TRY(std::vector<std::string> entries, archive_entries(args));
    QUORV_CO_TRY(std::string name, archive_word("archive name", args.archiveName, args.archiveNameBytes));
    QUORV_CO_TRY(ExistsAnswer answer, exists_answer(args.onExists, ExistsAnswer::keep_both));
    auto lookup = live_connection(state, args.connectionId);
    auto handle = co_await std::move(lookup);
    if (!handle) co_return std::move(handle).error();
    // The folder and the name are still whole here; they are moved into the request after this
    // check, so the two steps cannot change places.
    auto asking = ask_before_archive(*handle, directory, name, answer);
    if (auto st = co_await std::move(asking); !st) co_return std::move(st).error();
    // The last field is true for `replace` alone. `ask` and `keep_both` both pass false, the
    // former after the check above has found the name free.
    sftp::ArchiveCreateRequest request{std::move(directory), std::move(entries),
                                       std::move(name),      args.format,
                                       args.operationId,     answer == ExistsAnswer::replace};
    // Unlike a transfer, the run is awaited here: the command answers with its result, and the
    // sink can pass events to the page in the meantime.
    auto run = sftp::create_archive(std::move(*handle), std::move(request), output_sink(call.shell));
    co_return co_await std::move(run);
}

TransferTask<records::ArchiveResult> sftp_archive_extract(dispatch::FrontendCall& call,
                                                          state::AppState& state, ArchiveExtractArgs& args) {
    QUORV_CO_TRY(std::string directory, archive_word("folder", args.directory, args.directoryBytes));
    QUORV_CO_TRY(std::string name, archive_word("archive name", args.archiveName, args.archiveNameBytes));
    QUORV_CO_TRY(ExistsAnswer answer, exists_answer(args.onExists, ExistsAnswer::keep_both));
    auto lookup = live_connection(state, args.connectionId);
    auto handle = co_await std::move(lookup);
    if (!handle) co_return std::move(handle).error();
    // The question concerns what the extraction makes, not the archive, which is expected to
    // exist. The probe is therefore given the name that archive_stem derives from the archive's.
    auto asking = ask_before_archive(*handle, directory, sftp::archive_stem(name), answer);
    if (auto st = co_await std::move(asking); !st) co_return std::move(st).error();
    sftp::ArchiveExtractRequest request{std::move(directory), std::move(name), args.operationId,
                                        answer == ExistsAnswer::replace};
    auto run = sftp::extract_archive(std::move(*handle), std::move(request), output_sink(call.shell));
    co_return co_await std::move(run);
}

TransferTask<void> sftp_archive_cancel(state::AppState& state, ArchiveCancelArgs& args) {
    QUORV_CO_TRY(std::string directory, archive_word("folder", args.directory, args.directoryBytes));
    // `produced` names what the run was making, and `isDirectory` goes along with it in the
    // request below. It is held to the same NUL rule as the folder.
    QUORV_CO_TRY(std::string produced, archive_word("name", args.produced, args.producedBytes));
    auto lookup = live_connection(state, args.connectionId);
    auto handle = co_await std::move(lookup);
    if (!handle) co_return std::move(handle).error();
    QLOG_INFO(kCommandsLogTarget, "sftp_archive_cancel: conn={} op={}", args.connectionId, args.operationId);
    sftp::ArchiveCancelRequest request{args.operationId, std::move(directory), std::move(produced),
                                       args.isDirectory};
    auto cancel = sftp::cancel_archive(std::move(*handle), std::move(request));
    // Waits for the cancel to finish and then answers ok. The failures this command returns come
    // from a refused word or an unknown connection.
    co_await std::move(cancel);
    co_return ok_status();
}

}  // namespace quorv::ipc::sftp_cmd
