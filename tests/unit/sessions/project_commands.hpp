// What the command tests of a project area (OpenTofu, Ansible) share: the real dispatcher over an
// unlocked vault (SessionCommands) with the area's switch on, projects made in the test home's
// "projects" folder, and a vault locked and unlocked again as the same user.
#pragma once

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "crypto/secret_bytes.hpp"
#include "crypto/shield.hpp"
#include "support.hpp"
#include "vault/manager.hpp"

namespace quorv::sessions::testing {

// A JSON string (call it qualified where std::quoted could be found too).
inline std::string quoted(const std::string& text) {
    return boost::json::serialize(boost::json::value(text));
}

class ProjectCommands : public SessionCommands {
  public:
    // `tool`: the DevOps switch's name and the commands' prefix ("tofu", "ansible").
    explicit ProjectCommands(std::string tool) : tool_(std::move(tool)) {}

    void SetUp() override { switch_area(true); }

    void switch_area(bool on) {
        ok("devops_set_enabled",
           R"({"tool":)" + testing::quoted(tool_) + R"(,"enabled":)" + (on ? "true" : "false") + "}");
    }

    std::filesystem::path folder(const std::string& name) const { return home.root() / "projects" / name; }

    // Creates a project in folder(name) and answers it.
    boost::json::value create(const std::string& name, const std::string& description = "") {
        return ok(tool_ + "_create_project", R"({"name":)" + testing::quoted(name) + R"(,"path":)" +
                                                 testing::quoted(folder(name).string()) +
                                                 R"(,"description":)" + testing::quoted(description) + "}");
    }

    static std::string id_of(const boost::json::value& project) {
        return std::string(project.at("id").as_string());
    }

    // The internal vault of the area's projects ("__tofu_projects__", "__ansible_projects__").
    std::string projects_vault() { return internal_id("__" + tool_ + "_projects__"); }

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
    std::string tool_;
    std::optional<std::string> user_;
    std::array<std::uint8_t, 32> secret_{};
};

}  // namespace quorv::sessions::testing
