#include "sftp/listing_pieces.hpp"

#include <utility>

#include "sftp/errors.hpp"
#include "sftp/posix_script.hpp"
#include "sftp/remote_run.hpp"
#include "ssh/client/exec_stream.hpp"

namespace quorv::sftp {

namespace {

// Counts the piece and passes on what the ceiling still allows; false when the sink has gone.
boost::asio::awaitable<bool> pass_on(std::vector<FileEntry>& piece, ListingCount& count,
                                     ListingPieceSink& sink) {
    if (piece.empty()) co_return true;
    count.total += piece.size();
    const std::uint64_t room = kListingSentCeiling - count.sent;
    if (piece.size() > room) piece.resize(static_cast<std::size_t>(room));
    bool open = true;
    if (!piece.empty()) {
        count.sent += piece.size();
        open = co_await sink.send(std::move(piece));
    }
    piece.clear();
    co_return open;
}

}  // namespace

boost::asio::awaitable<Result<ListingCount>> list_dir_pieces(std::shared_ptr<ssh::SharedConnection> handle,
                                                             std::string folder, ListingPieceSink& sink) {
    const auto deadline = std::chrono::steady_clock::now() + kListingPiecesTotal;
    const auto wait = kBrowseLimits.wait;
    auto start = ssh::client::ExecStream::start(std::move(handle), posix_command(list_command(folder)));
    auto started = co_await std::move(start);
    if (!started) co_return ssh_failure(started.error());
    ssh::client::ExecStream& stream = **started;
    if (auto st = co_await stream.finish_input(); !st) co_return ssh_failure(st.error());

    ListingReader reader(folder);
    ListingCount count;
    std::vector<FileEntry> piece;
    piece.reserve(kListingPieceEntries);
    RemoteRun run;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return no_answer(kListingPiecesTotal);
        const bool last_wait = left <= wait;
        // Small reads: one read's entries are about one piece, so the piece stays near its size.
        auto read = stream.read(last_wait ? left : wait, 64 * 1024);
        auto got = co_await std::move(read);
        if (!got) {
            if (last_wait && got.error().is(Errc::timeout)) co_return no_answer(kListingPiecesTotal);
            co_return ssh_failure(got.error());
        }
        if (got->kind == ssh::client::StreamPiece::Kind::End) break;
        if (got->kind == ssh::client::StreamPiece::Kind::ErrorOutput) {
            const std::size_t room = kListingErrorLimit - std::min(kListingErrorLimit, run.err.size());
            run.err.append(got->bytes, 0, std::min(room, got->bytes.size()));
            continue;
        }
        if (auto st = reader.feed(got->bytes, piece); !st) co_return std::move(st).error();
        if (piece.size() >= kListingPieceEntries) {
            auto passing = pass_on(piece, count, sink);
            if (!co_await std::move(passing)) co_return parse_error("The listing's reader went away");
        }
    }
    run.exit_status = stream.exit_status().value_or(-1);
    const bool done = take_done_mark(run.err);
    if (run.exit_status == 0 && !done) co_return parse_error(std::string(kScriptNotRunText));
    if (auto st = check_run(run, FailureWords{folder, {}}); !st) co_return std::move(st).error();
    if (auto st = reader.finish(piece); !st) co_return std::move(st).error();
    auto passing = pass_on(piece, count, sink);
    if (!co_await std::move(passing)) co_return parse_error("The listing's reader went away");
    co_return count;
}

}  // namespace quorv::sftp
