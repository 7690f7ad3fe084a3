// libFuzzer target: the reading of a Kubernetes credential plug-in's standard output (an
// ExecCredential) over arbitrary text. The first byte picks the version the kubeconfig asks for
// (v1 or v1beta1); the rest is what the plug-in printed. A credential read has a token; a
// refusal is a sentence.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "k8s/exec_plugin.hpp"

using namespace quorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view version =
        data[0] % 2 == 0 ? "client.authentication.k8s.io/v1" : "client.authentication.k8s.io/v1beta1";
    const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
    auto credential = k8s::read_exec_credential(output, version);
    if (!credential.ok()) {
        if (credential.message().empty()) __builtin_trap();
        return 0;
    }
    if (credential->token.empty()) __builtin_trap();
    return 0;
}
