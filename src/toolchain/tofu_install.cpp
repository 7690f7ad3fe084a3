#include "toolchain/tofu_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "crypto/digest.hpp"
#include "crypto/encoding.hpp"
#include "runtime/blocking.hpp"
#include "toolchain/tofu_binary.hpp"

namespace quorv::toolchain {

namespace fs = std::filesystem;
namespace asio = boost::asio;

std::shared_ptr<runtime::AsyncMutex> InstallLocks::for_version(const std::string& version) {
    const std::lock_guard lock(mutex_);
    auto& slot = locks_[version];
    if (!slot) slot = std::make_shared<runtime::AsyncMutex>();
    return slot;
}

namespace {

Error file_error(const fs::path& path, int code) {
    return make_error(Errc::io, path.string() + ": " + std::strerror(code));
}

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

Status write_executable(const fs::path& target, std::string_view bytes) {
    std::string pattern = (target.parent_path() / ("." + target.filename().string() + "-XXXXXX")).string();
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return file_error(target.parent_path(), errno);
    const fs::path temp = pattern;
    auto fail = [&](int code) -> Status {
        ::close(fd);
        ::unlink(temp.c_str());
        return file_error(target, code);
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail(errno);
    if (::fchmod(fd, 0755) != 0) return fail(errno);
    if (::close(fd) != 0) {
        ::unlink(temp.c_str());
        return file_error(target, errno);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return file_error(target, code);
    }
    return ok_status();
}

asio::awaitable<Result<std::string>> install_tofu_version(const ReleaseFeed& feed, InstallLocks& locks,
                                                          fs::path data_dir,
                                                          std::optional<std::string> version,
                                                          ProgressReport report) {
    std::string wanted;
    if (version) {
        wanted = std::string(strip_leading_v(*version));
    } else {
        report("Asking GitHub for the latest release\u2026");
        auto latest = co_await runtime::run_blocking([&feed] { return feed.latest_version(); });
        if (!latest) co_return std::move(latest).error();
        wanted = std::move(*latest);
    }
    const std::optional<fs::path> exe = installed_tofu_exe(data_dir, wanted);
    if (!exe) co_return make_error(Errc::invalid_argument, "\"" + wanted + "\" is not an OpenTofu version");

    // Installs of one version one after another: the second finds the first one's file.
    const std::shared_ptr<runtime::AsyncMutex> lock = locks.for_version(wanted);
    const runtime::AsyncMutex::Guard held = co_await lock->lock();
    if (is_file(*exe)) {
        report("OpenTofu " + wanted + " is already installed.");
        co_return wanted;
    }
    const std::optional<std::string> asset = release_asset_name(wanted, platform_os(), platform_arch());
    if (!asset)
        co_return make_error(Errc::unavailable, "No OpenTofu build for " + std::string(platform_os()) + " " +
                                                    std::string(platform_arch()));

    report("Downloading " + *asset + "\u2026");
    auto archive = co_await runtime::run_blocking(
        [&feed, &wanted, &asset] { return feed.download_asset(wanted, *asset); });
    if (!archive) co_return std::move(archive).error();

    report("Verifying against the published SHA256SUMS\u2026");
    auto sums = co_await runtime::run_blocking([&feed, &wanted] { return feed.download_sums(wanted); });
    if (!sums) co_return std::move(sums).error();
    const std::optional<std::string> expected = find_checksum(*sums, *asset);
    if (!expected) co_return make_error(Errc::not_found, *asset + " is not listed in SHA256SUMS");
    const std::string actual = crypto::hex_encode(
        crypto::sha256(std::span(reinterpret_cast<const std::uint8_t*>(archive->data()), archive->size())));
    if (actual != *expected)
        co_return make_error(Errc::refused, "Checksum mismatch for " + *asset + ": expected " + *expected +
                                                ", got " + actual + ". Nothing was installed.");

    report("Unpacking\u2026");
    const bool is_zip = asset->ends_with(".zip");
    auto written = co_await runtime::run_blocking([&archive, is_zip, &exe]() -> Status {
        QUORV_TRY(std::string bytes, unpack_tofu_archive(*archive, is_zip));
        std::error_code ec;
        fs::create_directories(exe->parent_path(), ec);
        if (ec) return make_error(Errc::io, exe->parent_path().string() + ": " + ec.message());
        return write_executable(*exe, bytes);
    });
    if (!written.ok()) co_return std::move(written).error();
    report("OpenTofu " + wanted + " installed at " + exe->string());
    co_return wanted;
}

}  // namespace quorv::toolchain
