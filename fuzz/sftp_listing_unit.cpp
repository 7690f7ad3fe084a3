// The explorer's listing source (src/sftp/listing.cpp) as the fuzz build compiles it, without the
// SSH layer: clang 14 cannot emit UBSan's function-type check together with the fuzzer's coverage
// for a coroutine ("Cannot represent a difference across sections"), so that one check is off for
// this file alone; and the remote run the listing command goes through is never reached by the
// parsers, so it stops the target if it ever is. The parsers the target calls are the file's own.
// (Functions of the common headers, defined before, keep the check: the attribute is not for them.)
#pragma clang diagnostic ignored "-Wignored-attributes"
#pragma clang attribute push(__attribute__((no_sanitize("function"))), apply_to = function)
#include "sftp/listing.cpp"

namespace quorv::sftp {

boost::asio::awaitable<Result<std::string>> run_checked(
    std::shared_ptr<ssh::SharedConnection>, std::string, FailureWords, ssh::client::ExecLimits,
    std::optional<std::chrono::steady_clock::time_point>) {
    __builtin_trap();
    co_return std::string();
}

}  // namespace quorv::sftp
#pragma clang attribute pop
