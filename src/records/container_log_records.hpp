// The records of container logs: the view options of a live log, one log file found inside a
// container, and the saved log rules of a container host or cluster (where a rule applies, which
// files it reads, its label).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/traits.hpp"

namespace quorv::records {

// How much past output a live log shows and whether every line carries the engine's time stamp.
struct LogView {
    std::uint32_t tail = 0;
    std::optional<std::uint32_t> sinceSecs;
    bool timestamps = false;
    bool operator==(const LogView&) const = default;
};
BOOST_DESCRIBE_STRUCT(LogView, (), (tail, sinceSecs, timestamps))

template <>
struct record_traits<LogView> {
    static constexpr std::string_view name = "LogView";
    static constexpr std::string_view defaults[] = {"timestamps"};
};

// One file inside a container that looks like a log; size and time are those of the link's target
// when it was found as a link.
struct LogFileEntry {
    std::string path;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    bool open = false;
    bool link = false;
    bool operator==(const LogFileEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(LogFileEntry, (), (path, size, modified, open, link))

namespace log_scope {
struct Service {
    std::string project;
    std::string service;
    bool operator==(const Service&) const = default;
};
BOOST_DESCRIBE_STRUCT(Service, (), (project, service))
struct Container {
    std::string name;
    bool operator==(const Container&) const = default;
};
BOOST_DESCRIBE_STRUCT(Container, (), (name))
struct PodContainer {
    std::string namespace_;
    std::string container;
    bool operator==(const PodContainer&) const = default;
};
BOOST_DESCRIBE_STRUCT(PodContainer, (), (namespace_, container))
struct Host {
    bool operator==(const Host&) const = default;
};
BOOST_DESCRIBE_STRUCT(Host, (), ())
}  // namespace log_scope

template <>
struct record_traits<log_scope::PodContainer> {
    static constexpr rename keys[] = {{"namespace_", "namespace"}};
};

// Where a log rule applies.
struct LogScope
    : variant_of<log_scope::Service, log_scope::Container, log_scope::PodContainer, log_scope::Host> {
    using variant_of::variant_of;
};

template <>
struct record_traits<LogScope> {
    static constexpr std::string_view name = "Scope";
    static constexpr tagging form = tagging::internal;
    static constexpr std::string_view tag = "kind";
    static constexpr std::string_view names[] = {"service", "container", "podContainer", "host"};
    static constexpr std::string_view variant_names[] = {"Service", "Container", "PodContainer", "Host"};
};

// The files to offer where a scope applies, kept as the user gave them.
struct LogRule {
    LogScope scope;
    std::vector<std::string> paths;
    std::optional<std::string> label;
    bool operator==(const LogRule&) const = default;
};
BOOST_DESCRIBE_STRUCT(LogRule, (), (scope, paths, label))

template <>
struct record_traits<LogRule> {
    static constexpr std::string_view name = "LogRule";
};

// The saved rules of one container host or cluster, in the order they were given.
struct LogSources {
    std::string owner;
    std::vector<LogRule> rules;
    bool operator==(const LogSources&) const = default;
};
BOOST_DESCRIBE_STRUCT(LogSources, (), (owner, rules))

template <>
struct record_traits<LogSources> {
    static constexpr std::string_view name = "LogSources";
};

}  // namespace quorv::records
