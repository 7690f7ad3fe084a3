// The short-lived file through which a project's ansible-vault password reaches Ansible on this
// machine: made new (O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600) in the data folder's "tmp" (mode 0700,
// a real folder of this user), and removed when the owner goes, on every path. A failed write
// removes it at once. And the decrypted view of a vault file, run with such a file.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::ansible {

class StagedPasswordFile {
  public:
    // Writes `password` into a new file of `<data_dir>/tmp`.
    static Result<StagedPasswordFile> create(const std::filesystem::path& data_dir,
                                             std::string_view password);

    StagedPasswordFile(StagedPasswordFile&& other) noexcept : path_(std::move(other.path_)) {
        other.path_.clear();
    }
    StagedPasswordFile& operator=(StagedPasswordFile&& other) noexcept;
    StagedPasswordFile(const StagedPasswordFile&) = delete;
    StagedPasswordFile& operator=(const StagedPasswordFile&) = delete;
    ~StagedPasswordFile();

    const std::filesystem::path& path() const noexcept { return path_; }

  private:
    explicit StagedPasswordFile(std::filesystem::path path) : path_(std::move(path)) {}
    void remove() noexcept;
    std::filesystem::path path_;
};

// The 0700 folder "<data_dir>/tmp", made when missing; refused when it is a link or another's.
Result<std::filesystem::path> private_tmp_folder(const std::filesystem::path& data_dir);

// "ansible-vault view" of the project's `vault_file` with `password`, through a staged password
// file: the decrypted text, or "Failed to read vault file: {}" (a refused name, or what
// ansible-vault printed on standard error when it failed).
boost::asio::awaitable<Result<std::string>> view_vault_decrypted(const toolchain::ToolEnvironment& env,
                                                                 const std::filesystem::path& data_dir,
                                                                 std::string project_dir,
                                                                 std::string vault_file,
                                                                 std::string password);

}  // namespace quorv::ansible
