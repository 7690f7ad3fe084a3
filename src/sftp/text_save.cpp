// Saving an editor's text: the verified write of the transfers, its failures told in the file
// browser's kinds.
#include "sftp/errors.hpp"
#include "sftp/text_files.hpp"
#include "sftp/verified_write.hpp"
#include "ssh/base/error.hpp"
#include "text/lower_case.hpp"

namespace quorv::sftp {

namespace {

Error browser_error(const Error& error, const std::string& path) {
    if (error.kind.domain == kErrorDomain) return error;  // already said in the browser's words
    if (error.kind.domain == ssh::kErrorDomain) return ssh_failure(error);
    if (error.is(Errc::refused)) return permission_denied(path);
    const std::string lower = text::lower_case(error.message);
    if (lower.find("permission denied") != std::string::npos) return permission_denied(path);
    if (lower.find("no such file or directory") != std::string::npos) return path_not_found(path);
    return parse_error(error.message);
}

}  // namespace

boost::asio::awaitable<Status> write_file(std::shared_ptr<ssh::SharedConnection> handle, std::string path,
                                          std::string content) {
    // What the editor saves is what it could open: a larger text is refused before any byte goes.
    if (content.size() > kReadLimit) co_return parse_error(too_large_text(content.size()));
    auto write = write_whole_file(std::move(handle), std::move(path), std::move(content));
    co_return co_await std::move(write);
}

boost::asio::awaitable<Status> write_whole_file(std::shared_ptr<ssh::SharedConnection> handle,
                                                std::string path, std::string content) {
    std::string target = path;
    auto written = co_await verified_write_bytes(std::move(handle), std::move(target), std::move(content));
    if (!written) co_return browser_error(written.error(), path);
    co_return ok_status();
}

}  // namespace quorv::sftp
