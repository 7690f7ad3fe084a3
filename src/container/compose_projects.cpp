#include "container/compose_projects.hpp"

#include <algorithm>
#include <map>
#include <utility>

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include "container/engine_api.hpp"
#include "net/url_encode.hpp"
#include "text/utf8.hpp"

namespace quorv::container {

namespace asio = boost::asio;
namespace json = boost::json;

namespace {

Error unreadable(std::string_view what) {
    return make_error(Errc::invalid_argument, "The engine's answer could not be read: " + std::string(what));
}

Error wrong_type(std::string_view field, std::string_view wanted) {
    return unreadable("`" + std::string(field) + "` is not " + std::string(wanted));
}

const json::value* member(const json::object& object, std::string_view key) {
    const auto* found = object.if_contains(key);
    if (found == nullptr || found->is_null()) return nullptr;
    return found;
}

Result<std::optional<std::string>> label_of(const json::object* labels, std::string_view label) {
    if (labels == nullptr) return std::optional<std::string>();
    const auto* value = member(*labels, label);
    if (value == nullptr) return std::optional<std::string>();
    if (!value->is_string()) return wrong_type(label, "a string");
    return std::optional<std::string>(std::string(value->get_string()));
}

Result<ComposeMember> member_of(const json::object& container) {
    ComposeMember out;
    if (const auto* state = member(container, "State")) {
        if (!state->is_string()) return wrong_type("State", "a string");
        out.state = state->get_string();
    }
    const json::object* labels = nullptr;
    if (const auto* value = member(container, "Labels")) {
        if (!value->is_object()) return wrong_type("Labels", "a map");
        labels = &value->get_object();
    }
    QUORV_TRY(out.project, label_of(labels, kProjectLabel));
    QUORV_TRY(out.service, label_of(labels, kServiceLabel));
    QUORV_TRY(out.working_dir, label_of(labels, kWorkingDirLabel));
    QUORV_TRY(out.config_files, label_of(labels, kConfigFilesLabel));
    return out;
}

// The label's file names: split at commas, each trimmed, empty ones dropped.
std::vector<std::string> config_files_of(std::string_view label) {
    std::vector<std::string> files;
    while (true) {
        const auto comma = label.find(',');
        const auto piece = text::trim_white_space(label.substr(0, comma));
        if (!piece.empty()) files.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        label.remove_prefix(comma + 1);
    }
    return files;
}

}  // namespace

Result<std::vector<ComposeMember>> parse_compose_members(std::string_view answer) {
    boost::system::error_code ec;
    const json::value value = json::parse(answer, ec);
    if (ec) return unreadable(ec.message());
    if (!value.is_array()) return wrong_type("the container list", "a list");
    std::vector<ComposeMember> members;
    members.reserve(value.get_array().size());
    for (const auto& element : value.get_array()) {
        if (!element.is_object()) return wrong_type("the container list", "a list of objects");
        QUORV_TRY(auto one, member_of(element.get_object()));
        members.push_back(std::move(one));
    }
    return members;
}

std::vector<ComposeProject> group_compose_projects(const std::vector<ComposeMember>& members) {
    std::map<std::string, ComposeProject, std::less<>> projects;
    for (const auto& container : members) {
        if (!container.project) continue;
        auto [at, added] = projects.try_emplace(*container.project);
        ComposeProject& project = at->second;
        if (added) project.name = *container.project;
        if (!project.workingDir && container.working_dir) project.workingDir = container.working_dir;
        if (project.configFiles.empty() && container.config_files)
            project.configFiles = config_files_of(*container.config_files);
        if (container.service && std::find(project.services.begin(), project.services.end(),
                                           *container.service) == project.services.end())
            project.services.push_back(*container.service);
        ++project.total;
        if (container.state == "running") ++project.running;
    }
    std::vector<ComposeProject> out;
    out.reserve(projects.size());
    for (auto& [name, project] : projects) {
        std::stable_sort(project.services.begin(), project.services.end());
        out.push_back(std::move(project));
    }
    return out;
}

asio::awaitable<Result<std::vector<ComposeProject>>> list_compose_projects(const net::Http1Client& client,
                                                                           std::string prefix) {
    std::string target = net::make_target("/containers/json", {{"all", "true"}, {"size", "false"}});
    QUORV_CO_TRY(auto body, co_await engine_get(client, std::move(prefix), std::move(target)));
    QUORV_CO_TRY(auto members, parse_compose_members(body));
    co_return group_compose_projects(members);
}

}  // namespace quorv::container
