// The registry of opened engines: replacing under one key, taking a key out, and the switch-off
// that empties it and aborts every stream while a holder keeps its engine.
#include <gtest/gtest.h>

#include <memory>

#include "container/registry.hpp"

namespace quorv::container {
namespace {

// Counts the calls instead of setting a flag, so a stream aborted twice shows as 2 and fails a
// check for 1.
class CountingStream : public StreamHandle {
  public:
    void abort() noexcept override { ++aborted; }
    int aborted = 0;
};

// The engine is written both on the connection and in its info, so the two agree. The version is
// what lets a test tell two connections of one engine kind apart.
ConnectedEngine connected(Engine engine, std::string version) {
    ConnectedEngine c;
    c.engine = engine;
    c.info.engine = engine;
    c.info.version = std::move(version);
    return c;
}

TEST(ContainerRegistry, ALaterOpenUnderOneKeyReplacesTheEngineWhileAHolderKeepsTheFirst) {
    ContainerRegistry registry;
    register_engine(registry, "host-1", connected(Engine::podman, "4.3.1"), true);
    // This has to be taken before the second open, because afterwards the key leads to the 4.4.0
    // engine. The checks below then show that the replaced engine keeps both its version and its
    // read-only setting for whoever still holds it.
    const auto first = registry.engines.at("host-1");
    const EngineInfo info = register_engine(registry, "host-1", connected(Engine::podman, "4.4.0"), false);
    EXPECT_EQ(info.version, "4.4.0");
    ASSERT_EQ(registry.engines.size(), 1U);
    EXPECT_FALSE(registry.engines.at("host-1")->read_only);
    EXPECT_EQ(first->info.version, "4.3.1");
    EXPECT_TRUE(first->read_only);
}

TEST(ContainerRegistry, TakingAKeyHandsBackItsEngineAndAnUnknownKeyIsNoError) {
    ContainerRegistry registry;
    register_engine(registry, live_engine_key(Engine::docker, "c1"), connected(Engine::docker, "20.10"),
                    false);
    // The same id c1 under another engine gives another key, live:podman:c1 beside live:docker:c1,
    // so this adds a second entry and replaces nothing.
    register_engine(registry, live_engine_key(Engine::podman, "c1"), connected(Engine::podman, "4.3"), false);
    EXPECT_EQ(take_engine(registry, "live:docker:c1")->engine, Engine::docker);
    // The first take removed the entry, so the same key now yields null.
    EXPECT_EQ(take_engine(registry, "live:docker:c1"), nullptr);
    EXPECT_EQ(take_engine(registry, "Live:podman:c1"), nullptr);  // keys match exactly
    EXPECT_EQ(registry.engines.count("live:podman:c1"), 1U);
}

TEST(ContainerRegistry, TurningContainersOffEmptiesTheEnginesAndAbortsEveryStream) {
    ContainerRegistry registry;
    register_engine(registry, "a", connected(Engine::docker, "1"), false);
    auto logs = std::make_shared<CountingStream>();
    auto files = std::make_shared<CountingStream>();
    registry.streams.emplace("s1", logs);
    registry.streams.emplace("s2", files);
    // The answer carries the engines out of the registry, so they outlive the call that emptied
    // it.
    const ContainerRegistry taken = close_all_engines(registry);
    EXPECT_TRUE(registry.engines.empty());
    EXPECT_TRUE(registry.streams.empty());
    EXPECT_EQ(taken.engines.size(), 1U);
    EXPECT_EQ(logs->aborted, 1);
    EXPECT_EQ(files->aborted, 1);
}

}  // namespace
}  // namespace quorv::container
