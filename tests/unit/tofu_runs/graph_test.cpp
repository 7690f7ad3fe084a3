// The dependency graph: references found in field texts, what gives no edge, levels and positions,
// and a cycle that still ends.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <map>

#include "records/records.hpp"
#include "tofu/readers/dependency_graph.hpp"

namespace quorv::tofu {
namespace {

// A type of this test alone, so graph_resources has to accept any type with such members. Their
// names are part of that agreement, and renaming one here can break the build.
struct Resource {
    std::string id;
    std::string resourceType;
    std::string logicalName;
    std::string providerId = "aws";
    // A std::map is walked in key order, not in the order the fields are written in below.
    std::map<std::string, boost::json::value> fields;
};

DependencyGraph graph(const std::vector<Resource>& resources) {
    return build_dependency_graph(graph_resources(resources));
}

TEST(DependencyGraph, EdgesFromReferences) {
    EXPECT_EQ(records::to_json(graph({})), R"({"nodes":[],"edges":[]})");
    // Holds the texts that give no edge: a resource naming itself (self in A), data, var, local
    // and module references, a name in other letter case, and a number.
    const std::vector<Resource> resources = {
        {"A", "aws_vpc", "main", "aws", {{"cidr", "10.0.0.0/16"}, {"self", "aws_vpc.main.id"}}},
        {"S1", "aws_subnet", "a", "aws", {{"vpc_id", "${aws_vpc.main.id}"}}},
        {"S2", "aws_subnet", "b", "aws", {{"vpc_id", "aws_vpc.main.id aws_vpc.main.arn"}}},
        {"I",
         "aws_instance",
         "web",
         "aws",
         {{"subnets", boost::json::parse(R"(["aws_subnet.a.id","aws_subnet.b.id"])")},
          {"ami", "data.aws_ami.ubuntu.id"},
          {"region", "var.region local.tags module.net.vpc_id AWS_VPC.main"},
          {"count", 3}}},
    };
    const DependencyGraph g = graph(resources);
    // An edge runs from the resource that holds the reference to the one it names, with the field
    // last. S2 names the VPC twice in one field and gets two equal edges. References inside an
    // array count under the array's field, as with subnets.
    const std::vector<GraphEdge> edges = {{"S1", "A", "vpc_id"},
                                          {"S2", "A", "vpc_id"},
                                          {"S2", "A", "vpc_id"},
                                          {"I", "S1", "subnets"},
                                          {"I", "S2", "subnets"}};
    EXPECT_EQ(g.edges, edges);
    const std::vector<GraphNode> nodes = {
        {"A", "aws_vpc.main", "aws_vpc", "aws", 0, 0},
        {"S1", "aws_subnet.a", "aws_subnet", "aws", 0, 160},
        {"S2", "aws_subnet.b", "aws_subnet", "aws", 220, 160},
        {"I", "aws_instance.web", "aws_instance", "aws", 0, 320},
    };
    EXPECT_EQ(g.nodes, nodes);
}

TEST(DependencyGraph, ACycleEndsAndThreeOnALevel) {
    // X and Y refer to each other, so neither can be placed after the other. Both edges stay, and
    // the x of 220 puts the second node beside the first.
    const std::vector<Resource> cycle = {
        {"X", "null_resource", "x", "null", {{"t", "null_resource.y.id"}}},
        {"Y", "null_resource", "y", "null", {{"t", "null_resource.x.id"}}},
    };
    const DependencyGraph g = graph(cycle);
    EXPECT_EQ(g.edges.size(), 2u);
    ASSERT_EQ(g.nodes.size(), 2u);
    EXPECT_EQ(g.nodes[0].y, 0);
    EXPECT_EQ(g.nodes[1].x, 220);
    // The nodes come out by level, not in input order: R, Z and W refer to nothing and lead the
    // list at x 0, 220 and 440, while the cycle of X and Y follows.
    const std::vector<Resource> fed = {
        {"R", "null_resource", "root", "null", {}},
        {"X", "null_resource", "x", "null", {{"t", "null_resource.y.id null_resource.root.id"}}},
        {"Y", "null_resource", "y", "null", {{"t", "null_resource.x.id"}}},
        {"Z", "null_resource", "z", "null", {}},
        {"W", "null_resource", "w", "null", {}},
    };
    const DependencyGraph h = graph(fed);
    ASSERT_EQ(h.nodes.size(), 5u);
    EXPECT_EQ(h.nodes[0].id, "R");
    EXPECT_EQ(h.nodes[1].id, "Z");
    EXPECT_EQ(h.nodes[2].id, "W");
    EXPECT_EQ(h.nodes[2].x, 440);
    // Five resources can form at most the levels 0 to 4, so y may not exceed 640. The bound
    // catches a cycle that keeps pushing its nodes down, without fixing where X and Y end up.
    for (const GraphNode& n : h.nodes) EXPECT_LE(n.y, 160.0 * 4);
}

}  // namespace
}  // namespace quorv::tofu
