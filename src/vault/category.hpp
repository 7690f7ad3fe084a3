// SecretCategory: the kind of a stored record, kept in clear in its `category` column as a fixed
// text ("password", "ssh_key", ...) or "custom:" followed by a free text.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace quorv::vault {

class SecretCategory {
  public:
    enum class Kind {
        password,
        ssh_key,
        api_token,
        certificate,
        note,
        session,
        credential,
        folder,
        playbook,
        setting,
        custom
    };

    constexpr SecretCategory(Kind kind) : kind_(kind) {}  // NOLINT: a fixed kind converts implicitly
    static SecretCategory custom(std::string text) { return SecretCategory(Kind::custom, std::move(text)); }
    // One of the ten fixed texts, or "custom:" followed by any text; else "Unknown category: {}".
    static Result<SecretCategory> parse(std::string_view text);

    Kind kind() const noexcept { return kind_; }
    // The stored text form.
    std::string text() const;

    bool operator==(const SecretCategory&) const = default;

  private:
    SecretCategory(Kind kind, std::string custom) : kind_(kind), custom_(std::move(custom)) {}
    Kind kind_;
    std::string custom_;
};

}  // namespace quorv::vault
