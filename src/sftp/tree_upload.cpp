#include "sftp/tree_upload.hpp"

#include <algorithm>
#include <system_error>

#include "logging/log.hpp"
#include "runtime/blocking.hpp"
#include "sftp/errors.hpp"
#include "sftp/local_files.hpp"
#include "sftp/posix_script.hpp"
#include "sftp/remote_run.hpp"
#include "sftp/transfer_error.hpp"
#include "sftp/transfer_text.hpp"
#include "ssh/base/shell_quote.hpp"
#include "ssh/client/exec.hpp"
#include "text/utf8.hpp"

namespace quorv::sftp {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

std::string remote_child(const std::string& folder, const std::string& name) {
    std::string_view base = folder;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    // The name's exact bytes: two local names that differ only in bytes that are not UTF-8 must
    // not land on one remote name.
    return std::string(base) + "/" + name;
}

}  // namespace

Result<LocalTree> walk_local_dir(const fs::path& local_root, const std::string& remote_root) {
    LocalTree tree;
    std::vector<std::pair<fs::path, std::string>> stack{{local_root, remote_root}};
    while (!stack.empty()) {
        auto [local, remote] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        std::vector<std::string> names;
        fs::directory_iterator it(local, ec), end;
        if (ec) return make_error(Errc::io, ec.message());
        for (; it != end; it.increment(ec)) {
            if (ec) return make_error(Errc::io, ec.message());
            names.push_back(it->path().filename().string());
        }
        if (ec) return make_error(Errc::io, ec.message());
        std::sort(names.begin(), names.end());  // bytes, unsigned: std::string compares as char_traits
        std::vector<std::pair<fs::path, std::string>> subfolders;
        for (const auto& name : names) {
            const fs::path path = local / name;
            const std::string child = remote_child(remote, name);
            const auto own = fs::symlink_status(path, ec);
            if (ec) return make_error(Errc::io, ec.message());
            if (fs::is_directory(own)) {
                subfolders.emplace_back(path, child);
                continue;
            }
            const auto target = fs::status(path, ec);
            if (ec) {
                if (fs::is_symlink(own)) continue;  // a dangling link
                return make_error(Errc::io, ec.message());
            }
            if (!fs::is_regular_file(target)) continue;  // a link to a folder, a device, a socket
            const auto size = fs::file_size(path, ec);
            if (ec) return make_error(Errc::io, ec.message());
            tree.files.emplace_back(path, child);
            tree.total_bytes += size;
        }
        tree.dirs.push_back(remote);
        for (auto sub = subfolders.rbegin(); sub != subfolders.rend(); ++sub)
            stack.push_back(std::move(*sub));
    }
    return tree;
}

std::vector<std::string> mkdir_batches(const std::vector<std::string>& dirs) {
    std::vector<std::string> out;
    std::string current;
    for (const auto& dir : dirs) {
        const std::string q = ssh::shell_single_quote(dir);
        if (current.empty()) {
            current = "mkdir -p -- " + q;
        } else if (current.size() + 1 + q.size() <= kMkdirCommandLimit) {
            current += " " + q;
        } else {
            out.push_back(std::move(current));
            current = "mkdir -p -- " + q;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

asio::awaitable<Status> upload_directory(TransferContext context, std::string local_path,
                                         std::string remote_path) {
    QLOG_INFO(kTransferLogTarget, "Uploading directory {} to {}", local_path, remote_path);
    const std::string name = display_name(local_path);
    auto walk = runtime::run_blocking([&] { return walk_local_dir(local_path, remote_path); });
    auto walked = co_await std::move(walk);
    if (!walked) co_return transfer_io_error("Failed to read local directory: " + walked.message());
    const LocalTree& tree = *walked;
    emit_progress(context, name, 0, tree.total_bytes);
    for (auto& command : mkdir_batches(tree.dirs)) {
        // Its input is closed at once (run_remote): a forced SFTP server would wait for it.
        auto mkdir = run_remote(context.connection, command);
        auto run = co_await std::move(mkdir);
        if (!run) co_return as_transfer_error(std::move(run).error());
        if (run->exit_status == 0) continue;
        std::string text = trimmed(run->err);
        if (!text.empty()) co_return transfer_io_error(text);
        // No word of the host's own: an account that allows SFTP only ran no shell.
        auto said = sftp_only_or(
            context.connection,
            make_error(Errc::io, "Remote mkdir exited with code " + std::to_string(run->exit_status)));
        co_return as_transfer_error(co_await std::move(said));
    }
    std::uint64_t done = 0;
    for (const auto& [local, remote] : tree.files) {
        const fs::path local_file = local;
        auto open = runtime::run_blocking([&] { return open_local_file(local_file); });
        auto opened = co_await std::move(open);
        if (!opened) co_return transfer_io_error(opened.message());
        auto file = std::make_shared<LocalFile>(std::move(*opened));
        auto size = file->size();
        if (!size) co_return transfer_io_error(size.message());
        auto write =
            write_remote_file(context, remote, file, *size, ProgressPlan{name, done, tree.total_bytes});
        if (auto st = co_await std::move(write); !st) co_return st;
        done += *size;
    }
    emit_progress(context, name, tree.total_bytes, tree.total_bytes);
    emit_complete(context);
    QLOG_INFO(kTransferLogTarget, "Upload complete: {} ({} files, {} bytes)", remote_path, tree.files.size(),
              done);
    co_return ok_status();
}

}  // namespace quorv::sftp
