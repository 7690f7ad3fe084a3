#include "ipc/vault/backup_commands.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "backup/bundle_file.hpp"
#include "backup/export.hpp"
#include "backup/import.hpp"
#include "core/regular_file.hpp"
#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "logging/log.hpp"
#include "runtime/blocking.hpp"

namespace quorv::ipc::vault_cmd {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "quorv_lib::ipc::vault_commands";
constexpr const char* kTaskFailed = "background task failed";

std::string os_text(int error) {
    return std::error_code(error, std::system_category()).message();
}

// The backup file: only a regular file is read, and only once its header is a backup's, so a FIFO
// never holds the reader and a large file of another kind is refused without being read.
Result<std::vector<std::uint8_t>> read_whole_file(const std::string& path) {
    const auto cannot = [&](const Error& reason) {
        return make_error(Errc::io, "Cannot read " + path + ": " + reason.message);
    };
    auto file = RegularFile::open(path);
    if (!file) return cannot(file.error());
    std::vector<std::uint8_t> data(backup::kBackupHeaderSize);
    auto got = file->read(data);
    if (!got) return cannot(got.error());
    data.resize(*got);
    QUORV_CHECK(backup::check_backup_header(data));
    data.reserve(static_cast<std::size_t>(file->size()));
    if (auto rest = file->read_rest(data); !rest) return cannot(rest.error());
    return data;
}

// Writes `data` to a new owner-only file beside `path`, flushes it and renames it over `path`,
// so the old file stays whole until the new one is complete. The errno of the failed step.
int write_replacing(const std::string& path, const std::vector<std::uint8_t>& data) {
    const std::string temp = path + "." + crypto::hex_encode(crypto::random_bytes(6)) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = 0;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

}  // namespace

asio::awaitable<Result<std::vector<std::uint8_t>>> read_backup_file(std::string path) {
    try {
        co_return co_await runtime::run_blocking([&] { return read_whole_file(path); });
    } catch (const std::exception&) {
        co_return make_error(Errc::io, "Cannot read " + path + ": " + kTaskFailed);
    }
}

asio::awaitable<Status> write_backup_file(std::string path, std::vector<std::uint8_t> data) {
    int error = 0;
    try {
        error = co_await runtime::run_blocking([&] { return write_replacing(path, data); });
    } catch (const std::exception&) {
        co_return make_error(Errc::io, "Cannot write " + path + ": " + kTaskFailed);
    }
    if (error != 0) co_return make_error(Errc::io, "Cannot write " + path + ": " + os_text(error));
    co_return ok_status();
}

asio::awaitable<Status> vault_export_backup(state::AppState& state, ExportBackupArgs& args) {
    Result<std::vector<std::uint8_t>> sealed = make_error("");
    {
        auto guard = co_await state.vault_lock->lock();
        sealed = co_await backup::export_full_backup(guard->manager, std::move(args.export_password.text()));
    }  // the file is written without the lock
    if (!sealed) co_return std::move(sealed).error();
    co_return co_await write_backup_file(args.file_path, std::move(sealed).value());
}

asio::awaitable<Result<backup::BackupPreview>> vault_preview_backup(PreviewBackupArgs& args) {
    QUORV_CO_TRY(std::vector<std::uint8_t> data, co_await read_backup_file(args.file_path));
    QLOG_INFO(kTarget, "Checking a backup of {} bytes", data.size());
    Result<backup::BackupPreview> preview = make_error("");
    try {
        preview = co_await runtime::run_blocking(
            [&] { return backup::preview_backup_bundle(data, args.export_password.view()); });
    } catch (const std::exception& e) {
        co_return make_error(Errc::unspecified, e.what());
    }
    QLOG_INFO(kTarget, "Backup check {}", preview ? "passed" : "failed");
    co_return preview;
}

asio::awaitable<Result<std::string>> vault_import_backup(state::AppState& state, ImportBackupArgs& args) {
    // The file is read before the lock, so an unreadable one never waits for it.
    QUORV_CO_TRY(std::vector<std::uint8_t> data, co_await read_backup_file(args.file_path));
    auto guard = co_await state.vault_lock->lock();
    co_return co_await backup::import_full_backup(*guard, data, std::move(args.export_password.text()));
}

}  // namespace quorv::ipc::vault_cmd
