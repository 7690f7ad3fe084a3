// The opened engines and the running log streams, behind one lock in the application state's
// container slot. An engine is found by its key (a saved host's id, or "live:{engine}:{connection
// id}" for a terminal tab's connection); each lookup takes a reference of its own, so an engine
// lives on after it leaves the map while a command or a stream still holds it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "container/call_closer.hpp"
#include "container/engine_detect.hpp"
#include "container/stream_handle.hpp"
#include "runtime/async_mutex.hpp"

namespace quorv::container {

// One opened engine; never changed after it is built.
struct OpenEngine {
    std::shared_ptr<EngineClient> client;
    EngineInfo info;
    // The host the engine was opened on: host commands (compose) run through its connection.
    HostTarget target;
    Engine engine = Engine::docker;
    bool read_only = false;
    // The calls waiting on the engine (lists, reads, actions, compose): closing the host or turning
    // Containers off ends them (kHostClosed).
    std::shared_ptr<CallCloser> calls = std::make_shared<CallCloser>();
    // The logs and followed files of the engine: closing the host ends them with a status line
    // (kHostClosedStream); turning Containers off aborts them without one.
    std::shared_ptr<CallCloser> streams = std::make_shared<CallCloser>();
};

inline constexpr std::string_view kReadOnlyHost =
    "This host is read-only. Turn that off in its settings to make changes.";
inline constexpr std::string_view kNotConnected = "Not connected to that host; open it again.";

struct ContainerRegistry {
    std::unordered_map<std::string, std::shared_ptr<const OpenEngine>> engines;
    StreamTable streams;
};

// Builds the shared engine from what was connected, puts it under `key` (replacing any engine
// there) and returns its facts. The caller holds the registry's lock.
EngineInfo register_engine(ContainerRegistry& registry, std::string key, ConnectedEngine connected,
                           bool read_only);

// Takes `key` out of the map and hands back the map's reference (null for a key that is not
// there), for the caller to drop once it let go of the lock.
std::shared_ptr<const OpenEngine> take_engine(ContainerRegistry& registry, std::string_view key);

// Empties the engines, then aborts every stream (the Containers switch turned off). What was taken
// is handed back, to be dropped once the lock is let go.
ContainerRegistry close_all_engines(ContainerRegistry& registry);

// "live:" + "docker" or "podman" + ":" + the connection's id.
std::string live_engine_key(Engine engine, std::string_view connection_id);

// The application state's slot (`state.slot<ContainerSlot>()`).
struct ContainerSlot {
    runtime::Mutex<ContainerRegistry> registry;
};

}  // namespace quorv::container
