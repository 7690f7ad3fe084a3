// What the application keeps of the MCP server between commands: the one shared state, and the
// running endpoint (none while stopped) behind a lock held only to read, take or store it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "mcp/endpoint.hpp"
#include "mcp/state.hpp"

namespace quorv::mcp {

struct McpArea {
    std::shared_ptr<McpState> state = std::make_shared<McpState>();

    // The running endpoint's port; none when none runs.
    std::optional<std::uint16_t> running_port() {
        std::lock_guard lock(server_mutex);
        if (!server) return std::nullopt;
        return server->port();
    }

    // At the end of the program, while the runtime still runs: the endpoint stops and lets go of
    // its listener, and the handlers (which hold parts of the application) are dropped.
    void shut_down() {
        std::shared_ptr<McpEndpoint> endpoint;
        {
            std::lock_guard lock(server_mutex);
            endpoint = std::move(server);
        }
        if (endpoint) endpoint->stop();
        state->set_confirm_handler(nullptr);
        state->set_input_writer(nullptr);
        state->set_input_probe(nullptr);
    }

    std::mutex server_mutex;
    std::shared_ptr<McpEndpoint> server;
};

}  // namespace quorv::mcp
