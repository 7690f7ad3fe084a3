// Compose projects, read from the labels the compose tool puts on every container it makes: the
// project's name, its working folder and configuration files on the engine's host, its services,
// and how many of its containers there are and run. Nothing is asked of the engine but its
// container list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/result.hpp"
#include "net/http1_client.hpp"
#include "records/traits.hpp"

namespace quorv::container {

inline constexpr std::string_view kProjectLabel = "com.docker.compose.project";
inline constexpr std::string_view kServiceLabel = "com.docker.compose.service";
inline constexpr std::string_view kWorkingDirLabel = "com.docker.compose.project.working_dir";
inline constexpr std::string_view kConfigFilesLabel = "com.docker.compose.project.config_files";

// One project of the containers page.
struct ComposeProject {
    std::string name;
    // From the first container that carries the label; null when none does.
    std::optional<std::string> workingDir;
    // From the first container whose label names any file, in the label's order.
    std::vector<std::string> configFiles;
    // Each service once, in byte order.
    std::vector<std::string> services;
    std::uint64_t running = 0;
    std::uint64_t total = 0;
    bool operator==(const ComposeProject&) const = default;
};
BOOST_DESCRIBE_STRUCT(ComposeProject, (), (name, workingDir, configFiles, services, running, total))

// What grouping needs of one container: its state word and its four compose labels (none when the
// container lacks the label).
struct ComposeMember {
    std::string state;
    std::optional<std::string> project;
    std::optional<std::string> service;
    std::optional<std::string> working_dir;
    std::optional<std::string> config_files;
};

// The members of GET /containers/json's answer, in the engine's order. A member the engine leaves
// out (or sends as null) is empty; another JSON type fails with "The engine's answer could not be
// read: ...", as does text that is not JSON.
Result<std::vector<ComposeMember>> parse_compose_members(std::string_view answer);

// The projects of `members`, by name in byte order; containers without the project label are left
// out.
std::vector<ComposeProject> group_compose_projects(const std::vector<ComposeMember>& members);

// GET /containers/json?all=true&size=false, grouped.
boost::asio::awaitable<Result<std::vector<ComposeProject>>> list_compose_projects(
    const net::Http1Client& client, std::string prefix);

}  // namespace quorv::container

namespace quorv::records {
template <>
struct record_traits<container::ComposeProject> {
    static constexpr std::string_view name = "ComposeProject";
};
}  // namespace quorv::records
