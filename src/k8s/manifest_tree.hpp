// An object's document as a tree that keeps what the API server wrote exactly: numbers as their
// decimal text (an integer of any size stays exact), mappings in their order. Read from the
// server's JSON answer or from YAML the user edited; written as JSON text or as YAML.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace quorv::k8s {

// The deepest nesting of mappings and sequences read (JSON or YAML).
inline constexpr std::size_t kMaxManifestDepth = 256;

struct ManifestMember;

struct ManifestNode {
    enum class Type { null, boolean, number, string, mapping, sequence };
    Type type = Type::null;
    // boolean: "true" or "false"; number: JSON number text; string: the text.
    std::string text;
    std::vector<ManifestMember> members;  // mapping
    std::vector<ManifestNode> items;      // sequence

    static ManifestNode string_node(std::string text);
    // The member `key` of a mapping (null when absent or not a mapping).
    const ManifestNode* find(std::string_view key) const;
    ManifestNode* find(std::string_view key);
    // Removes the member `key` of a mapping, when there is one.
    void erase(std::string_view key);
};

// One member of a mapping: its key and its value.
struct ManifestMember {
    std::string key;
    ManifestNode value;
};

inline ManifestNode ManifestNode::string_node(std::string text) {
    ManifestNode node;
    node.type = Type::string;
    node.text = std::move(text);
    return node;
}

bool operator==(const ManifestNode& a, const ManifestNode& b);
bool operator==(const ManifestMember& a, const ManifestMember& b);

// A JSON text as a tree, numbers kept as written. Failure: "The answer is not JSON: …".
Result<ManifestNode> parse_json_tree(std::string_view text);
// Compact JSON text of the tree (strings escaped as JSON needs, numbers as held).
std::string write_json(const ManifestNode& node);

}  // namespace quorv::k8s
