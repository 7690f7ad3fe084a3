// The error of every SSH connect operation. Each kind renders as exactly one sentence, and that
// rendering is the only way such an error reaches the user: commands reject with `text()`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace quorv::ssh {

inline constexpr std::string_view kErrorDomain = "ssh";

class SshError {
  public:
    enum class Kind : int {
        connection_failed = 1,
        auth_rejected,
        key_refused,
        channel_error,
        connection_not_found,
        send_error,
    };

    static SshError connection_failed(std::string message) {
        return {Kind::connection_failed, std::move(message)};
    }
    static SshError auth_rejected() { return {Kind::auth_rejected, {}}; }
    // The same refusal, told by the methods the server refused: a login that tried no key is not
    // told about public keys.
    static SshError auth_rejected_after(const std::vector<std::string>& refused_methods);
    // `key` describes the session's own key that the server refused, as the login driver gives it.
    static SshError key_refused(std::string key) { return {Kind::key_refused, std::move(key)}; }
    static SshError channel_error(std::string message) { return {Kind::channel_error, std::move(message)}; }
    static SshError connection_not_found(std::string id) {
        return {Kind::connection_not_found, std::move(id)};
    }
    static SshError send_error(std::string message) { return {Kind::send_error, std::move(message)}; }

    Kind kind() const noexcept { return kind_; }
    // The carried text, unchanged (empty for auth_rejected).
    const std::string& detail() const noexcept { return detail_; }
    // The sentence the user reads.
    std::string text() const;

    // As a quorv::Error: the sentence, general kind, and this kind as the "ssh" domain's code.
    Error to_error() const;
    // The SSH kind of an error made by to_error(); none for any other error.
    static bool is(const Error& error, Kind kind) { return error.is(kErrorDomain, kind); }

    bool operator==(const SshError&) const = default;

  private:
    SshError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    Kind kind_;
    std::string detail_;
};

// The rendering of an SshError for the user (the same as SshError::text()).
std::string describe_auth_rejection(const SshError& error);

template <class T>
using SshResult = Result<T>;

}  // namespace quorv::ssh
