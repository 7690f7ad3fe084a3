/*
 * Lists a folder while the host is still sending and hands the entries to a sink in pieces.
 * list_dir_pieces feeds output to a ListingReader, keeps the start of standard error for the
 * failure's sentence, and calls pass_on when enough entries or weight have gathered. The command's
 * outcome is known only after the stream ends, so a call can fail after pieces have been sent.
 */
#include "sftp/listing_pieces.hpp"

#include <utility>

#include "sftp/errors.hpp"
#include "sftp/posix_script.hpp"
#include "sftp/remote_run.hpp"
#include "ssh/client/exec_stream.hpp"

namespace quorv::sftp {

namespace {

// Once full is set it stays set, so the sink gets an unbroken run from the start of the host's
// order, and no small entry slips in after a skipped one.
struct Passed {
    ListingCount count;
    std::uint64_t weight = 0;  // of the entries passed on
    bool full = false;         // no more entries are passed on
};

// Counts the piece and passes on what the ceilings still allow; false when the sink has gone.
boost::asio::awaitable<bool> pass_on(std::vector<FileEntry>& piece, Passed& passed, ListingPieceSink& sink) {
    // The sink is not called for an empty piece, so an empty folder sends nothing.
    if (piece.empty()) co_return true;
    passed.count.total += piece.size();
    std::size_t keep = 0;
    while (!passed.full && keep < piece.size()) {
        const std::uint64_t weight = listing_entry_weight(piece[keep]);
        // The sent count is raised only after the loop, hence the added keep. With 299,500 sent
        // and a piece of 1000 light entries, 500 go on and the total still grows by 1000.
        if (passed.count.sent + keep >= kListingSentCeiling ||
            passed.weight + weight > kListingSentBytesCeiling) {
            passed.full = true;
            break;
        }
        passed.weight += weight;
        ++keep;
    }
    piece.resize(keep);
    bool open = true;
    if (!piece.empty()) {
        passed.count.sent += piece.size();
        open = co_await sink.send(std::move(piece));
    }
    // The caller goes on filling this vector, and after the move its contents are unspecified
    // until it is cleared.
    piece.clear();
    co_return open;
}

bool count_is_empty(const Passed& passed) {
    return passed.count.total == 0;
}

std::string output_ceiling_text(std::string_view folder) {
    return "The host's listing of " + std::string(folder) + " passed " +
           std::to_string(kListingOutputCeiling / (1024 * 1024)) + " MiB of output; it was stopped.";
}

}  // namespace

std::uint64_t listing_entry_weight(const FileEntry& entry) {
    // For "a.txt" in "/srv/" with ten permission characters this is 5 + 10 + 4 * (5 + 10) + 10 +
    // 130 = 215.
    return entry.name.size() + entry.path.size() + 4 * (entry.nameBytes.size() + entry.pathBytes.size()) +
           entry.permissions.size() + 130;
}

boost::asio::awaitable<Result<ListingCount>> list_dir_pieces(std::shared_ptr<ssh::SharedConnection> handle,
                                                             std::string folder, ListingPieceSink& sink) {
    const auto deadline = std::chrono::steady_clock::now() + kListingPiecesTotal;
    const auto wait = kBrowseLimits.wait;
    auto start = ssh::client::ExecStream::start(handle, posix_command(list_command(folder)));
    auto started = co_await std::move(start);
    if (!started) co_return ssh_failure(started.error());
    ssh::client::ExecStream& stream = **started;
    if (auto st = co_await stream.finish_input(); !st) co_return ssh_failure(st.error());

    ListingReader reader(folder);
    Passed passed;
    std::uint64_t output = 0;
    std::uint64_t piece_weight = 0;
    std::vector<FileEntry> piece;
    piece.reserve(kListingPieceEntries);
    RemoteRun run;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) co_return no_answer(kListingPiecesTotal);
        // On the last wait a timeout means that the whole time is used up, which answers
        // no_answer. An earlier timeout means the host was silent for the usual wait and is
        // reported as an SSH failure.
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
            // With 60 KiB kept and 10 KiB arriving, 4 KiB are added. The inner min keeps the
            // unsigned subtraction from wrapping below zero.
            const std::size_t room = kListingErrorLimit - std::min(kListingErrorLimit, run.err.size());
            run.err.append(got->bytes, 0, std::min(room, got->bytes.size()));
            continue;
        }
        output += got->bytes.size();
        if (output > kListingOutputCeiling) co_return parse_error(output_ceiling_text(folder));
        const std::size_t had = piece.size();
        if (auto st = reader.feed(got->bytes, piece); !st) {
            // An account that refuses every command prints its refusal where the form line goes.
            if (count_is_empty(passed)) {
                auto probe = account_is_sftp_only(handle);
                if (co_await std::move(probe)) co_return sftp_only();
            }
            co_return std::move(st).error();
        }
        // Only the entries added by this feed are weighed, as the earlier ones are in the sum
        // already.
        for (std::size_t i = had; i < piece.size(); ++i) piece_weight += listing_entry_weight(piece[i]);
        if (piece.size() >= kListingPieceEntries || piece_weight >= kListingPieceWeight) {
            piece_weight = 0;
            auto passing = pass_on(piece, passed, sink);
            if (!co_await std::move(passing)) co_return parse_error("The listing's reader went away");
        }
    }
    if (auto st = stream.ending(); !st) co_return ssh_failure(st.error());
    run.exit_status = *stream.exit_status();
    const bool done = take_done_mark(run.err);
    // Exit status 0 is not enough for success: the done mark must have been found in standard
    // error as well.
    if (run.exit_status == 0 && !done) co_return parse_error(std::string(kScriptNotRunText));
    auto checked = check_run_on(std::move(handle), run, FailureWords{folder, {}});
    if (auto st = co_await std::move(checked); !st) co_return std::move(st).error();
    // This comes after the outcome check, so a command that failed answers with its own failure
    // and not with a missing form line.
    if (auto st = reader.finish(piece); !st) co_return std::move(st).error();
    auto passing = pass_on(piece, passed, sink);
    if (!co_await std::move(passing)) co_return parse_error("The listing's reader went away");
    co_return passed.count;
}

}  // namespace quorv::sftp
