/*
 * Creates files that live as long as the object owning their path. `create` first secures the
 * temporary folder, then writes a randomly named file in it; a non-empty `path_` means there is a
 * file to unlink.
 */
#include "projectfs/private_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "crypto/random.hpp"
#include "projectfs/project_files.hpp"

namespace quorv::projectfs {

namespace fs = std::filesystem;

namespace {

std::string last_error_text() {
    return io_error_text(std::error_code(errno, std::generic_category()));
}

}  // namespace

Result<fs::path> private_tmp_folder(const fs::path& data_dir) {
    fs::path tmp = data_dir / "tmp";
    // An existing name is accepted here, so two calls at once both get through; what it is gets
    // checked next.
    if (::mkdir(tmp.c_str(), 0700) != 0 && errno != EEXIST) return make_error(Errc::io, last_error_text());
    struct stat st {};
    // `lstat` does not follow a link, so a link to a folder fails the `S_ISDIR` test below.
    if (::lstat(tmp.c_str(), &st) != 0) return make_error(Errc::io, last_error_text());
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return make_error(Errc::refused,
                          "the temporary folder is not a folder of this user: " + tmp.string());
    // Corrects an older folder with wider bits, for example 0755, as well as one that the umask
    // narrowed.
    if ((st.st_mode & 07777) != 0700 && ::chmod(tmp.c_str(), 0700) != 0)
        return make_error(Errc::io, last_error_text());
    return tmp;
}

Result<PrivateFile> PrivateFile::create(const fs::path& data_dir, std::string_view prefix,
                                        std::string_view content) {
    QUORV_TRY(fs::path tmp, private_tmp_folder(data_dir));
    fs::path path = tmp / (std::string(prefix) + crypto::random_uuid_v4());
    // write_new_file opens with O_CREAT|O_EXCL|O_NOFOLLOW and removes the file when the write fails.
    QUORV_CHECK(write_new_file(path, content, 0600));
    return PrivateFile(std::move(path));
}

// The source is left with an empty path, so its destructor unlinks nothing.
PrivateFile::PrivateFile(PrivateFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

PrivateFile::~PrivateFile() {
    remove();
}

void PrivateFile::remove() noexcept {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace quorv::projectfs
