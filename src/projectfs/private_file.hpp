// Short-lived private files handed to a tool that reads a path (a kubeconfig for helm, a vault
// password for Ansible): each is made new (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) in the data
// folder's "tmp" (mode 0700, a real folder of this user, not a link) and removed when its owner goes,
// on every path; a failed write removes it at once. The calls touch the file system: run them on the
// blocking pool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::projectfs {

// `<data_dir>/tmp`, made 0700 when missing and set to 0700 when it is not; refused when it is not a
// folder of this user.
Result<std::filesystem::path> private_tmp_folder(const std::filesystem::path& data_dir);

class PrivateFile {
  public:
    // A new file `<data_dir>/tmp/<prefix><random UUID>` holding `content`.
    static Result<PrivateFile> create(const std::filesystem::path& data_dir, std::string_view prefix,
                                      std::string_view content);

    PrivateFile(PrivateFile&& other) noexcept;
    PrivateFile& operator=(PrivateFile&& other) noexcept;
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;
    ~PrivateFile();

    const std::filesystem::path& path() const { return path_; }

  private:
    explicit PrivateFile(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;

    std::filesystem::path path_;
};

}  // namespace quorv::projectfs
