/*
 * Checks how requests to the local server are admitted, and how request targets are read and
 * rewritten. A policy built from one token and port 4321 judges each row of request facts, and its
 * verdict is compared with the expected one. The later tests cover the cookie the policy hands
 * out, the page address, query lookup, and removal of the token from a target.
 */
#include "shell/access.hpp"

#include <gtest/gtest.h>

namespace quorv::shell {
namespace {

// Has the shape the first token test demands, 64 lower-case hex digits. The policy, the cookie and
// the table rows all build on it, so they agree by construction.
const std::string kToken(64, 'a');

AccessPolicy policy() {
    return AccessPolicy(SessionToken::from_hex(kToken), 4321);
}

// The port in the cookie name must equal the one given in `policy()`, or the rows expecting
// `Serve` fail.
std::string cookie() {
    return "quorv_session_4321=" + kToken;
}

TEST(SessionToken, IsSixtyFourHexDigitsAndFreshEachTime) {
    auto a = SessionToken::generate();
    auto b = SessionToken::generate();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->hex().size(), 64u);
    EXPECT_EQ(a->hex().find_first_not_of("0123456789abcdef"), std::string::npos);
    // 64 hex digits are 256 bits, so two equal results would mean a fixed or repeating source, not
    // chance.
    EXPECT_NE(a->hex(), b->hex());
}

TEST(SessionToken, MatchesOnlyTheExactValue) {
    auto token = SessionToken::from_hex(kToken);
    EXPECT_TRUE(token.matches(kToken));
    EXPECT_FALSE(token.matches(std::string(63, 'a')));
    EXPECT_FALSE(token.matches(std::string(65, 'a')));
    EXPECT_FALSE(token.matches(std::string(63, 'a') + "b"));
    EXPECT_FALSE(token.matches(""));
    // An empty token must not match empty input, or a request that carries no token would pass
    // against an unset one.
    EXPECT_FALSE(SessionToken::from_hex("").matches(""));
}

struct Case {
    const char* name;
    // The rows fill this by position: target, Host header, Origin header, Cookie header, and
    // whether an upgrade is asked for.
    RequestFacts facts;
    Verdict expected;
};

TEST(AccessPolicy, DecidesEveryRequestKind) {
    const std::string good_cookie = cookie();
    const std::string token_target = "/?token=" + kToken;
    const std::string token_editor = "/?editor=true&token=" + kToken;
    const std::string wrong_cookie = "quorv_session_4321=" + std::string(64, 'b');
    // Browsers share cookies between ports of one host, so the port is part of the name. The right
    // token under the name for 4322 must not count on 4321.
    const std::string other_port_cookie = "quorv_session_4322=" + kToken;
    const std::string two_cookies = "theme=dark; " + good_cookie + "; x=1";
    // Two cookies of the same name, one right and one wrong, are refused; finding one good value
    // isn't enough.
    const std::string good_and_bad = good_cookie + "; " + wrong_cookie;
    const std::string ipc_token = "/ipc?token=" + kToken;
    const Case cases[] = {
        {"page with cookie", {"/", "127.0.0.1:4321", "", good_cookie, false}, Verdict::Serve},
        {"localhost host", {"/x.js", "localhost:4321", "", good_cookie, false}, Verdict::Serve},
        {"cookie among others", {"/", "127.0.0.1:4321", "", two_cookies, false}, Verdict::Serve},
        {"no cookie", {"/", "127.0.0.1:4321", "", "", false}, Verdict::Forbidden},
        {"wrong cookie", {"/", "127.0.0.1:4321", "", wrong_cookie, false}, Verdict::Forbidden},
        {"cookie of another port", {"/", "127.0.0.1:4321", "", other_port_cookie, false}, Verdict::Forbidden},
        {"good and bad cookie", {"/", "127.0.0.1:4321", "", good_and_bad, false}, Verdict::Forbidden},
        {"token bootstrap", {token_target, "127.0.0.1:4321", "", "", false}, Verdict::SetCookie},
        {"token with other params", {token_editor, "localhost:4321", "", "", false}, Verdict::SetCookie},
        {"wrong token", {"/?token=abc", "127.0.0.1:4321", "", "", false}, Verdict::Forbidden},
        {"wrong token with cookie",
         {"/?token=abc", "127.0.0.1:4321", "", good_cookie, false},
         Verdict::Forbidden},
        {"wrong host", {"/", "evil.example:4321", "", good_cookie, false}, Verdict::Forbidden},
        {"host without port", {"/", "127.0.0.1", "", good_cookie, false}, Verdict::Forbidden},
        {"host other port", {"/", "127.0.0.1:4322", "", good_cookie, false}, Verdict::Forbidden},
        {"no host", {"/", "", "", good_cookie, false}, Verdict::Forbidden},
        {"token with wrong host", {token_target, "attacker:4321", "", "", false}, Verdict::Forbidden},
        {"channel",
         {"/ipc?window=main", "127.0.0.1:4321", "http://127.0.0.1:4321", good_cookie, true},
         Verdict::OpenChannel},
        {"channel localhost origin",
         {"/ipc", "localhost:4321", "http://localhost:4321", good_cookie, true},
         Verdict::OpenChannel},
        {"channel foreign origin",
         {"/ipc", "127.0.0.1:4321", "http://evil.example", good_cookie, true},
         Verdict::Forbidden},
        {"channel https origin",
         {"/ipc", "127.0.0.1:4321", "https://127.0.0.1:4321", good_cookie, true},
         Verdict::Forbidden},
        {"channel null origin", {"/ipc", "127.0.0.1:4321", "null", good_cookie, true}, Verdict::Forbidden},
        {"channel no origin", {"/ipc", "127.0.0.1:4321", "", good_cookie, true}, Verdict::Forbidden},
        {"channel no cookie",
         {"/ipc", "127.0.0.1:4321", "http://127.0.0.1:4321", "", true},
         Verdict::Forbidden},
        {"channel without upgrade",
         {"/ipc", "127.0.0.1:4321", "http://127.0.0.1:4321", good_cookie, false},
         Verdict::Forbidden},
        {"channel by token only",
         {ipc_token, "127.0.0.1:4321", "http://127.0.0.1:4321", "", true},
         Verdict::Forbidden},
        {"upgrade elsewhere",
         {"/", "127.0.0.1:4321", "http://127.0.0.1:4321", good_cookie, true},
         Verdict::Forbidden},
    };
    const auto p = policy();
    for (const Case& c : cases) EXPECT_EQ(p.decide(c.facts), c.expected) << c.name;
}

TEST(AccessPolicy, CookieIsHttpOnlyStrictAndNamedForThePort) {
    const auto p = policy();
    // `HttpOnly` keeps page scripts from reading the token, `SameSite=Strict` keeps the cookie off
    // requests started by other sites, and `Path=/` makes it reach `/ipc` as well as the pages.
    EXPECT_EQ(p.set_cookie_value(), "quorv_session_4321=" + kToken + "; HttpOnly; SameSite=Strict; Path=/");
    EXPECT_EQ(p.page_address(), "http://127.0.0.1:4321/?token=" + kToken);
}

TEST(Targets, QueryParametersAndTokenRemoval) {
    EXPECT_EQ(query_parameter("/ipc?window=editor-1", "window"), "editor-1");
    // Values come back percent-decoded: `a%2Db` becomes `a-b`.
    EXPECT_EQ(query_parameter("/ipc?window=a%2Db&x=1", "window"), "a-b");
    EXPECT_EQ(query_parameter("/ipc?x=1", "window"), std::nullopt);
    // The question mark here comes after `#`, so it belongs to the fragment and there is no query
    // to search.
    EXPECT_EQ(query_parameter("/#?window=x", "window"), std::nullopt);
    // When the token was the sole parameter the question mark goes too; otherwise the remaining
    // parameters keep their order.
    EXPECT_EQ(target_without_token("/?token=abc"), "/");
    EXPECT_EQ(target_without_token("/?token=abc&editor=true"), "/?editor=true");
    EXPECT_EQ(target_without_token("/settings?editor=true&token=abc"), "/settings?editor=true");
    EXPECT_EQ(target_path("/a/b?c=d#e"), "/a/b");
}

TEST(Targets, TheRedirectAfterTheTokenStaysOnThisServer) {
    // Browsers read a location starting with `//` as naming another host, and treat a backslash
    // like a slash. Such a path is replaced by `/`, wherever the backslash stands, while the other
    // parameters survive: `//evil.example/path?token=t&editor=true` gives `/?editor=true`. An
    // empty path also becomes `/`. `%2F%2F` is kept as it stands, because still encoded it remains
    // part of a path on this server.
    const std::pair<const char*, const char*> cases[] = {
        {"//evil.example/?token=t", "/"},
        {"//evil.example/path?token=t&editor=true", "/?editor=true"},
        {"/\\evil.example/?token=t", "/"},
        {"/a\\b?token=t", "/"},
        {"?token=t", "/"},
        {"/settings?token=t&window=main&window_key=k", "/settings?window=main&window_key=k"},
        {"/%2F%2Fevil.example?token=t", "/%2F%2Fevil.example"},
    };
    for (const auto& [target, location] : cases) EXPECT_EQ(target_without_token(target), location) << target;
}

}  // namespace
}  // namespace quorv::shell
