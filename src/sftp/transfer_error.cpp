#include "sftp/transfer_error.hpp"

#include "sftp/errors.hpp"
#include "ssh/base/error.hpp"

namespace quorv::sftp {

namespace {
Error with_kind(TransferErrorKind kind, Errc general, std::string message) {
    return make_error(ErrorKind{general, kTransferErrorDomain, static_cast<int>(kind)}, std::move(message));
}
}  // namespace

Error transfer_ssh_error(const Error& ssh) {
    return with_kind(TransferErrorKind::ssh, Errc::network, "SSH error: " + ssh.message);
}

Error transfer_file_not_found(std::string_view remote_path) {
    return with_kind(TransferErrorKind::file_not_found, Errc::not_found,
                     "File not found: " + std::string(remote_path));
}

Error transfer_io_error(std::string_view message) {
    return with_kind(TransferErrorKind::io, Errc::io, "IO error: " + std::string(message));
}

std::string exists_text(std::string_view shown_path) {
    return std::string(shown_path) + " already exists; nothing was written.";
}

Error transfer_exists_error(std::string_view shown_path) {
    return with_kind(TransferErrorKind::exists, Errc::exists, exists_text(shown_path));
}

Error as_transfer_error(Error error) {
    if (error.kind.domain == kTransferErrorDomain) return error;
    if (error.is(Errc::exists)) return with_kind(TransferErrorKind::exists, Errc::exists, error.message);
    if (error.kind.domain == ssh::kErrorDomain) return transfer_ssh_error(error);
    if (sftp_error_is(error, SftpErrorKind::ssh))
        return with_kind(TransferErrorKind::ssh, Errc::network, error.message);
    return transfer_io_error(error.message);
}

}  // namespace quorv::sftp
