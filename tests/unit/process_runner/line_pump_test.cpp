// The line pump: where lines end, what a CR or a bad byte does, and that a real child's output
// arrives whole, each stream to its end.
#include <gtest/gtest.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "process/child.hpp"
#include "process/line_pump.hpp"
#include "runtime/runtime.hpp"

namespace quorv::process {
namespace {

std::vector<std::string> split(const std::vector<std::string>& chunks) {
    std::vector<std::string> lines;
    LineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); });
    for (const std::string& chunk : chunks) splitter.feed(chunk);
    splitter.finish();
    return lines;
}

TEST(LineSplitter, LinesAsTheyEnd) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::vector<std::string> chunks;
        Lines lines;
    };
    const Case cases[] = {
        {{"a\nb\n"}, {"a", "b"}},
        {{"a\r\nb\r\n"}, {"a", "b"}},
        {{"a\r", "\nb"}, {"a", "b"}},                    // CR LF split between reads; no LF at the end
        {{"\n\n"}, {"", ""}},                            // empty lines count
        {{"a\rb\n"}, {"a\rb"}},                          // a lone CR stays
        {{"x\xff", "y\nz\n"}, {"x\xEF\xBF\xBDy", "z"}},  // a bad byte becomes U+FFFD, the next line follows
        {{"\xC3", "\xA9\n"}, {"\xC3\xA9"}},              // a character split between reads is whole
        {{""}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.chunks), c.lines);
}

// A line without end is handed on in pieces of the bound, cut between characters, so what is held
// stays within one piece however long the line grows.
TEST(LineSplitter, AnEndlessLineComesInPiecesOfTheBound) {
    const std::string e_acute = "\xC3\xA9";
    std::vector<std::string> lines;
    std::size_t held_most = 0;
    LineSplitter splitter([&](std::string_view line) {
        lines.emplace_back(line);
        held_most = std::max(held_most, line.size());
    });
    // One byte short of the bound, then a two-byte character across it, then 3 MiB more.
    splitter.feed(std::string(kMaxLineBytes - 1, 'x') + e_acute);
    for (int i = 0; i < 48; ++i) splitter.feed(std::string(64 * 1024, 'y'));
    EXPECT_LE(held_most, kMaxLineBytes);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0], std::string(kMaxLineBytes - 1, 'x'));
    EXPECT_TRUE(lines[1].starts_with(e_acute));
    splitter.feed("\r\nnext\n");
    splitter.finish();
    std::size_t total = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) total += lines[i].size();
    EXPECT_EQ(total, kMaxLineBytes - 1 + e_acute.size() + 48 * 64 * 1024);
    EXPECT_EQ(lines.back(), "next");
    for (const auto& line : lines) EXPECT_LE(line.size(), kMaxLineBytes);
}

TEST(LinePump, BothStreamsOfARealChildToTheirEnds) {
    runtime::Runtime rt{2, 2};
    using namespace boost::asio::experimental::awaitable_operators;
    // 3000 numbered lines on each stream, a long line of 20000 bytes, and no LF at the end.
    const std::string script =
        "i=0; while [ $i -lt 3000 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i+1)); done; "
        "head -c 20000 /dev/zero | tr '\\0' y; echo; printf tail";
    std::vector<std::string> out;
    std::vector<std::string> err;
    const int code = rt.block_on([&]() -> boost::asio::awaitable<int> {
        auto executor = co_await boost::asio::this_coro::executor;
        const ChildSpec spec{"sh", {"-c", script}, {"PATH=/usr/bin:/bin"}};
        auto child = Child::start(executor, spec);
        if (!child) co_return -1;
        auto a = pump_lines(child->out(), [&out](std::string_view line) { out.emplace_back(line); });
        auto b = pump_lines(child->err(), [&err](std::string_view line) { err.emplace_back(line); });
        auto all = std::move(a) && std::move(b) && child->wait();
        std::tuple<Status, Status, Result<int>> ended = co_await std::move(all);
        co_return std::get<2>(ended) ? *std::get<2>(ended) : -2;
    }());
    EXPECT_EQ(code, 0);
    ASSERT_EQ(out.size(), 3002u);
    ASSERT_EQ(err.size(), 3000u);
    for (int i = 0; i < 3000; ++i) {
        EXPECT_EQ(out[static_cast<std::size_t>(i)], "out " + std::to_string(i));
        EXPECT_EQ(err[static_cast<std::size_t>(i)], "err " + std::to_string(i));
    }
    EXPECT_EQ(out[3000], std::string(20000, 'y'));
    EXPECT_EQ(out[3001], "tail");
}

}  // namespace
}  // namespace quorv::process
