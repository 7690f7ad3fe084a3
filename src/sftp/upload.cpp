// Uploads of one file, and the remote write that folder uploads share.
#include <boost/json/serialize.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "logging/log.hpp"
#include "records/job_events.hpp"
#include "records/records.hpp"
#include "runtime/blocking.hpp"
#include "sftp/events.hpp"
#include "sftp/local_files.hpp"
#include "sftp/transfer.hpp"
#include "sftp/transfer_error.hpp"
#include "sftp/transfer_text.hpp"
#include "sftp/tree_upload.hpp"
#include "sftp/verified_write.hpp"

namespace quorv::sftp {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

// Local reads go to the blocking pool in blocks of one batch of lines (about 1 MiB), so that every
// line but the file's last is whole: a short line in the middle would end its text in "=".
constexpr std::size_t kLocalReadBlock = kUploadBatchBytes;

struct BlockReader {
    std::shared_ptr<LocalFile> file;
    std::string block;
    std::size_t offset = 0;
};

}  // namespace

void emit_progress(const TransferContext& context, std::string_view filename, std::uint64_t transferred,
                   std::uint64_t total) {
    if (!context.events) return;
    auto progress = records::make_transfer_progress(context.id, std::string(filename), transferred, total);
    (void)context.events.send(events::kTransferProgress, context.id, progress);
}

void emit_final_progress(const TransferContext& context, std::string_view filename, std::uint64_t transferred,
                         std::uint64_t total) {
    if (!context.events) return;
    auto progress = records::make_transfer_progress(context.id, std::string(filename), transferred, total);
    progress.percent = 100.0;
    (void)context.events.send(events::kTransferProgress, context.id, progress);
}

void emit_complete(const TransferContext& context) {
    if (context.events) (void)context.events.send(events::kTransferComplete, context.id, nullptr);
}

asio::awaitable<Status> write_remote_file(TransferContext context, std::string remote_path,
                                          std::shared_ptr<LocalFile> file, std::uint64_t size,
                                          ProgressPlan plan) {
    auto reader = std::make_shared<BlockReader>();
    reader->file = std::move(file);
    ContentSource source = [reader](std::size_t max) -> asio::awaitable<Result<std::string>> {
        if (reader->offset >= reader->block.size()) {
            std::shared_ptr<LocalFile> f = reader->file;
            auto job = runtime::run_blocking([f] { return f->read(kLocalReadBlock); });
            auto block = co_await std::move(job);
            if (!block) co_return transfer_io_error(block.message());
            reader->block = std::move(*block);
            reader->offset = 0;
        }
        const std::size_t n = std::min(max, reader->block.size() - reader->offset);
        if (reader->offset == 0 && n == reader->block.size()) {
            // The whole block, as it is: a batch takes it without a copy.
            std::string whole = std::move(reader->block);
            reader->block.clear();
            reader->offset = 0;
            co_return whole;
        }
        std::string piece = reader->block.substr(reader->offset, n);
        reader->offset += n;
        co_return piece;
    };
    std::uint64_t last_reported = 0;
    SentCallback on_sent = [&](std::uint64_t sent) {
        if (sent - last_reported > kProgressStepBytes - 1 || sent == size) {
            last_reported = sent;
            emit_progress(context, plan.filename, plan.base + sent, plan.total);
        }
    };
    auto write = verified_write(context.connection, std::move(remote_path), size, std::move(source),
                                context.existing, std::move(on_sent));
    auto st = co_await std::move(write);
    if (!st) co_return as_transfer_error(std::move(st).error());
    co_return ok_status();
}

asio::awaitable<Status> upload_local_path(TransferContext context, std::string local_path,
                                          std::string remote_path) {
    std::error_code ec;
    if (fs::is_directory(fs::path(local_path), ec)) {
        auto tree = upload_directory(std::move(context), std::move(local_path), std::move(remote_path));
        co_return co_await std::move(tree);
    }
    QLOG_INFO(kTransferLogTarget, "Uploading {} to {}", local_path, remote_path);
    const std::string name = display_name(local_path);
    auto open = runtime::run_blocking([&] { return open_local_file(local_path); });
    auto opened = co_await std::move(open);
    if (!opened) co_return transfer_io_error(opened.message());
    auto file = std::make_shared<LocalFile>(std::move(*opened));
    auto size = file->size();
    if (!size) co_return transfer_io_error(size.message());
    emit_progress(context, name, 0, *size);
    auto write = write_remote_file(context, remote_path, file, *size, ProgressPlan{name, 0, *size});
    if (auto st = co_await std::move(write); !st) co_return st;
    emit_progress(context, name, *size, *size);
    emit_complete(context);
    QLOG_INFO(kTransferLogTarget, "Upload complete: {} ({} bytes)", remote_path, *size);
    co_return ok_status();
}

}  // namespace quorv::sftp
