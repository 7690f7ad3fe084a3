// The records of the container client: the engine kinds, what to do to a container or a compose
// project, the environment a saved host belongs to, what an opened engine said about itself, and
// the list rows of its containers, images, volumes and networks (members in the order written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::records {

// Which engine a host runs: written "docker" or "podman".
enum class Engine { docker, podman };
BOOST_DESCRIBE_ENUM(Engine, docker, podman)

// One action on one container.
enum class ContainerAction { start, stop, restart, pause, unpause, kill, remove };
BOOST_DESCRIBE_ENUM(ContainerAction, start, stop, restart, pause, unpause, kill, remove)

// One action on one compose project.
enum class ComposeAction { up, down, restart, stop, start, pull };
BOOST_DESCRIBE_ENUM(ComposeAction, up, down, restart, stop, start, pull)

// The kind of place a saved host or cluster stands for; "none" when the user said nothing.
enum class Environment { none, development, staging, production };
BOOST_DESCRIBE_ENUM(Environment, none, development, staging, production)

// What an engine reported when it was opened; texts the engine left out are empty.
struct EngineInfo {
    Engine engine = Engine::docker;
    std::string version;
    std::string apiVersion;
    std::string os;
    std::string arch;
    // A compose command answers on the engine's host.
    bool compose = false;
    bool operator==(const EngineInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(EngineInfo, (), (engine, version, apiVersion, os, arch, compose))

// One container of a list.
struct ContainerInfo {
    std::string id;
    // The first name without its leading slashes.
    std::string name;
    std::string image;
    std::string state;
    std::string status;
    // Seconds since 1970-01-01 UTC.
    std::int64_t created = 0;
    // "0.0.0.0:8080->80/tcp" or "80/tcp", each once, in byte order.
    std::vector<std::string> ports;
    // The compose project and service labels; null without them.
    std::optional<std::string> project;
    std::optional<std::string> service;
    bool operator==(const ContainerInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContainerInfo, (), (id, name, image, state, status, created, ports, project, service))

// One image of a list.
struct ImageInfo {
    std::string id;
    std::vector<std::string> tags;
    // Bytes.
    std::int64_t size = 0;
    // Seconds since 1970-01-01 UTC.
    std::int64_t created = 0;
    // As the engine counts them (-1: not counted).
    std::int64_t containers = 0;
    bool operator==(const ImageInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ImageInfo, (), (id, tags, size, created, containers))

// One volume of a list; `created` is the engine's own text.
struct VolumeInfo {
    std::string name;
    std::string driver;
    std::string mountpoint;
    std::string created;
    bool operator==(const VolumeInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(VolumeInfo, (), (name, driver, mountpoint, created))

// One network of a list.
struct NetworkInfo {
    std::string id;
    std::string name;
    std::string driver;
    std::string scope;
    bool operator==(const NetworkInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(NetworkInfo, (), (id, name, driver, scope))

template <>
struct record_traits<EngineInfo> {
    static constexpr std::string_view name = "EngineInfo";
};
template <>
struct record_traits<ContainerInfo> {
    static constexpr std::string_view name = "ContainerInfo";
};
template <>
struct record_traits<ImageInfo> {
    static constexpr std::string_view name = "ImageInfo";
};
template <>
struct record_traits<VolumeInfo> {
    static constexpr std::string_view name = "VolumeInfo";
};
template <>
struct record_traits<NetworkInfo> {
    static constexpr std::string_view name = "NetworkInfo";
};

}  // namespace quorv::records
