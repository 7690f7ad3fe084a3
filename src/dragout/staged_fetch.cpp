#include "dragout/staged_fetch.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "dragout/drag_file_stream.hpp"
#include "runtime/blocking.hpp"
#include "ssh/base/fd.hpp"

namespace quorv::dragout {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kWriteBlock = 64 * 1024;

struct TempFile {
    ssh::UniqueFd fd;
    fs::path path;
};

Result<TempFile> make_temp_beside(const fs::path& target) {
    std::string pattern =
        (target.parent_path() / ("." + target.filename().string() + ".part-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return make_error("Cannot create a file beside " + target.string() + ": " + std::strerror(errno));
    return TempFile{ssh::UniqueFd(fd), fs::path(name.data())};
}

Status write_all(int fd, const char* data, std::size_t size, const fs::path& target) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error("Cannot write " + target.string() + ": " + std::strerror(errno));
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return ok_status();
}

// Reads the stream to its end into `fd` (on a thread of the blocking pool). The stream is
// dropped on every path, so a transfer still sending learns that nobody reads.
Status copy_stream(std::shared_ptr<ChunkQueue> queue, int fd, const fs::path& target) {
    DragFileStream stream(target.filename().string(), 0, std::move(queue));
    std::array<char, kWriteBlock> block{};
    for (;;) {
        auto n = stream.read(block);
        if (!n) return std::move(n).error();
        if (*n == 0) return ok_status();
        if (auto st = write_all(fd, block.data(), *n, target); !st) return st;
    }
}

asio::awaitable<Status> write_side(std::shared_ptr<ChunkQueue> queue, int fd, fs::path target) {
    auto job = [queue = std::move(queue), fd, target = std::move(target)]() mutable {
        return copy_stream(std::move(queue), fd, target);
    };
    auto copied = runtime::run_blocking(std::move(job));
    Status outcome = co_await std::move(copied);
    co_return outcome;
}

}  // namespace

asio::awaitable<Status> fetch_to_file(std::shared_ptr<ssh::SharedConnection> connection,
                                      std::string remote_path, fs::path target,
                                      std::chrono::steady_clock::duration idle_limit) {
    // A cancelled fetch (its connection's disconnect) ends through its waits' own answers, so that
    // the temporary file is always removed before it returns.
    co_await asio::this_coro::throw_if_cancelled(false);
    auto make_temp = [&target] { return make_temp_beside(target); };
    auto made = runtime::run_blocking(std::move(make_temp));
    auto temp = co_await std::move(made);
    if (!temp) co_return std::move(temp).error();
    auto queue = std::make_shared<ChunkQueue>();
    auto executor = co_await asio::this_coro::executor;
    auto transfer = asio::co_spawn(
        executor,
        run_drag_transfer(std::move(connection), std::move(remote_path), ChunkSender(queue), idle_limit),
        asio::deferred);
    auto writer = asio::co_spawn(executor, write_side(queue, temp->fd.get(), target), asio::deferred);
    auto [order, transfer_error, fetched, writer_error, written] =
        co_await asio::experimental::make_parallel_group(std::move(transfer), std::move(writer))
            .async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
    (void)order;
    auto finish = [&]() -> Status {
        if (transfer_error) std::rethrow_exception(transfer_error);
        if (writer_error) std::rethrow_exception(writer_error);
        if (!written) return written;  // the transfer then only saw its reader go
        if (!fetched) return fetched;
        if (::fsync(temp->fd.get()) != 0) {
            return make_error("Cannot write " + target.string() + ": " + std::strerror(errno));
        }
        temp->fd.reset();
        std::error_code ec;
        fs::rename(temp->path, target, ec);
        if (ec) return make_error("Cannot put the fetched file at " + target.string() + ": " + ec.message());
        return ok_status();
    };
    auto settle = [&] {
        Status st = make_error("The fetch failed.");
        try {
            st = finish();
        } catch (...) {
            std::error_code ec;
            fs::remove(temp->path, ec);
            throw;
        }
        if (!st) {
            std::error_code ec;
            fs::remove(temp->path, ec);
        }
        return st;
    };
    auto settled = runtime::run_blocking(std::move(settle));
    Status outcome = co_await std::move(settled);
    co_return outcome;
}

}  // namespace quorv::dragout
