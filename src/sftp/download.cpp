// Downloads of one remote file: the size probe, then `base64 --` streamed into a local temporary
// file that takes the target's name only after the host has sent everything and exited 0. At most
// the size the probe announced is taken: a host that sends more (a file that grew, or a host that
// never stops) ends the download, and so does more Base64 text than that size can take.
#include <algorithm>
#include <span>

#include "crypto/encoding.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "runtime/pending.hpp"
#include "sftp/download_decoder.hpp"
#include "sftp/errors.hpp"
#include "sftp/local_files.hpp"
#include "sftp/posix_script.hpp"
#include "sftp/remote_run.hpp"
#include "sftp/transfer.hpp"
#include "sftp/transfer_error.hpp"
#include "sftp/transfer_text.hpp"
#include "ssh/base/shell_quote.hpp"
#include "ssh/client/exec.hpp"
#include "ssh/client/exec_stream.hpp"

namespace quorv::sftp {

namespace asio = boost::asio;
using ssh::shell_single_quote;
using ssh::client::ExecStream;
using ssh::client::StreamPiece;

namespace {

// Decoded bytes are written to the local file in blocks of about this size.
constexpr std::size_t kLocalWriteBlock = 1024 * 1024;
// Room for a full block and the piece that fills it, so that decoding never moves the block.
constexpr std::size_t kLocalBlockRoom = kLocalWriteBlock + 256 * 1024;
// The most output taken from the channel per read (decoded: 192 KiB, within the block's room).
constexpr std::size_t kReadPiece = 256 * 1024;

// The most text the Base64 of `size` bytes may take: twice its characters (room for any line
// length, carriage returns too) and a little more.
std::uint64_t text_allowance(std::uint64_t size) {
    const std::uint64_t groups = size / 3 + 1;
    return groups * 8 + 64 * 1024;
}

std::string grew_text(std::string_view path, std::uint64_t announced, std::uint64_t sent) {
    return std::string(path) + " had " + std::to_string(announced) +
           " bytes when the download began, but the host sent at least " + std::to_string(sent) +
           "; the file changed while it was read, so nothing was kept.";
}

std::string too_much_text(std::string_view path, std::uint64_t announced, std::uint64_t text) {
    return "The host sent " + std::to_string(text) + " bytes of text for the " + std::to_string(announced) +
           " bytes of " + std::string(path) + ", more than their Base64 takes; nothing was kept.";
}

std::optional<std::uint64_t> parse_size(std::string_view text) {
    std::string t = trimmed(text);
    std::string_view v = t;
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// Writes the decoded blocks on the blocking pool, one at a time, while the next block is read and
// decoded: a block's write is awaited only when the next one is full, and before the download
// ends (finish), so that the file is never written after the download has said how it ended.
class BlockWriter {
  public:
    explicit BlockWriter(std::shared_ptr<LocalTempFile> file) : file_(std::move(file)) {}

    // Waits for the block before, then starts writing `block`.
    asio::awaitable<Status> write(std::string block) {
        auto before = finish();
        if (auto st = co_await std::move(before); !st) co_return st;
        in_flight_.emplace(
            runtime::start_blocking([file = file_, block = std::move(block)] { return file->write(block); }));
        co_return ok_status();
    }

    // Waits for the block in flight, if any.
    asio::awaitable<Status> finish() {
        if (!in_flight_) co_return ok_status();
        auto pending = std::move(*in_flight_);
        in_flight_.reset();
        auto wait = std::move(pending).wait();
        Status st = co_await std::move(wait);
        if (!st) co_return transfer_io_error(st.message());
        co_return ok_status();
    }

  private:
    std::shared_ptr<LocalTempFile> file_;
    std::optional<runtime::Pending<Status>> in_flight_;
};

// What the channel's output becomes: decoded blocks on their way to the file, held to the size
// the host announced and to the text that size's Base64 may take.
struct Receiving {
    const TransferContext& context;
    const std::string& remote_path;
    const std::string& name;
    std::uint64_t expected = 0;
    BlockWriter& writer;
    DownloadDecoder decoder{};
    std::string block{};
    std::string err{};
    std::uint64_t written = 0;
    std::uint64_t last_reported = 0;
    std::uint64_t text = 0;
};

// Reads the command's output to its end. Errors are transfer errors.
asio::awaitable<Status> receive(ExecStream& stream, Receiving& r) {
    const std::uint64_t text_allowed = text_allowance(r.expected);
    for (;;) {
        auto read = stream.read(kTransferIdleTimeout, kReadPiece);
        auto piece = co_await std::move(read);
        if (!piece) co_return transfer_io_error(piece.message());
        if (piece->kind == StreamPiece::Kind::End) co_return ok_status();
        if (piece->kind == StreamPiece::Kind::ErrorOutput) {
            if (r.err.size() < 64 * 1024) r.err += piece->bytes;
            continue;
        }
        // One piece decodes into the block's room; the bytes past the size are the first sign.
        r.text += piece->bytes.size();
        auto decoded = r.decoder.feed(piece->bytes, r.block);
        if (!decoded) co_return transfer_io_error(decoded.message());
        if (r.written + r.block.size() > r.expected)
            co_return transfer_io_error(grew_text(r.remote_path, r.expected, r.written + r.block.size()));
        if (r.text > text_allowed)
            co_return transfer_io_error(too_much_text(r.remote_path, r.expected, r.text));
        if (r.block.size() >= kLocalWriteBlock) {
            // Progress counts the blocks handed to the disk (the last one may still be on its way).
            const std::uint64_t size = r.block.size();
            auto write = r.writer.write(std::exchange(r.block, {}));
            if (auto st = co_await std::move(write); !st) co_return st;
            r.block.reserve(kLocalBlockRoom);
            r.written += size;
            if (r.written - r.last_reported > kProgressStepBytes - 1) {
                r.last_reported = r.written;
                emit_progress(r.context, r.name, r.written, r.expected);
            }
        }
    }
}

}  // namespace

asio::awaitable<Status> download_remote_file(TransferContext context, std::string remote_path,
                                             std::string local_path) {
    // A cancelled download (its connection's disconnect) ends through its waits' own answers, so
    // that the block in flight is always waited for before the temporary file goes.
    co_await asio::this_coro::throw_if_cancelled(false);
    QLOG_INFO(kTransferLogTarget, "Downloading {} to {}", remote_path, local_path);
    if (auto st = check_download_target(local_path); !st) co_return transfer_io_error(st.message());
    const std::string name = display_name(remote_path);
    const std::string q = shell_single_quote(remote_path);

    // The probes close their input at once (run_remote): a forced SFTP server waits for its input.
    std::string size_command = "stat -c%s -- " + q + " 2>/dev/null || stat -f%z -- " + q + " 2>/dev/null";
    auto size_run = run_remote(context.connection, std::move(size_command));
    auto probe = co_await std::move(size_run);
    if (!probe) co_return as_transfer_error(std::move(probe).error());
    auto size = parse_size(probe->out);
    if (!size || *size == 0) {
        // Without stat, `wc -c` counts the file's bytes: every download has a size to stop at.
        std::string exists_command = "test -f " + q + " && { echo EXISTS; wc -c < " + q + " 2>/dev/null; }";
        auto exists_run = run_remote(context.connection, std::move(exists_command));
        auto exists = co_await std::move(exists_run);
        if (!exists) co_return as_transfer_error(std::move(exists).error());
        const auto mark = exists->out.find("EXISTS");
        if (mark == std::string::npos) {
            // An account whose commands all run the SFTP server answers no probe.
            auto sftp_only = account_is_sftp_only(context.connection);
            if (co_await std::move(sftp_only)) co_return transfer_io_error(kSftpOnlyText);
            co_return transfer_file_not_found(remote_path);
        }
        if (!size) size = parse_size(std::string_view(exists->out).substr(mark + 6));
        if (!size) {
            co_return transfer_io_error("The host did not tell the size of " + remote_path +
                                        ", so the download would have no end to stop at; nothing was kept.");
        }
    }
    // The whole download is held to this size: a file that grows meanwhile is a changed file.
    const std::uint64_t expected = *size;

    std::string read_command = "base64 -- " + q;
    auto start = ExecStream::start(context.connection, posix_command(read_command));
    auto started = co_await std::move(start);
    if (!started) co_return transfer_ssh_error(started.error());
    ExecStream& stream = **started;

    auto create =
        runtime::run_blocking([&] { return LocalTempFile::create_beside(local_path, context.journal); });
    auto created = co_await std::move(create);
    if (!created) co_return transfer_io_error(created.message());
    auto file = std::make_shared<LocalTempFile>(std::move(*created));

    if (expected > 0) emit_progress(context, name, 0, expected);
    BlockWriter writer(file);
    Receiving r{context, remote_path, name, expected, writer};
    r.block.reserve(kLocalBlockRoom);
    auto receiving = receive(stream, r);
    Status received = co_await std::move(receiving);
    // The block in flight is written (or has failed) before anything else is said or removed.
    auto flushing = writer.finish();
    Status flushed = co_await std::move(flushing);
    if (!received) co_return received;
    if (!flushed) co_return flushed;
    if (!stream.finished()) {
        co_return transfer_io_error("The host stopped sending " + remote_path + " before its end.");
    }
    const bool done = take_done_mark(r.err);
    if (*stream.exit_status() == 0 && !done) co_return transfer_io_error(kScriptNotRunText);
    if (*stream.exit_status() != 0) {
        std::string text = trimmed(r.err);
        if (text.empty()) text = "Remote base64 exited with code " + std::to_string(*stream.exit_status());
        co_return transfer_io_error(text);
    }
    if (auto tail = r.decoder.finish(r.block); !tail) co_return transfer_io_error(tail.message());
    if (r.written + r.block.size() > expected)
        co_return transfer_io_error(grew_text(remote_path, expected, r.written + r.block.size()));
    const std::uint64_t written = r.written + r.block.size();
    if (!r.block.empty()) {
        auto write = writer.write(std::move(r.block));
        if (auto st = co_await std::move(write); !st) co_return st;
        auto last = writer.finish();
        if (auto st = co_await std::move(last); !st) co_return st;
    }
    auto commit = runtime::run_blocking([&] { return file->commit(context.existing); });
    auto committed = co_await std::move(commit);
    if (!committed) co_return as_transfer_error(std::move(committed).error());
    if (expected > 0) {
        // The end always reports 100 percent of the announced size: a file may shrink while it is read.
        emit_final_progress(context, name, written, expected);
    }
    emit_complete(context);
    QLOG_INFO(kTransferLogTarget, "Download complete: {} ({} bytes)", remote_path, written);
    co_return ok_status();
}

}  // namespace quorv::sftp
