// The X client's set-up request: the fake cookie is checked and the real one put in its place.
#include <gtest/gtest.h>

#include "x11/setup_check.hpp"

namespace quorv::x11 {
namespace {

// Set-up requests are built byte by byte and given to check_x11_setup together with a record
// holding a real and a fake cookie. The answer is one of three outcomes: incomplete, ready with
// the request's length, or refused with a reason. The check works in place on the caller's buffer,
// so the tests compare the buffer afterwards as well as the outcome.
X11Record forwarding() {
    X11Record f;
    f.display = ":0";
    f.auth_protocol = "MIT-MAGIC-COOKIE-1";
    f.real_cookie.assign(16, 0x11);
    f.fake_cookie.assign(16, 0x22);
    return f;
}

// A set-up request in `order` ('B' or 'l') with `name` and `data`, each padded to four bytes.
std::vector<std::uint8_t> request(char order, std::string_view name, std::vector<std::uint8_t> data) {
    // Writes a 16-bit number in the request's own byte order: 18 becomes 00 12 for 'B' and 12 00
    // for 'l'. Other order letters also get the little-endian form, which is enough for the
    // bad-order case.
    auto u16 = [&](std::vector<std::uint8_t>& out, std::size_t v) {
        if (order == 'B') {
            out.push_back(static_cast<std::uint8_t>(v >> 8));
            out.push_back(static_cast<std::uint8_t>(v));
        } else {
            out.push_back(static_cast<std::uint8_t>(v));
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(order), 0};
    u16(out, 11);
    u16(out, 0);
    // Both lengths are given without padding: the name counts as 18 although 20 bytes are sent for
    // it.
    u16(out, name.size());
    u16(out, data.size());
    // Two unused bytes bring the header to twelve.
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), name.begin(), name.end());
    while (out.size() % 4) out.push_back(0);
    out.insert(out.end(), data.begin(), data.end());
    while (out.size() % 4) out.push_back(0);
    return out;
}

TEST(CheckX11Setup, BothByteOrdersSwapTheCookieAndKeepTheRest) {
    for (char order : {'B', 'l'}) {
        auto bytes = request(order, "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(16, 0x22));
        ASSERT_EQ(bytes.size(), 48u);
        // Bytes that arrived behind the request must stay where they are and must not count in the
        // reported length of 48.
        const std::vector<std::uint8_t> after{9, 8, 7};
        bytes.insert(bytes.end(), after.begin(), after.end());
        auto expected = request(order, "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(16, 0x11));
        expected.insert(expected.end(), after.begin(), after.end());
        const auto outcome = check_x11_setup(bytes, forwarding());
        ASSERT_TRUE(std::holds_alternative<SetupReady>(outcome)) << order;
        EXPECT_EQ(std::get<SetupReady>(outcome).length, 48u);
        EXPECT_EQ(bytes, expected);
    }
}

TEST(CheckX11Setup, IncompleteUntilTheLastByte) {
    const auto whole = request('l', "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(16, 0x22));
    std::vector<std::uint8_t> gathered;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        gathered.push_back(whole[i]);
        // The same buffer is checked again after each byte, so an incomplete answer must leave it
        // fit to be continued.
        const auto outcome = check_x11_setup(gathered, forwarding());
        if (i + 1 < whole.size())
            ASSERT_TRUE(std::holds_alternative<SetupIncomplete>(outcome)) << i;
        else
            ASSERT_TRUE(std::holds_alternative<SetupReady>(outcome));
    }
}

TEST(CheckX11Setup, Refusals) {
    // The wrong byte is once the last and once the first, which shows that the comparison covers
    // both ends of the cookie.
    std::vector<std::uint8_t> wrong_last(16, 0x22);
    wrong_last[15] = 0x23;
    std::vector<std::uint8_t> wrong_first(16, 0x22);
    wrong_first[0] = 0;
    const struct {
        std::vector<std::uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {request('x', "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(16, 0x22)), "bad byte order byte"},
        {request('B', "XDM-AUTHORIZATION-1", std::vector<std::uint8_t>(16, 0x22)),
         "different authentication protocol"},
        {request('B', "MIT-MAGIC-COOKIE-2", std::vector<std::uint8_t>(16, 0x22)),
         "different authentication protocol"},
        {request('B', "", {}), "different authentication protocol"},
        {request('B', "MIT-MAGIC-COOKIE-1", wrong_last), "authentication data does not match"},
        {request('l', "MIT-MAGIC-COOKIE-1", wrong_first), "authentication data does not match"},
        {request('l', "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(15, 0x22)),
         "authentication data does not match"},
        {request('l', "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(17, 0x22)),
         "authentication data does not match"},
        {request('l', "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(16, 0x11)),
         "authentication data does not match"},
    };
    // Copied on purpose: the check needs a buffer it may write to, and the table is const.
    for (auto c : cases) {
        const auto original = c.bytes;
        const auto outcome = check_x11_setup(c.bytes, forwarding());
        ASSERT_TRUE(std::holds_alternative<SetupRefused>(outcome)) << c.reason;
        EXPECT_EQ(std::get<SetupRefused>(outcome).reason, c.reason);
        // Compared with a copy taken before the call, because a refusal must come before any byte
        // is replaced.
        EXPECT_EQ(c.bytes, original) << "a refused request is not rewritten";
    }
}

TEST(CheckX11Setup, RealCookieOfAnotherLengthIsRefused) {
    auto f = forwarding();
    // The client's fake cookie is right here. An 8-byte real cookie cannot take the place of 16
    // bytes without changing the length field and moving what follows, so it is refused.
    f.real_cookie.assign(8, 0x11);
    auto bytes = request('B', "MIT-MAGIC-COOKIE-1", std::vector<std::uint8_t>(16, 0x22));
    const auto outcome = check_x11_setup(bytes, f);
    ASSERT_TRUE(std::holds_alternative<SetupRefused>(outcome));
    EXPECT_EQ(std::get<SetupRefused>(outcome).reason, "authentication data does not match");
}

}  // namespace
}  // namespace quorv::x11
