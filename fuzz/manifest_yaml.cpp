// libFuzzer target: an object's document, YAML to JSON and back, over arbitrary text (anchors and
// aliases, deep nesting, tags, block scalars). Whatever the YAML reader accepts, written as YAML
// again, reads back as the same tree; text that is JSON, written as YAML, reads back as it was;
// the replace checks never fail otherwise than with their sentences.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "k8s/manifest_document.hpp"
#include "k8s/manifest_yaml.hpp"

using namespace quorv::k8s;

namespace {

void round_trips(const ManifestNode& tree) {
    const std::string yaml = write_yaml(tree);
    const auto back = read_yaml(yaml);
    if (!back.ok() || write_json(*back) != write_json(tree)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto read = read_yaml(text);
    if (read.ok()) {
        round_trips(*read);
    } else if (!read.message().starts_with(kNotValidYaml)) {
        __builtin_trap();
    }
    const auto body = replacement_body(text, "web");
    if (!body.ok() && !body.message().starts_with(kNotValidYaml) && body.message() != kNameChanged &&
        body.message() != kNoResourceVersion)
        __builtin_trap();
    if (const auto json = parse_json_tree(text); json.ok()) round_trips(*json);
    return 0;
}
