/*
 * Exercises Result, Status and Error through small helpers that succeed or fail on demand. The
 * helpers pass errors on with QUORV_TRY and QUORV_CHECK, and the tests then compare what arrives
 * with what was made at the bottom.
 */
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
    // On success x takes the value, so 4 gives 8; on an error the function returns here and the
    // multiplication never runs.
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

enum class DemoCode { missing = 1, stale };

Result<int> lookup(bool missing) {
    // Both branches share the Errc, the domain and the sentence, so only the detail code, 1 or 2,
    // tells them apart.
    if (missing)
        return make_error(ErrorKind{Errc::not_found, "demo", static_cast<int>(DemoCode::missing)}, "gone");
    return make_error(ErrorKind{Errc::not_found, "demo", static_cast<int>(DemoCode::stale)}, "gone");
}

TEST(Result, ErrorsKeepTheirKindThroughPropagation) {
    auto passed_on = [](bool missing) -> Result<int> {
        QUORV_TRY(int v, lookup(missing));
        return v;
    };
    // Kept by value, because the Result it comes from is a temporary.
    const Error missing = passed_on(true).error();
    EXPECT_TRUE(missing.is(Errc::not_found));
    EXPECT_TRUE(missing.is("demo", DemoCode::missing));
    EXPECT_FALSE(missing.is("demo", DemoCode::stale));
    // The number matches but the domain does not, and a code counts only within its domain.
    EXPECT_FALSE(missing.is("other", DemoCode::missing));
    EXPECT_TRUE(passed_on(false).error().is("demo", DemoCode::stale));

    const Error plain = make_error("gone");
    EXPECT_TRUE(plain.is(Errc::unspecified));
    EXPECT_EQ(plain.kind, ErrorKind{});
    EXPECT_TRUE(make_error(Errc::timeout, "late").is(Errc::timeout));
    // Equality is what the user sees: the same sentence is the same error whatever its kind.
    EXPECT_EQ(missing, plain);
    EXPECT_NE(missing, make_error("other"));
}

}  // namespace
}  // namespace quorv
