#include <gtest/gtest.h>

#include <memory>

#include "core/result.hpp"

namespace quorv {
namespace {

Result<int> parse_positive(int v) {
    if (v <= 0) return make_error("The value must be positive.");
    return v;
}

Result<int> doubled(int v) {
    QUORV_TRY(int x, parse_positive(v));
    return x * 2;
}

Status check(int v) {
    QUORV_CHECK(parse_positive(v));
    return {};
}

TEST(Result, PropagatesValuesAndErrors) {
    EXPECT_EQ(*doubled(4), 8);
    auto bad = doubled(-1);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.message(), "The value must be positive.");
    EXPECT_TRUE(check(3).ok());
    EXPECT_EQ(check(0).message(), "The value must be positive.");
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    ASSERT_TRUE(r);
    auto p = std::move(r).value();
    EXPECT_EQ(*p, 7);
}

}  // namespace
}  // namespace quorv
