// The engine requests that change what an engine holds: an action on a container (start, stop,
// restart, pause, unpause, kill, forced removal) and the removal of an image, a volume or a
// network. The id or name is one encoded path segment and every query value is encoded; an answer
// of 2xx or 304 (nothing to do) succeeds, any other status fails with "Docker responded with status
// code {status}: {the engine's message}". The answer's body is not used.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "net/http1_client.hpp"
#include "records/container_records.hpp"

namespace quorv::container {

// A method and a target (encoded, without the API prefix).
struct EngineRequestLine {
    std::string method;
    std::string target;
    bool operator==(const EngineRequestLine&) const = default;
};

// POST /containers/{id}/{action} with no query (the engine's own signal and grace period), or for
// "remove" DELETE /containers/{id}?v=false&force=true&link=false.
EngineRequestLine container_action_request(records::ContainerAction action, std::string_view id);

// DELETE /images/{id}?force=false&noprune=false, /volumes/{id}?force=false or /networks/{id} for
// the kinds "image", "volume" and "network" (matched exactly); "Unknown kind {kind}" (kind
// invalid_argument) for any other.
Result<EngineRequestLine> removal_request(std::string_view kind, std::string_view id);

// Sends `request` under `prefix` and reads its answer: success on 2xx or 304, else the engine's
// status sentence.
boost::asio::awaitable<Status> send_engine_change(const net::Http1Client& client, std::string prefix,
                                                  EngineRequestLine request);

}  // namespace quorv::container
