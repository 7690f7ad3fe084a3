// What the OpenTofu command tests share: an unlocked vault and the real dispatcher
// (SessionCommands) with the OpenTofu switch on, and helpers to make projects.
#pragma once

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "crypto/secret_bytes.hpp"
#include "crypto/shield.hpp"
#include "support.hpp"
#include "vault/manager.hpp"

namespace quorv::tofu_test {

inline constexpr const char* kSwitchOff =
    "OpenTofu is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

inline std::string quoted(const std::string& text) {
    return boost::json::serialize(boost::json::value(text));
}

class TofuCommands : public sessions::testing::SessionCommands {
  public:
    void SetUp() override { switch_tofu(true); }

    void switch_tofu(bool on) {
        ok("devops_set_enabled", std::string(R"({"tool":"tofu","enabled":)") + (on ? "true" : "false") + "}");
    }

    std::filesystem::path folder(const std::string& name) const { return home.root() / "projects" / name; }

    // Creates a project in folder(name) and answers it.
    boost::json::value create(const std::string& name, const std::string& description = "") {
        return ok("tofu_create_project", R"({"name":)" + quoted(name) + R"(,"path":)" +
                                             quoted(folder(name).string()) + R"(,"description":)" +
                                             quoted(description) + "}");
    }

    std::string id_of(const boost::json::value& project) const {
        return std::string(project.at("id").as_string());
    }

    std::string projects_vault() { return internal_id("__tofu_projects__"); }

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

}  // namespace quorv::tofu_test
