#include "ansible/vault_password.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <variant>
#include <vector>

#include "ansible/files.hpp"
#include "ansible/galaxy.hpp"
#include "crypto/random.hpp"
#include "process/capture.hpp"
#include "text/utf8.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;

namespace {

std::error_code errno_code() {
    return {errno, std::generic_category()};
}

}  // namespace

Result<fs::path> private_tmp_folder(const fs::path& data_dir) {
    const fs::path tmp = data_dir / "tmp";
    if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST)
        return make_error(Errc::io, io_error_text(errno_code()));
    struct stat st {};
    if (::lstat(tmp.c_str(), &st) != 0) return make_error(Errc::io, io_error_text(errno_code()));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return make_error(Errc::refused,
                          "the temporary folder is not a folder of this user: " + tmp.string());
    if ((st.st_mode & 07777) != 0700 && ::chmod(tmp.c_str(), 0700) != 0)
        return make_error(Errc::io, io_error_text(errno_code()));
    return tmp;
}

Result<StagedPasswordFile> StagedPasswordFile::create(const fs::path& data_dir, std::string_view password) {
    QUORV_TRY(fs::path tmp, private_tmp_folder(data_dir));
    fs::path path = tmp / ("ansible-vault-" + crypto::random_uuid_v4());
    // write_new_file opens with O_CREAT|O_EXCL|O_NOFOLLOW and removes the file when the write fails.
    QUORV_CHECK(write_new_file(path, password, 0600));
    return StagedPasswordFile(std::move(path));
}

StagedPasswordFile& StagedPasswordFile::operator=(StagedPasswordFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

StagedPasswordFile::~StagedPasswordFile() {
    remove();
}

void StagedPasswordFile::remove() noexcept {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    path_.clear();
}

boost::asio::awaitable<Result<std::string>> view_vault_decrypted(const toolchain::ToolEnvironment& env,
                                                                 const fs::path& data_dir,
                                                                 std::string project_dir,
                                                                 std::string vault_file,
                                                                 std::string password) {
    Result<fs::path> file = project_file_path(project_dir, vault_file);
    if (!file) co_return make_error(Errc::refused, std::string(kVaultReadFailed) + file.error().message);
    Result<StagedPasswordFile> staged = StagedPasswordFile::create(data_dir, password);
    if (!staged) co_return make_error(Errc::io, std::string(kVaultReadFailed) + staged.error().message);
    std::vector<std::string> args{"view", file->string(), "--vault-password-file", staged->path().string()};
    process::ChildSpec spec = env.child("ansible-vault", std::move(args));
    process::set_environment_value(spec.env, "ANSIBLE_FORCE_COLOR", "0");
    process::set_environment_value(spec.env, "ANSIBLE_NOCOLOR", "1");
    process::CaptureResult ran = co_await process::run_captured(std::move(spec));
    if (const auto* failed = std::get_if<process::RunFailure>(&ran))
        co_return make_error(Errc::io, std::string(kVaultReadFailed) + failed->message);
    const auto& got = std::get<process::Captured>(ran);
    if (got.code != 0) {
        std::string said = text::decode_utf8_lossy(got.err);
        while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
        if (said.empty()) said = "ansible-vault exited with code " + std::to_string(got.code);
        co_return make_error(Errc::io, std::string(kVaultReadFailed) + said);
    }
    co_return text::decode_utf8_lossy(got.out);
}

}  // namespace quorv::ansible
