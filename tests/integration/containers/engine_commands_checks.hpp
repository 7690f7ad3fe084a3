// The container commands against a real engine opened and registered as the open commands do: the
// four lists, inspect, a busybox container started, stopped and removed, removals the engine
// refuses, projects from labels; and commands run inside a running container.
#pragma once

#include <string>

#include "container/engine_client.hpp"
#include "engine_commands_support.hpp"
#include "engine_smoke.hpp"

namespace quorv::containers_test {

// `commands` has the engine under `key`; `probe` makes what the commands act on, under `prefix`
// ("/v1.41").
void check_commands_on_a_real_engine(CommandApp& commands, const std::string& key, EngineProbe& probe,
                                     const std::string& prefix);

// One command after another inside a running busybox container, through the engine's own client.
void check_exec_in_a_real_container(CommandApp& commands, const container::EngineClient& client,
                                    EngineProbe& probe, const std::string& prefix);

}  // namespace quorv::containers_test
