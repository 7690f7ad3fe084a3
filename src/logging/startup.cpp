/*
 * Prepares the log folder and file at process start and joins console and file into one
 * subscriber, which init_logging installs. Purging and moving aside an oversized log come before
 * the file is opened, because both work by name and the sink must start on the file that remains.
 * When the file cannot be prepared, the subscriber has the console alone.
 */
#include "logging/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "core/paths.hpp"
#include "logging/filter.hpp"

namespace quorv::logging {

namespace fs = std::filesystem;

namespace {

// Deletes `path` when it exists; false only when it exists and could not be deleted.
bool delete_if_present(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link is found and removed itself, not its target.
    auto status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return true;
    return fs::remove(path, ec) && !ec;
}

void purge_once(const fs::path& dir) {
    std::error_code ec;
    const auto flag = fs::symlink_status(dir / kPurgedFlagName, ec);
    // A missing flag sets `ec`, so no error means that something already has that name.
    if (!ec) {
        // The purge was done at an earlier start; the flag stays the owner's alone.
        if (fs::is_regular_file(flag))
            fs::permissions(dir / kPurgedFlagName, fs::perms::owner_read | fs::perms::owner_write,
                            fs::perm_options::replace, ec);
        return;
    }
    bool all_deleted = delete_if_present(dir / kLogFileName);
    // The call stands left of && so that the second file is tried even when the first could not be
    // deleted.
    all_deleted = delete_if_present(dir / kPreviousLogFileName) && all_deleted;
    // The flag is written last: without it, the next start tries the purge again.
    if (!all_deleted) return;
    const int fd =
        ::open((dir / kPurgedFlagName).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) ::close(fd);
}

void rotate(const fs::path& dir) {
    std::error_code ec;
    auto size = fs::file_size(dir / kLogFileName, ec);
    // A missing log gives an error and leaves nothing to move. A size of exactly 5242880 bytes
    // stays; one byte more is moved, replacing the earlier previous file. If the rename fails, the
    // sink tries again before its first line, since it starts from the file's real size.
    if (ec || size <= kRotateThreshold) return;
    fs::rename(dir / kLogFileName, dir / kPreviousLogFileName, ec);
}

std::optional<std::string> env_value(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    // Copied because a later change to the environment may invalidate getenv's pointer.
    return std::string(v);
}

}  // namespace

fs::path log_dir(const fs::path& data_dir) {
    return data_dir / "logs";
}

std::unique_ptr<FileSink> prepare_log_file(const fs::path& data_dir) {
    auto dir = log_dir(data_dir);
    // The data folder and its logs are the user's alone.
    (void)make_private_dir(data_dir);
    std::error_code ec = make_private_dir(dir);
    if (ec || !fs::is_directory(dir, ec)) return nullptr;
    purge_once(dir);
    rotate(dir);
    auto file = FileSink::open_append(dir / kLogFileName, Rotation{kRotateThreshold, kPreviousLogFiles});
    if (!file.ok()) return nullptr;
    return std::move(file).value();
}

// The terminal test looks at stdout, so the result fits a console sink that writes there, as in
// init_logging.
LogEnvironment LogEnvironment::from_process() {
    return {env_value(kFilterVariable), env_value("NO_COLOR"), ::isatty(STDOUT_FILENO) == 1};
}

std::shared_ptr<Subscriber> build_startup_subscriber(const fs::path& data_dir, const LogEnvironment& env,
                                                     std::unique_ptr<LineSink> console) {
    // Borrowed from `env`, which outlives both uses below; null stands for an unset variable.
    auto directives = env.filter ? env.filter->c_str() : nullptr;
    auto subscriber = std::make_shared<Subscriber>();
    Filter console_filter = Filter::from_value(directives);
    auto file = prepare_log_file(data_dir);
    Filter file_filter = Filter::from_value(directives);
    subscriber->add_output(std::move(console_filter), env.console_coloured(), std::move(console));
    if (file) subscriber->add_output(std::move(file_filter), false, std::move(file));
    return subscriber;
}

void init_logging(const fs::path& data_dir) {
    install_global(build_startup_subscriber(data_dir, LogEnvironment::from_process(),
                                            std::make_unique<StdioSink>(stdout)));
}

}  // namespace quorv::logging
