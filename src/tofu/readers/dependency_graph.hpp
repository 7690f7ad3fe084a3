// The dependency graph of a project's resources, drawn from the project record alone: one node per
// resource, one edge per place where a field value names another resource by "<type>.<name>", and
// a position per node (220 apart within a level, 160 between levels).
//
// Levels: a breadth-first pass from the resources that refer to no other resource (level 0); a
// resource that refers to one at level L is at least at level L + 1, so what a resource needs is
// drawn above it. A level never passes the number of resources less one, which ends the pass when
// references form a cycle; resources the pass never reaches (a cycle with nothing outside it to
// start from) stay at level 0.
#pragma once

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/traits.hpp"

namespace quorv::tofu {

struct GraphNode {
    std::string id;
    std::string label;
    std::string resourceType;
    std::string providerId;
    double x = 0;
    double y = 0;
    bool operator==(const GraphNode&) const = default;
};
BOOST_DESCRIBE_STRUCT(GraphNode, (), (id, label, resourceType, providerId, x, y))

struct GraphEdge {
    std::string fromId;
    std::string toId;
    std::string label;
    bool operator==(const GraphEdge&) const = default;
};
BOOST_DESCRIBE_STRUCT(GraphEdge, (), (fromId, toId, label))

struct DependencyGraph {
    std::vector<GraphNode> nodes;
    std::vector<GraphEdge> edges;
    bool operator==(const DependencyGraph&) const = default;
};
BOOST_DESCRIBE_STRUCT(DependencyGraph, (), (nodes, edges))

// What the graph needs of one resource: its identity and the text searched in each field (a text
// value itself, any other value as compact JSON).
struct GraphResource {
    std::string id;
    std::string resourceType;
    std::string logicalName;
    std::string providerId;
    std::vector<std::pair<std::string, std::string>> fields;
};

// The searched text of a field value.
inline std::string field_search_text(const boost::json::value& v) {
    if (v.is_string()) return std::string(v.get_string());
    return boost::json::serialize(v);
}

DependencyGraph build_dependency_graph(const std::vector<GraphResource>& resources);

// From any resource record with id, resourceType, logicalName, providerId and a map `fields` of
// names to JSON values.
template <class Resources>
std::vector<GraphResource> graph_resources(const Resources& resources) {
    std::vector<GraphResource> list;
    for (const auto& r : resources) {
        GraphResource g{r.id, r.resourceType, r.logicalName, r.providerId, {}};
        for (const auto& [name, value] : r.fields)
            g.fields.emplace_back(std::string(name), field_search_text(value));
        list.push_back(std::move(g));
    }
    return list;
}

}  // namespace quorv::tofu
