/*
 * Builds a drawable graph from resource records by searching their field texts for addresses of
 * other resources. The edges found are also kept as index lists, from which the levels are
 * computed; levels and the order within them then give each node its position. Indexes refer to
 * the input vector throughout, so it must not change between the steps.
 */
#include "tofu/readers/dependency_graph.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <regex>
#include <unordered_map>

namespace quorv::tofu {

namespace {

// Per resource, the indexes of the resources it refers to (one entry per edge).
struct Found {
    std::vector<GraphEdge> edges;
    std::vector<std::vector<std::size_t>> refers_to;
};

Found find_edges(const std::vector<GraphResource>& resources) {
    // When two resources share an address, references lead to the later one.
    std::unordered_map<std::string, std::size_t> by_address;
    for (std::size_t i = 0; i < resources.size(); ++i)
        by_address[resources[i].resourceType + "." + resources[i].logicalName] = i;
    // The type must hold an underscore and be lower case: "${aws_vpc.main.id}" gives aws_vpc and
    // main, while "var.region" does not match.
    static const std::regex pattern(R"(([a-z][a-z0-9]*_[a-z][a-z0-9_]*)\.([a-z_][a-z0-9_]*))");
    Found found;
    found.refers_to.resize(resources.size());
    for (std::size_t i = 0; i < resources.size(); ++i) {
        const GraphResource& r = resources[i];
        for (const auto& [name, text] : r.fields) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
                 it != std::sregex_iterator(); ++it) {
                const auto address = (*it)[1].str() + "." + (*it)[2].str();
                const auto target = by_address.find(address);
                if (target == by_address.end()) continue;
                const GraphResource& to = resources[target->second];
                // Compared by id, not index, so a resource naming itself gets no edge and cannot
                // raise its own level.
                if (to.id == r.id) continue;
                found.edges.push_back({r.id, to.id, name});
                found.refers_to[i].push_back(target->second);
            }
        }
    }
    return found;
}

// Walks from referred-to resources to those that refer to them, giving each the length of its
// longest chain. If A refers to B and C, and B to C, then C is 0, A and B first become 1, and B
// then lifts A to 2.
std::vector<std::size_t> levels_of(const std::vector<GraphResource>& resources, const Found& found) {
    const std::size_t n = resources.size();
    std::vector<std::vector<std::size_t>> referred_by(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t t : found.refers_to[i]) referred_by[t].push_back(i);
    std::vector<std::size_t> level(n, 0);
    std::deque<std::size_t> queue;
    for (std::size_t i = 0; i < n; ++i)
        if (found.refers_to[i].empty()) queue.push_back(i);
    while (!queue.empty()) {
        const std::size_t taken = queue.front();
        queue.pop_front();
        const std::size_t next = level[taken] + 1;
        // Without this bound a cycle reachable from a level 0 resource would raise its members
        // forever.
        if (next >= n) continue;
        for (std::size_t r : referred_by[taken]) {
            // A resource is queued again only when its level rises, so that its own referrers are
            // raised too.
            if (next <= level[r]) continue;
            level[r] = next;
            queue.push_back(r);
        }
    }
    return level;
}

}  // namespace

DependencyGraph build_dependency_graph(const std::vector<GraphResource>& resources) {
    DependencyGraph graph;
    if (resources.empty()) return graph;
    Found found = find_edges(resources);
    const std::vector<std::size_t> level = levels_of(resources, found);
    // Two resources with one id both carry the data of the later one.
    std::unordered_map<std::string, std::size_t> last_of_id;
    for (std::size_t i = 0; i < resources.size(); ++i) last_of_id[resources[i].id] = i;
    std::map<std::size_t, std::vector<std::size_t>> by_level;
    for (std::size_t i = 0; i < resources.size(); ++i) by_level[level[i]].push_back(i);
    for (const auto& [lvl, members] : by_level) {
        for (std::size_t pos = 0; pos < members.size(); ++pos) {
            // Every input resource still gets a node, placed by its own level but filled from the
            // last resource with its id. The third member of level 2 stands at x 440, y 320.
            const GraphResource& r = resources[last_of_id[resources[members[pos]].id]];
            graph.nodes.push_back({r.id, r.resourceType + "." + r.logicalName, r.resourceType, r.providerId,
                                   220.0 * static_cast<double>(pos), 160.0 * static_cast<double>(lvl)});
        }
    }
    graph.edges = std::move(found.edges);
    return graph;
}

}  // namespace quorv::tofu
