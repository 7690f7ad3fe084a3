/*
 * Serves the file browser's requests against a live SSH connection. Each command logs what was
 * asked, finds the connection by its id, settles the path with exact_path and hands the shared
 * handle to an sftp function that does the remote work. An error from the lookup or from the
 * remote step becomes the command's own error. A folder can be listed in two ways: as one answer
 * holding the entries, or in pieces sent through FeedPieces while the command runs. Saving a file
 * has one more step, an event sent after the write has succeeded.
 */
#include "ipc/sftp/browser_commands.hpp"

#include "dispatch/arguments.hpp"
#include "ipc/container/stream_task.hpp"
#include "ipc/sftp/browser_events.hpp"
#include "logging/log.hpp"
#include "records/records.hpp"
#include "sftp/errors.hpp"
#include "sftp/file_ops.hpp"
#include "sftp/text_files.hpp"
#include "state/live_connection.hpp"
#include "text/utf8.hpp"

namespace quorv::ipc::sftp_cmd {

namespace {
constexpr std::string_view kLogTarget = "quorv_lib::ipc::sftp_commands";

// The pieces onto the page's channel, each once the page has handled enough of the earlier ones:
// while it has not, the listing reads no further and the SSH window holds the host.
class FeedPieces final : public sftp::ListingPieceSink {
  public:
    // The feed is borrowed, not owned, so it must outlive this sink. sftp_list_dir_stream declares
    // the feed first, which destroys it last.
    explicit FeedPieces(container_cmd::ChannelFeed& feed) : feed_(feed) {}
    boost::asio::awaitable<bool> send(std::vector<sftp::FileEntry> piece) override {
        // The wait stands before the conversion, so the JSON text of a piece is not built while
        // the feed is still holding pieces back.
        co_await feed_.wait_open();
        co_return feed_.send_text(records::to_json(piece));
    }

  private:
    container_cmd::ChannelFeed& feed_;
};

}  // namespace

// Bytes that are present win even when they are empty: the result is then an empty path, not
// `path`. They are copied without any UTF-8 check, so the bytes 0x2f 0xff give a string of exactly
// those two.
std::string exact_path(const std::string& path, const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return path;
    return std::string(bytes->begin(), bytes->end());
}

// Tests both results by hand where the commands below use QUORV_CO_TRY, so a failed lookup and a
// failed listing each leave a log line of their own before the error is returned.
Task<std::vector<sftp::FileEntry>> sftp_list_dir(state::AppState& state, SftpPathArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_list_dir called: conn={}, path={}", args.connectionId, args.path);
    auto handle = co_await state::find_connection(state, args.connectionId);
    if (!handle) {
        QLOG_INFO(kLogTarget, "sftp_list_dir handle error: {}", handle.message());
        co_return std::move(handle).error();
    }
    auto entries = co_await sftp::list_dir(std::move(*handle), exact_path(args.path, args.pathBytes));
    if (!entries) {
        QLOG_INFO(kLogTarget, "sftp_list_dir browse error: {}", entries.message());
        co_return std::move(entries).error();
    }
    QLOG_INFO(kLogTarget, "sftp_list_dir returning {} entries for {}", entries->size(), args.path);
    co_return std::move(*entries);
}

Task<sftp::ListingCount> sftp_list_dir_stream(dispatch::FrontendCall& call, state::AppState& state,
                                              SftpPathArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_list_dir_stream called: conn={}, path={}", args.connectionId, args.path);
    // Taken before the connection is looked up: a call without a usable channel ends here and no
    // remote work starts.
    QUORV_CO_TRY(std::shared_ptr<dispatch::StreamChannel> on_entries,
                 dispatch::channel_arg(call, "onEntries"));
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    // Declared outside the block because it is read after the feed has gone. The error is a
    // placeholder that the awaited listing overwrites.
    Result<sftp::ListingCount> count = sftp::parse_error("The folder listing did not run");
    {
        // The feed ends the channel when it goes, before the answer is written.
        container_cmd::ChannelFeed feed(std::move(on_entries), state.page_flow, call.page);
        FeedPieces sink(feed);
        auto listing = sftp::list_dir_pieces(std::move(handle), exact_path(args.path, args.pathBytes), sink);
        // The listing works through a reference to `sink`, so it has to finish inside this block,
        // while the sink and its feed still exist.
        count = co_await std::move(listing);
    }
    if (!count) {
        QLOG_INFO(kLogTarget, "sftp_list_dir_stream browse error: {}", count.message());
        co_return std::move(count).error();
    }
    QLOG_INFO(kLogTarget, "sftp_list_dir_stream listed {} entries ({} sent) for {}", count->total,
              count->sent, args.path);
    co_return *count;
}

Task<void> sftp_delete(state::AppState& state, SftpPathArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_delete called: conn={}, path={}", args.connectionId, args.path);
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    co_return co_await sftp::delete_path(std::move(handle), exact_path(args.path, args.pathBytes));
}

Task<void> sftp_rename(state::AppState& state, SftpRenameArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_rename called: conn={}, from={}, to={}", args.connectionId, args.oldPath,
              args.newPath);
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    // Old and new path are settled separately, so exact bytes for one can go with plain text for
    // the other.
    co_return co_await sftp::rename_path(std::move(handle), exact_path(args.oldPath, args.oldPathBytes),
                                         exact_path(args.newPath, args.newPathBytes));
}

Task<void> sftp_mkdir(state::AppState& state, SftpPathArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_mkdir called: conn={}, path={}", args.connectionId, args.path);
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    co_return co_await sftp::make_dir(std::move(handle), exact_path(args.path, args.pathBytes));
}

Task<void> sftp_touch(state::AppState& state, SftpPathArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_touch called: conn={}, path={}", args.connectionId, args.path);
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    co_return co_await sftp::touch_file(std::move(handle), exact_path(args.path, args.pathBytes));
}

Task<std::string> sftp_read_file(state::AppState& state, SftpPathArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_read_file called: conn={}, path={}", args.connectionId, args.path);
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    co_return co_await sftp::read_file(std::move(handle), exact_path(args.path, args.pathBytes));
}

// The content is never logged.
Task<void> sftp_write_file(dispatch::FrontendCall& call, state::AppState& state, SftpWriteFileArgs& args) {
    QLOG_INFO(kLogTarget, "sftp_write_file called: conn={}, path={}", args.connectionId, args.path);
    QUORV_CO_TRY(auto handle, co_await state::find_connection(state, args.connectionId));
    // Kept in a variable because it is used three times: for the write, for the readable path of
    // the event and for its exact bytes.
    std::string exact = exact_path(args.path, args.pathBytes);
    // A failed write returns here, so the event below is not sent for it. The content is moved
    // out, which leaves `args.content` unusable afterwards.
    QUORV_CO_CHECK(co_await sftp::write_file(std::move(handle), exact, std::move(args.content)));
    FileSaved saved{args.connectionId, text::decode_utf8_lossy(exact),
                    std::vector<std::uint8_t>(exact.begin(), exact.end())};
    (void)call.shell->emitter().send(events::kFileSaved, saved);  // a page that has gone misses it
    co_return ok_status();
}

}  // namespace quorv::ipc::sftp_cmd
