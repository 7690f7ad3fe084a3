// The credential plug-in source (src/k8s/exec_plugin.cpp) as the fuzz build compiles it, without
// the process layer: clang 14 cannot emit UBSan's function-type check together with the fuzzer's
// coverage for a coroutine ("Cannot represent a difference across sections"), so that one check is
// off for this file alone; and the plug-in's run is never reached by the reader of its output, so
// what it would start stops the target if it ever is. The reader the target calls is the file's own.
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("function"))), apply_to = function)
#include "k8s/exec_plugin.cpp"

namespace quorv::process {

Environment current_environment() {
    __builtin_trap();
}

void set_environment_value(Environment&, std::string_view, std::string_view) {
    __builtin_trap();
}

boost::asio::awaitable<CaptureResult> run_captured(ChildSpec, std::optional<std::chrono::milliseconds>) {
    __builtin_trap();
    co_return RunFailure{};
}

}  // namespace quorv::process
#pragma clang attribute pop
