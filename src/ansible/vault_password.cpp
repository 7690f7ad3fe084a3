#include "ansible/vault_password.hpp"

#include <optional>
#include <variant>
#include <vector>

#include "ansible/child_environment.hpp"
#include "ansible/files.hpp"
#include "ansible/galaxy.hpp"
#include "process/capture.hpp"
#include "runtime/blocking.hpp"
#include "text/utf8.hpp"

namespace quorv::ansible {

namespace fs = std::filesystem;

Result<StagedPasswordFile> stage_password_file(const fs::path& data_dir, std::string_view password) {
    return projectfs::PrivateFile::create(data_dir, "ansible-vault-", password);
}

boost::asio::awaitable<Result<std::string>> view_vault_decrypted(const toolchain::ToolEnvironment& env,
                                                                 const fs::path& data_dir,
                                                                 std::string project_dir,
                                                                 std::string vault_file,
                                                                 std::string password) {
    Result<fs::path> file = project_file_path(project_dir, vault_file);
    if (!file) co_return make_error(Errc::refused, std::string(kVaultReadFailed) + file.error().message);
    auto staging =
        runtime::run_blocking([&data_dir, &password] { return stage_password_file(data_dir, password); });
    Result<StagedPasswordFile> created = co_await std::move(staging);
    if (!created) co_return make_error(Errc::io, std::string(kVaultReadFailed) + created.error().message);
    std::optional<StagedPasswordFile> staged(std::move(*created));
    std::vector<std::string> args{"view", file->string(), "--vault-password-file", staged->path().string()};
    process::ChildSpec spec = env.child("ansible-vault", std::move(args));
    prepare_ansible_environment(spec.env);
    process::CaptureResult ran = co_await process::run_captured(std::move(spec));
    auto removing = runtime::run_blocking([&staged] { staged.reset(); });
    co_await std::move(removing);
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
