// The Platform API client's pure pieces: the group choice, the status texts and the path segments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/turso_api/messages.hpp"

namespace quorv::vault::turso_api {
namespace {

// The lookup runs in three steps. An exact match is taken wherever it stands in the list, so
// "default" beats the earlier "alpha". If that fails and the wanted name is exactly "default", the
// first listed group is used. Otherwise the wanted name comes back unchanged with the flag true,
// meaning the group has yet to be created; an empty list ends here even for "default".
TEST(TursoGroupChoice, WantedFirstThenTheFirstForDefaultElseCreate) {
    struct Case {
        std::vector<std::string> names;
        std::string wanted;
        GroupChoice expected;
    };
    const Case cases[] = {
        {{"default"}, "default", {"default", false}},
        {{"alpha", "beta"}, "default", {"alpha", false}},
        {{"alpha", "default"}, "default", {"default", false}},
        {{"alpha", "beta"}, "beta", {"beta", false}},
        {{"eu"}, "EU", {"EU", true}},  // letter case counts
        {{}, "default", {"default", true}},
        {{}, "eu", {"eu", true}},
        {{"alpha"}, "Default", {"Default", true}},  // only exactly "default" takes the first
        {{"alpha"}, "default ", {"default ", true}},
    };
    for (const auto& c : cases) EXPECT_EQ(pick_group(c.names, c.wanted), c.expected) << c.wanted;
}

// A number without a standard phrase is kept and followed by a placeholder, even when it has four
// digits like 1000.
TEST(TursoStatusText, NumberAndStandardPhrase) {
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(403), "403 Forbidden");
    EXPECT_EQ(status_text(404), "404 Not Found");
    EXPECT_EQ(status_text(409), "409 Conflict");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
    EXPECT_EQ(status_text(1000), "1000 <unknown status code>");
}

TEST(TursoErrorMessage, ByStatus) {
    // Shared by 401 and 403: it closes the parenthesis opened before the status text and ends in a
    // space, because the reply body is appended directly after it.
    const std::string refused =
        "). It must be a Platform API token (turso auth api-tokens mint, or Settings, API Tokens in the "
        "dashboard), not a database token. ";
    EXPECT_EQ(turso_error_message(401, "", "acme"),
              "Turso refused the API token (401 Unauthorized" + refused);
    EXPECT_EQ(turso_error_message(403, "{\"error\":\"no\"}", "acme"),
              "Turso refused the API token (403 Forbidden" + refused + "{\"error\":\"no\"}");
    // Among these cases only the 404 text quotes the organization.
    EXPECT_EQ(turso_error_message(404, "gone", "my org"),
              "Turso does not know the organization \"my org\" (404 Not Found). Use the organization's slug "
              "as `turso org list` shows it, not its display name. gone");
    EXPECT_EQ(turso_error_message(500, "boom\nline two", "acme"),
              "Turso API error (500 Internal Server Error): boom\nline two");
    // An empty body leaves the colon and space at the end.
    EXPECT_EQ(turso_error_message(302, "", "acme"), "Turso API error (302 Found): ");
}

// Encoding works on UTF-8 bytes, so "é" becomes two escapes. Dots are escaped only when the whole
// segment is "." or "..", which URL handling would otherwise take as a step in the path; "..x"
// stays as it is.
TEST(TursoPathSegment, EncodesWhatWouldLeaveTheSegment) {
    const std::pair<std::string, std::string> cases[] = {
        {"acme", "acme"},
        {"my-org_1.x~", "my-org_1.x~"},
        {"a b", "a%20b"},
        {"a/b", "a%2Fb"},
        {"a?b#c%d", "a%3Fb%23c%25d"},
        {"..", "%2E%2E"},
        {".", "%2E"},
        {"..x", "..x"},
        {"é", "%C3%A9"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(path_segment(in), out) << in;
}

}  // namespace
}  // namespace quorv::vault::turso_api
