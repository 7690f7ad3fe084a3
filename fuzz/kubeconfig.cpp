// libFuzzer target: the kubeconfig reader over arbitrary text (several YAML documents, anchors,
// deep nesting). Whatever it accepts keeps its rules: every listed context has a body in the
// configuration, its first such entry, and its server is the later cluster of its name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "k8s/kubeconfig.hpp"

using namespace quorv::k8s;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto config = read_kubeconfig(text);
    const auto contexts = read_kube_contexts(text);
    if (config.ok() != contexts.ok()) __builtin_trap();
    if (!config.ok()) {
        if (!contexts.message().starts_with(kNotKubeconfig)) __builtin_trap();
        return 0;
    }
    for (const ContextRow& row : contexts->contexts) {
        const KubeContextBody* body = config->context(row.name);
        if (body == nullptr) __builtin_trap();
        const auto* cluster = config->cluster(row.cluster);
        const std::string server =
            cluster != nullptr && cluster->body ? cluster->body->server.value_or("") : "";
        if (server != row.server) __builtin_trap();
    }
    if (contexts->current != config->current_context) __builtin_trap();
    return 0;
}
