// Compose actions on a whole project (up, down, restart, stop, start, pull): the engine's own
// compose command line, run on the engine's host with every name in it shell-quoted, answered with
// what the command printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "container/compose_projects.hpp"
#include "container/registry.hpp"
#include "core/result.hpp"
#include "records/container_records.hpp"

namespace quorv::container {

// A compose command waits at most this long.
inline constexpr std::uint64_t kComposeLimitSeconds = 600;

// The action as the command line writes it: "up -d", "down", "restart", "stop", "start", "pull".
std::string_view compose_action_text(records::ComposeAction action);

// "{engine} compose --project-name {name}[ --project-directory {dir}][ -f {file}]... {action}", the
// name, the folder and each file passed through ssh::shell_quote.
std::string compose_command_line(Engine engine, const ComposeProject& project, records::ComposeAction action);

// Finds `project` (exact name) among the engine's compose projects, runs the action's command line
// on the engine's host and gives its standard output followed by its standard error. Fails with the
// list's error, "No Compose project called {project}", the runner's text ("No answer within 600
// seconds" among them), or "compose {action} failed: ..." when the command did not end with 0.
boost::asio::awaitable<Result<std::string>> run_compose_action(const OpenEngine& engine, std::string project,
                                                               records::ComposeAction action);

}  // namespace quorv::container
