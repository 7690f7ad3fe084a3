/*
 * Builds short shell scripts that delete, rename, create or touch a remote path, and runs them
 * over a shared SSH connection. A script first assigns its quoted paths to shell variables, so the
 * lines after that use only "$p" and "$q". Changes go through run_op, which reduces the outcome to
 * a status, while path_taken calls run_checked itself because its answer is in the output.
 */
#include "sftp/file_ops.hpp"

#include "sftp/remote_run.hpp"
#include "ssh/base/shell_quote.hpp"

namespace quorv::sftp {

namespace {

// For the name p and the value /a b this gives the line p='/a b'. The name goes in unquoted, so it
// has to be a plain shell variable name.
std::string assign(std::string_view name, std::string_view value) {
    return std::string(name) + "=" + ssh::shell_single_quote(value) + "\n";
}

// Fails (with the words the outcome check reads as PathNotFound) when nothing is at "$p".
constexpr std::string_view kMustExist =
    "if [ ! -e \"$p\" ] && [ ! -L \"$p\" ]; then echo 'No such file or directory' >&2; exit 1; fi\n";

// The path is used only for the words of a failure; the command already holds its own quoted copy.
// Output of a successful command is dropped.
boost::asio::awaitable<Status> run_op(std::shared_ptr<ssh::SharedConnection> handle, std::string command,
                                      std::string path) {
    FailureWords words{std::move(path), {}};
    auto out = co_await run_checked(std::move(handle), std::move(command), std::move(words));
    if (!out) co_return std::move(out).error();
    co_return ok_status();
}

}  // namespace

std::string delete_command(std::string_view path) {
    return assign("p", path) + std::string(kMustExist) + "rm -rf -- \"$p\"";
}

std::string rename_command(std::string_view old_path, std::string_view new_path) {
    // The -L test stands beside -e because -e follows links and is false for a dangling one.
    return assign("p", old_path) + assign("q", new_path) + std::string(kMustExist) +
           "if [ -e \"$q\" ] || [ -L \"$q\" ]; then printf '%s exists already\\n' \"$q\" >&2; exit 1; fi\n"
           "mv -- \"$p\" \"$q\"";
}

std::string make_dir_command(std::string_view path) {
    // mkdir -p succeeds on a folder that exists already, so the test before it is what makes that
    // case a failure.
    return assign("p", path) +
           "if [ -e \"$p\" ] || [ -L \"$p\" ]; then printf '%s exists already\\n' \"$p\" >&2; exit 1; fi\n"
           "mkdir -p -- \"$p\"";
}

std::string touch_command(std::string_view path) {
    return assign("p", path) + "touch -- \"$p\"";
}

boost::asio::awaitable<Status> delete_path(std::shared_ptr<ssh::SharedConnection> handle, std::string path) {
    // The command has to be built first, since the path is moved away in the next statement.
    std::string command = delete_command(path);
    co_return co_await run_op(std::move(handle), std::move(command), std::move(path));
}

boost::asio::awaitable<Status> rename_path(std::shared_ptr<ssh::SharedConnection> handle,
                                           std::string old_path, std::string new_path) {
    std::string command = rename_command(old_path, new_path);
    // A failure names the old path, also when the new one was the cause.
    co_return co_await run_op(std::move(handle), std::move(command), std::move(old_path));
}

boost::asio::awaitable<Status> make_dir(std::shared_ptr<ssh::SharedConnection> handle, std::string path) {
    std::string command = make_dir_command(path);
    co_return co_await run_op(std::move(handle), std::move(command), std::move(path));
}

boost::asio::awaitable<Status> touch_file(std::shared_ptr<ssh::SharedConnection> handle, std::string path) {
    std::string command = touch_command(path);
    co_return co_await run_op(std::move(handle), std::move(command), std::move(path));
}

boost::asio::awaitable<Result<bool>> path_taken(std::shared_ptr<ssh::SharedConnection> handle,
                                                std::string path) {
    std::string command =
        assign("p", path) + "if [ -e \"$p\" ] || [ -L \"$p\" ]; then echo taken; else echo free; fi";
    FailureWords words{std::move(path), {}};
    auto run = run_checked(std::move(handle), std::move(command), std::move(words));
    auto out = co_await std::move(run);
    if (!out) co_return std::move(out).error();
    co_return out->find("taken") != std::string::npos;
}

}  // namespace quorv::sftp
