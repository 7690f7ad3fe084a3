/*
 * Turns a server's JSON answer into YAML for editing, and edited YAML back into a JSON request
 * body, both by way of a ManifestNode tree. On the way out the tree loses its managed fields and
 * is reordered. On the way back it is only checked, never reordered or completed, so what was read
 * is what gets sent.
 */
#include "k8s/manifest_document.hpp"

#include <algorithm>
#include <array>

#include "k8s/manifest_yaml.hpp"

namespace quorv::k8s {

namespace {

using Type = ManifestNode::Type;

}  // namespace

// Compares keys as std::string does, by unsigned byte, so "Zone" comes before "app". Members are
// sorted, but the elements of a sequence keep their places, since their order carries meaning.
void sort_manifest_keys(ManifestNode& node) {
    if (node.type == Type::mapping)
        std::stable_sort(node.members.begin(), node.members.end(),
                         [](const ManifestMember& a, const ManifestMember& b) { return a.key < b.key; });
    for (ManifestMember& member : node.members) sort_manifest_keys(member.value);
    for (ManifestNode& item : node.items) sort_manifest_keys(item);
}

void order_manifest(ManifestNode& object) {
    sort_manifest_keys(object);
    if (object.type != Type::mapping) return;
    // apiVersion, kind, metadata, then the rest (already in byte order).
    constexpr std::array<std::string_view, 3> kFirst = {"apiVersion", "kind", "metadata"};
    // Gives 0, 1 or 2 for the leading keys and 3 for all others. Because the sort below is stable,
    // equal ranks stay in byte order: status, kind, spec, apiVersion ends as apiVersion, kind,
    // spec, status. Only the top level is treated so; a `metadata` deeper down stays in byte
    // order.
    auto rank = [&](const std::string& key) {
        const auto found = std::find(kFirst.begin(), kFirst.end(), key);
        return static_cast<std::size_t>(found - kFirst.begin());
    };
    std::stable_sort(
        object.members.begin(), object.members.end(),
        [&](const ManifestMember& a, const ManifestMember& b) { return rank(a.key) < rank(b.key); });
}

Result<std::string> object_yaml(std::string_view json_answer) {
    QUORV_TRY(ManifestNode object, parse_json_tree(json_answer));
    if (object.type != Type::mapping)
        return make_error(Errc::invalid_argument, "The answer is not a Kubernetes object");
    if (ManifestNode* metadata = object.find("metadata")) metadata->erase("managedFields");
    order_manifest(object);
    return write_yaml(object);
}

Result<std::string> replacement_body(std::string_view yaml, std::string_view name) {
    QUORV_TRY(ManifestNode document, read_yaml(yaml));
    if (document.type != Type::mapping)
        return make_error(Errc::invalid_argument,
                          std::string(kNotValidYaml) + "the document is not a mapping");
    const ManifestNode* metadata = document.find("metadata");
    // A null `metadata` passes here and is then refused by the name check, as find() gives null
    // for anything but a mapping.
    if (metadata != nullptr && metadata->type != Type::mapping && metadata->type != Type::null)
        return make_error(Errc::invalid_argument, std::string(kNotValidYaml) + "metadata is not a mapping");
    const ManifestNode* given = metadata != nullptr ? metadata->find("name") : nullptr;
    // The type counts too: an unquoted 123 is read as a number and refused even when the name is
    // "123".
    if (given == nullptr || given->type != Type::string || given->text != name)
        return make_error(Errc::invalid_argument, std::string(kNameChanged));
    // `metadata` cannot be null here, since a name was found in it.
    const ManifestNode* version = metadata->find("resourceVersion");
    if (version == nullptr || version->type == Type::null)
        return make_error(Errc::invalid_argument, std::string(kNoResourceVersion));
    return write_json(document);
}

}  // namespace quorv::k8s
