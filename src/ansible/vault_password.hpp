// The short-lived file through which a project's ansible-vault password reaches Ansible on this
// machine (a private file of projectfs: 0600 in the data folder's 0700 "tmp", removed when its owner
// goes), and the decrypted view of a vault file, run with such a file.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "projectfs/private_file.hpp"
#include "toolchain/tool_environment.hpp"

namespace quorv::ansible {

// A project's password staged for a run: the project files' private file, named
// "ansible-vault-<UUID>". Touches the file system: call it on the blocking pool.
using StagedPasswordFile = projectfs::PrivateFile;
Result<StagedPasswordFile> stage_password_file(const std::filesystem::path& data_dir,
                                               std::string_view password);

// "ansible-vault view" of the project's `vault_file` with `password`, through a staged password
// file: the decrypted text, or "Failed to read vault file: {}" (a refused name, or what
// ansible-vault printed on standard error when it failed).
boost::asio::awaitable<Result<std::string>> view_vault_decrypted(const toolchain::ToolEnvironment& env,
                                                                 const std::filesystem::path& data_dir,
                                                                 std::string project_dir,
                                                                 std::string vault_file,
                                                                 std::string password);

}  // namespace quorv::ansible
