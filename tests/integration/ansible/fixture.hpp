// What the Ansible command tests share: an unlocked vault and the real dispatcher
// (SessionCommands) with the Ansible switch on, and helpers to make projects.
#pragma once

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "crypto/secret_bytes.hpp"
#include "crypto/shield.hpp"
#include "support.hpp"
#include "vault/manager.hpp"

namespace quorv::ansible_test {

inline constexpr const char* kSwitchOff =
    "Ansible is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

// The whole file, and a new file with its folders.
inline std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string quoted(const std::string& text) {
    return boost::json::serialize(boost::json::value(text));
}

class AnsibleCommands : public sessions::testing::SessionCommands {
  public:
    void SetUp() override { switch_ansible(true); }

    void switch_ansible(bool on) {
        ok("devops_set_enabled",
           std::string(R"({"tool":"ansible","enabled":)") + (on ? "true" : "false") + "}");
    }

    std::filesystem::path folder(const std::string& name) const { return home.root() / "projects" / name; }

    // Creates a project in folder(name) and answers it.
    boost::json::value create(const std::string& name, const std::string& description = "") {
        return ok("ansible_create_project", R"({"name":)" + quoted(name) + R"(,"path":)" +
                                                quoted(folder(name).string()) + R"(,"description":)" +
                                                quoted(description) + "}");
    }

    static std::string id_of(const boost::json::value& project) {
        return std::string(project.at("id").as_string());
    }
    static std::string pid(const std::string& id) { return R"({"projectId":)" + quoted(id); }

    std::string projects_vault() { return internal_id("__ansible_projects__"); }

    // Locks the vault, keeping what unlocks it again as the same user.
    void lock_keeping_keys() {
        with_manager([this](vault::VaultManager& m) -> boost::asio::awaitable<void> {
            user_ = m.user_uuid();
            const crypto::SecretBytes secret = m.identity_secret()->copy_out();
            std::copy(secret.view().begin(), secret.view().end(), secret_.begin());
            m.lock();
            co_return;
        });
    }
    void unlock_again() {
        with_manager([this](vault::VaultManager& m) -> boost::asio::awaitable<void> {
            m.set_user_uuid(user_);
            m.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                                crypto::Shielded::from_key_bytes(secret_));
            co_await m.unlock_open_vaults();
        });
    }

  private:
    std::optional<std::string> user_;
    std::array<std::uint8_t, 32> secret_{};
};

}  // namespace quorv::ansible_test
