// The events the SSH core sends to the page: a connection's set-up (stages, host key refusals,
// notices), its login's progress lines, and a terminal's output and end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "records/event.hpp"
#include "records/traits.hpp"

namespace quorv::ssh::events {

struct ConnectStage {
    std::string id;
    std::string stage;
};
BOOST_DESCRIBE_STRUCT(ConnectStage, (), (id, stage))

struct HostKeyRefused {
    std::string host;
    std::uint16_t port = 0;
    std::string reason;
};
BOOST_DESCRIBE_STRUCT(HostKeyRefused, (), (host, port, reason))

struct WeakKex {
    std::string host;
    std::uint16_t port = 0;
    std::string kex;
    // The post-quantum methods this build's SSH library lacks (empty: the server chose the method).
    std::vector<std::string> missing;
};
BOOST_DESCRIBE_STRUCT(WeakKex, (), (host, port, kex, missing))

// How a refused key was got past: the agent offered another, or the login fell back to a password.
enum class RefusedKeyVia { agent, password };
BOOST_DESCRIBE_ENUM(RefusedKeyVia, agent, password)

struct KeyRefusedNotice {
    std::string host;
    std::string fingerprint;
    RefusedKeyVia via = RefusedKeyVia::agent;
};
BOOST_DESCRIBE_STRUCT(KeyRefusedNotice, (), (host, fingerprint, via))

struct LogError {
    std::string host;
    std::string message;
};
BOOST_DESCRIBE_STRUCT(LogError, (), (host, message))

// A login's progress: exactly one of `text` (a line while an exchange runs) and `done` (its
// closing line) is a text, the other null.
struct AuthNotice {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::string> text;
    std::optional<std::string> done;
};
BOOST_DESCRIBE_STRUCT(AuthNotice, (), (host, port, text, done))

inline constexpr records::Event<ConnectStage> kConnectStage{"ssh-connect-stage"};
inline constexpr records::Event<HostKeyRefused> kHostKeyRefused{"ssh-hostkey-refused"};
inline constexpr records::Event<WeakKex> kWeakKex{"ssh-weak-kex"};
inline constexpr records::Event<KeyRefusedNotice> kKeyRefusedNotice{"ssh-key-refused-notice"};
inline constexpr records::Event<LogError> kLogError{"ssh-log-error"};
inline constexpr records::Event<AuthNotice> kAuthNotice{"ssh-auth-notice"};
// A terminal's output, as text.
inline constexpr records::Event<std::string> kData{"ssh-data-{id}"};
// A terminal's end: its exit status when one came, then null.
inline constexpr records::Event<std::optional<std::int64_t>> kExit{"ssh-exit-{id}"};

// Every event above, for the area's declaration (src/ipc/<area>/area.cmake).
inline constexpr auto kAll = std::tuple{kConnectStage, kHostKeyRefused, kWeakKex, kKeyRefusedNotice,
                                        kLogError,     kAuthNotice,     kData,    kExit};

}  // namespace quorv::ssh::events
