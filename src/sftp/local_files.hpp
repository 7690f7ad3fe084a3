// The local side of transfers: files opened for reading an upload, and the temporary file a
// download writes beside its target and renames onto it only when the whole file has come. All of
// it blocks; callers run it on the blocking pool.
#pragma once

#include "sftp/verified_write.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::sftp {

// An open local file for reading, closed with the object.
class LocalFile {
  public:
    LocalFile() = default;
    explicit LocalFile(int fd) : fd_(fd) {}
    ~LocalFile();
    LocalFile(LocalFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    LocalFile& operator=(LocalFile&& other) noexcept;
    LocalFile(const LocalFile&) = delete;
    LocalFile& operator=(const LocalFile&) = delete;

    // Its size now.
    Result<std::uint64_t> size() const;
    // Up to `max` bytes from where the last read stopped; empty at the end of the file.
    Result<std::string> read(std::size_t max);

  private:
    int fd_ = -1;
};

// Opens `path` for reading; "Failed to read local file <path>: <system's text>" (kind io) when
// it cannot be opened or is not a regular file.
Result<LocalFile> open_local_file(const std::filesystem::path& path);

// The last normal component of `path` as text (invalid UTF-8 replaced), or the whole path when it
// has none (a root).
std::string local_file_name(const std::filesystem::path& path);

// Whether `target` may receive a download: a path with a ".." component could climb out of the
// folder it names, and a file name that is empty, "." or holds a control character is no name the
// user chose. Io "Refused local path <path>: <reason>" otherwise.
Status check_download_target(const std::filesystem::path& target);

// A new file beside `target` (in the same folder, so the rename is atomic), removed with the object
// unless `commit` has put it in place. Missing folders above the target are created first. Its
// name is ".<target's name>.quorv-XXXXXX" (six letters or digits).
//
// With a `journal` folder (the user's own, made 0700 when missing) the file's path is written
// into an entry of its own there before the file is made, and the entry is removed with the file
// or once it is in place: what a crash leaves is named there, and remove_download_leftovers()
// removes it at the next start.
class LocalTempFile {
  public:
    static Result<LocalTempFile> create_beside(const std::filesystem::path& target,
                                               const std::filesystem::path& journal = {});
    LocalTempFile(LocalTempFile&& other) noexcept;
    LocalTempFile& operator=(LocalTempFile&&) = delete;
    LocalTempFile(const LocalTempFile&) = delete;
    ~LocalTempFile();

    // Writes all of `bytes`; "Write error: <system's text>" on failure.
    Status write(std::string_view bytes);
    // Flushes the file to the disk and puts it in the target's place. Under
    // `ExistingTarget::refuse` a taken name (also one taken meanwhile) is left alone: the rename
    // (or, where the file system has no such rename, a hard link) fails on it atomically, and the
    // answer is kind `Errc::exists`.
    Status commit(ExistingTarget existing);
    const std::filesystem::path& path() const { return path_; }

  private:
    LocalTempFile(int fd, std::filesystem::path path, std::filesystem::path target,
                  std::filesystem::path entry)
        : fd_(fd), path_(std::move(path)), target_(std::move(target)), entry_(std::move(entry)) {}
    void drop_entry();
    int fd_ = -1;
    std::filesystem::path path_;
    std::filesystem::path target_;
    std::filesystem::path entry_;  // the journal's entry naming path_, if any
    bool committed_ = false;
};

// True for a name a download's temporary file may have: "." then at least one byte, then
// ".quorv-" and six ASCII letters or digits.
bool is_download_temp_name(std::string_view name);

// Removes what the downloads recorded in `journal` left behind: for each entry, the file it names
// when that is still a regular file of this user with one link and a temporary file's name
// (is_download_temp_name); anything else it names is left alone. Every entry is removed. Gives
// the number of files removed. A missing folder is nothing to do.
std::size_t remove_download_leftovers(const std::filesystem::path& journal);

}  // namespace quorv::sftp
