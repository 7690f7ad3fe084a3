// The xauth source (src/x11/xauth.cpp) as the fuzz build compiles it, without the child process
// layer: clang 14 cannot emit UBSan's function-type check together with the fuzzer's coverage for
// a coroutine ("Cannot represent a difference across sections"), so that one check is off for
// this file alone; and the run of the xauth program is never reached by the listing's reader, so
// it stops the target if it ever is. The reader the target calls is the file's own.
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("function"))), apply_to = function)
#include "x11/xauth.cpp"

namespace quorv::x11 {

boost::asio::awaitable<Result<ChildRun>> run_child(std::string, std::vector<std::string>,
                                                   std::vector<std::pair<std::string, std::string>>,
                                                   std::chrono::steady_clock::duration) {
    __builtin_trap();
    co_return make_error(Errc::io, "not in the fuzz build");
}

}  // namespace quorv::x11
#pragma clang attribute pop
