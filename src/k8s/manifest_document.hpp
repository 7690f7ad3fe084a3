// An object's document as the page edits it: the server's JSON answer written as YAML (without
// `metadata.managedFields`; apiVersion, kind and metadata first, every other key in ascending byte
// order at every depth), and edited YAML checked and turned into the JSON body of a replace, which
// is the document exactly as read.
#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "k8s/manifest_tree.hpp"

namespace quorv::k8s {

inline constexpr std::string_view kNameChanged =
    "The name cannot be changed here; that would be a different object.";
inline constexpr std::string_view kNoResourceVersion =
    "metadata.resourceVersion is missing; it is how a change made meanwhile is detected.";

// Failure: the answer is not a JSON object.
Result<std::string> object_yaml(std::string_view json_answer);

// The keys of every mapping, at any depth, in ascending byte order.
void sort_manifest_keys(ManifestNode& node);

// The keys put in order as object_yaml writes them (for a tree read from JSON).
void order_manifest(ManifestNode& object);

// Failure: "Not valid YAML: …" (also for a document that is not a mapping), then the name sentence
// (no `metadata.name`, or one that is not `name`), then the resource-version sentence (no
// `metadata.resourceVersion`; an empty text passes).
Result<std::string> replacement_body(std::string_view yaml, std::string_view name);

}  // namespace quorv::k8s
