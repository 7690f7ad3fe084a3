#include "process/capture.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/system/system_error.hpp>

#include <array>
#include <tuple>

#include "runtime/deadline.hpp"

namespace quorv::process {

namespace asio = boost::asio;

namespace {

asio::awaitable<Status> read_all(Descriptor& stream, std::string& into) {
    std::array<char, 16384> buffer;
    for (;;) {
        boost::system::error_code ec;
        const std::size_t n = co_await stream.async_read_some(asio::buffer(buffer),
                                                              asio::redirect_error(asio::use_awaitable, ec));
        into.append(buffer.data(), n);
        if (ec == asio::error::eof) co_return ok_status();
        // Cancelled (time ran out): no value at all, so the deadline's answer stands.
        if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
        if (ec) co_return make_error(Errc::io, ec.message());
    }
}

// Both streams to their end (read side by side, so neither pipe fills up), then the exit code.
asio::awaitable<Result<Captured>> collect(Child& child) {
    Captured got;
    auto out = read_all(child.out(), got.out);
    auto err = read_all(child.err(), got.err);
    auto both = runtime::both_of(std::move(out), std::move(err));
    std::tuple<Status, Status> read = co_await std::move(both);
    if (!std::get<0>(read).ok()) co_return std::get<0>(read).error();
    if (!std::get<1>(read).ok()) co_return std::get<1>(read).error();
    QUORV_CO_TRY(got.code, co_await child.wait());
    co_return got;
}

}  // namespace

asio::awaitable<CaptureResult> run_captured(ChildSpec spec, std::optional<std::chrono::milliseconds> limit) {
    auto executor = co_await asio::this_coro::executor;
    auto child = Child::start(executor, spec);
    if (!child) co_return RunFailure{false, false, child.message()};
    if (!limit) {
        Result<Captured> got = co_await collect(*child);
        if (!got) co_return RunFailure{true, false, got.message()};
        co_return std::move(*got);
    }
    auto run = collect(*child);
    std::optional<Result<Captured>> finished = co_await runtime::with_deadline(*limit, std::move(run));
    if (!finished) {
        child->kill_group();
        co_return RunFailure{true, true, {}};
    }
    if (!*finished) co_return RunFailure{true, false, finished->message()};
    co_return std::move(**finished);
}

}  // namespace quorv::process
