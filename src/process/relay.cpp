#include "process/relay.hpp"

#include <string>
#include <tuple>
#include <utility>

#include "process/line_pump.hpp"
#include "runtime/deadline.hpp"

namespace quorv::process {

namespace asio = boost::asio;

namespace {

asio::awaitable<Status> relay(Descriptor& pipe, const StreamLineSink& sink, std::string_view stream) {
    co_return co_await pump_lines(pipe, [&sink, stream](std::string_view line) { sink(stream, line); });
}

}  // namespace

asio::awaitable<Result<int>> relay_until_exit(Child& child, StreamLineSink sink) {
    auto out = relay(child.out(), sink, "stdout");
    auto err = relay(child.err(), sink, "stderr");
    auto exit = child.wait();
    auto streams = runtime::both_of(std::move(out), std::move(err));
    auto all = runtime::both_of(std::move(streams), std::move(exit));
    std::tuple<std::tuple<Status, Status>, Result<int>> finished = co_await std::move(all);
    co_return std::move(std::get<1>(finished));
}

}  // namespace quorv::process
