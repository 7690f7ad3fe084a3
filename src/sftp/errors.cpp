#include "sftp/errors.hpp"

namespace quorv::sftp {

namespace {

Error make(SftpErrorKind kind, Errc general, std::string text) {
    return make_error(ErrorKind{general, kErrorDomain, static_cast<int>(kind)}, std::move(text));
}

}  // namespace

Error not_connected() {
    return make(SftpErrorKind::not_connected, Errc::unavailable, "Not connected");
}

Error ssh_failure(const Error& ssh_error) {
    return make(SftpErrorKind::ssh, Errc::network, "SSH error: " + ssh_error.message);
}

Error parse_error(std::string text) {
    return make(SftpErrorKind::parse, Errc::unspecified, "Parse error: " + text);
}

Error path_not_found(std::string path) {
    return make(SftpErrorKind::path_not_found, Errc::not_found, "Path not found: " + path);
}

Error permission_denied(std::string path) {
    return make(SftpErrorKind::permission_denied, Errc::refused, "Permission denied: " + path);
}

Error no_answer(std::chrono::steady_clock::duration total) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(total).count();
    return make(SftpErrorKind::no_answer, Errc::timeout,
                "The host did not answer within " + std::to_string(seconds) + " s.");
}

Error sftp_only() {
    return make(SftpErrorKind::sftp_only, Errc::refused, std::string(kSftpOnlyText));
}

bool sftp_error_is(const Error& error, SftpErrorKind kind) {
    return error.is(kErrorDomain, kind);
}

}  // namespace quorv::sftp
