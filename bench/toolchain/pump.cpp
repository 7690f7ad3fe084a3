// The line pump's throughput (scripts/bench-toolchain.sh): a child started by the process runner
// writes lines, the pump reads its standard output to the end into a counting sink, and the child
// is waited for. Prints the line count, then "ms <wall milliseconds>".
//   toolchain_bench_pump BYTES
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>

#include "process/child.hpp"
#include "process/line_pump.hpp"
#include "runtime/runtime.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: toolchain_bench_pump BYTES\n");
        return 2;
    }
    using namespace quorv;
    using namespace boost::asio::experimental::awaitable_operators;
    const std::string bytes = argv[1];
    // The same generator the reference counts with wc -l.
    const std::string script =
        "yes 'ok: [host-042] => (item=/etc/ansible/roles/common/tasks/main.yml) changed=0' | head -c " +
        bytes;
    runtime::Runtime rt{2, 2};
    std::uint64_t lines = 0;
    const auto start = std::chrono::steady_clock::now();
    const int code = rt.block_on([&]() -> boost::asio::awaitable<int> {
        auto executor = co_await boost::asio::this_coro::executor;
        const process::ChildSpec spec{"sh", {"-c", script}, {"PATH=/usr/bin:/bin"}};
        auto child = process::Child::start(executor, spec);
        if (!child) co_return -1;
        auto out = process::pump_lines(child->out(), [&lines](std::string_view) { ++lines; });
        auto all = std::move(out) && child->wait();
        std::tuple<Status, Result<int>> ended = co_await std::move(all);
        if (!std::get<0>(ended).ok() || !std::get<1>(ended)) co_return -2;
        co_return *std::get<1>(ended);
    }());
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (code != 0) {
        std::fprintf(stderr, "the child failed (%d)\n", code);
        return 1;
    }
    std::printf("%llu\nms %.3f\n", static_cast<unsigned long long>(lines), ms);
    return 0;
}
