/*
 * Changes the maps of a registry the caller has locked: engines are put in, taken out singly, or
 * emptied together with the streams. The removing functions move the references out to the caller
 * instead of dropping them, so the destructors of engines and streams need not run under the lock.
 */
#include "container/registry.hpp"

#include <utility>

namespace quorv::container {

EngineInfo register_engine(ContainerRegistry& registry, std::string key, ConnectedEngine connected,
                           bool read_only) {
    auto engine = std::make_shared<OpenEngine>(OpenEngine{.client = std::move(connected.client),
                                                          .info = std::move(connected.info),
                                                          .target = std::move(connected.target),
                                                          .engine = connected.engine,
                                                          .read_only = read_only});
    // Copied before the move below, which leaves engine null.
    EngineInfo info = engine->info;
    registry.engines.insert_or_assign(std::move(key), std::move(engine));
    return info;
}

std::shared_ptr<const OpenEngine> take_engine(ContainerRegistry& registry, std::string_view key) {
    auto found = registry.engines.find(std::string(key));
    if (found == registry.engines.end()) return nullptr;
    auto taken = std::move(found->second);
    registry.engines.erase(found);
    return taken;
}

ContainerRegistry close_all_engines(ContainerRegistry& registry) {
    ContainerRegistry taken;
    // Both maps are detached first, so the registry is already empty when the aborts and closes
    // run.
    taken.engines = std::exchange(registry.engines, {});
    taken.streams = std::exchange(registry.streams, {});
    for (auto& [id, handle] : taken.streams)
        if (handle) handle->abort();
    for (auto& [key, engine] : taken.engines)
        if (engine) engine->calls->close();
    return taken;
}

std::string live_engine_key(Engine engine, std::string_view connection_id) {
    std::string key = "live:";
    key += engine_word(engine);
    key += ':';
    key += connection_id;
    return key;
}

}  // namespace quorv::container
