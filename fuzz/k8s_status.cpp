// libFuzzer target: the Kubernetes client's reading of the API server's Status objects: the body of
// a failure answer made into the command's error, and a command's final Status (from its WebSocket)
// read for the failure's message. The input's first two bytes choose the HTTP status (400 plus
// their big-endian value modulo 200); the rest is the body. The target asks only that neither
// crashes, leaks or runs past the fuzzer's time and memory limits.
//
// Seeds (fuzz/seeds/k8s_status/), written as the API server's Status answers (kube-apiserver's
// metav1.Status, as `kubectl get --raw` shows them) and the exec stream's final Status:
//   not-found       404 NotFound for a missing pod, with details
//   forbidden       403 Forbidden for a service account's list of pods in kube-system
//   unauthorized    401 Unauthorized (an expired token)
//   conflict        409 AlreadyExists on create
//   unavailable     503 with the plain text a proxy in front of the server answers
//   exec-success    the exec channel's final Status of a command that exited 0
//   exec-failure    the exec channel's final Status of a command that exited 3 (NonZeroExitCode)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "k8s/status_answer.hpp"

using namespace quorv::k8s;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned http_status = 400U + ((static_cast<unsigned>(data[0]) << 8U | data[1]) % 200U);
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    (void)status_error(http_status, body);
    (void)exec_status_failure(body);
    return 0;
}
