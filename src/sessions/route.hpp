// The SSH connection behind a route: how a saved database connection, container host or cluster
// is reached. A direct route needs none; a live route borrows the connection a terminal tab holds;
// a session route opens a connection of its own through a saved SSH session, under an overall
// time limit that stands still while the user is being asked something.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "sessions/route_login.hpp"
#include "sessions/route_value.hpp"
#include "ssh/base/live.hpp"
#include "ssh/client/client.hpp"
#include "ssh/connect/connect.hpp"
#include "ssh/control/connections.hpp"

namespace quorv::sessions {

inline constexpr std::string_view kLiveRouteGone = "That terminal tab is no longer connected";

// What a route gives its caller.
struct RouteConnection {
    struct None {};
    // The terminal tab's own connection; dropping this does not close it.
    struct Live {
        std::shared_ptr<ssh::SharedConnection> connection;
    };
    // A connection for this caller alone, with the jump-host connections it runs through (first
    // hop first). Members are destroyed target first, then the hops.
    struct Session {
        std::vector<std::shared_ptr<ssh::SharedConnection>> hop_handles;
        std::shared_ptr<ssh::SharedConnection> connection;
    };
    std::variant<None, Live, Session> value;

    // The SSH client of a live or session route; null for a direct one.
    std::shared_ptr<ssh::client::Client> client() const;
};

// The secrets of the saved session `session_name`'s password-manager references, in order, all
// inside one unlock scope; the first failure ends the fetching.
using RouteSecretResolver = std::function<boost::asio::awaitable<Result<std::vector<std::string>>>(
    std::string session_name, std::vector<SecretRef> refs)>;

// What connect_route reads and uses of the application.
struct RouteEnv {
    std::shared_ptr<VaultLock> vault;
    std::shared_ptr<runtime::Mutex<ssh::control::SshConnectionMap>> connections;
    ssh::connect::ConnectEnv ssh;
    // The wait rule's clock and question test; null ticker: the machine's clock and the process's
    // question tables.
    ssh::control::Ticker* ticker = nullptr;
    ssh::control::QuestionsOpen questions_open;
    // Fetches the approved references of the session (null: a session that names one is refused).
    RouteSecretResolver resolve_secrets;
};

// The connection for `route`. `expected_context`: the session's route context as the caller saw
// it (for example when the user confirmed the route); a session that changed since is refused.
// Failures are sentences for the user.
boost::asio::awaitable<Result<RouteConnection>> connect_route(const RouteEnv& env, Route route,
                                                              std::optional<std::string> expected_context);

}  // namespace quorv::sessions
