// The tunnel record, the tunnel error texts and the check of a typed passphrase.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

#include "crypto/shield.hpp"
#include "prompts/entered_passphrase.hpp"
#include "records/records.hpp"
#include "tunnel/record.hpp"

namespace quorv::tunnel {
namespace {

TEST(TunnelRecord, NewRecordsHaveFreshIdsAndAreInactive) {
    const TunnelConfig a = new_tunnel_config(TunnelType::Dynamic, 1080, "", 0, "c1");
    const TunnelConfig b = new_tunnel_config(TunnelType::Local, 8080, "db", 5432, "c1");
    EXPECT_NE(a.id, b.id);
    // The form of a random (version 4) UUID in lower case: the third group starts with 4 and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(
        a.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << a.id;
    std::string json = records::to_json(b);
    // The id differs on each run, so a fixed text takes its place and the rest of the JSON can be
    // compared exactly, field order included.
    json.replace(json.find(b.id), b.id.size(), "ID");
    EXPECT_EQ(json, R"({"id":"ID","tunnel_type":"Local","local_port":8080,"remote_host":"db",)"
                    R"("remote_port":5432,"connection_id":"c1","active":false,"last_error":""})");
}

TEST(TunnelRecord, ErrorTexts) {
    struct Case {
        TunnelErrorKind kind;
        const char* value;
        const char* text;
    };
    const Case cases[] = {
        {TunnelErrorKind::CreationFailed, "bind", "Tunnel creation failed: bind"},
        {TunnelErrorKind::NotFound, "t1", "Tunnel not found: t1"},
        {TunnelErrorKind::ConnectionNotFound, "c9", "Connection not found: c9"},
        {TunnelErrorKind::Io, "reset", "IO error: reset"},
        {TunnelErrorKind::NotImplemented, "remote", "Not implemented: remote"},
    };
    for (const Case& c : cases) EXPECT_EQ(tunnel_error(c.kind, c.value).message, c.text);
    EXPECT_EQ(tunnel_port_in_use(8080).message, "Port already in use: 8080");
    EXPECT_EQ(tunnel_port_in_use(65535).message, "Port already in use: 65535");
    EXPECT_EQ(tunnel_port_in_use(7).message, "Port already in use: 7");
}

}  // namespace
}  // namespace quorv::tunnel

namespace quorv::prompts {
namespace {

// Looks at the whole capacity and not just the size: the string is empty after the call, so a
// check up to size() would pass without reading a byte.
bool all_zero(const std::string& s) {
    const char* p = s.data();
    return std::all_of(p, p + s.capacity(), [](char c) { return c == 0; });
}

// One test for the counter: the process's first accepted passphrase gets 1.
TEST(EnteredPassphrase, ChecksInOrderSerialsAndTheBufferIsZeroedEveryTime) {
    struct Case {
        std::string typed;
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {"", "Enter the passphrase."},
        {std::string(1025, 'x'), "The passphrase is too long (at most 1024 bytes)."},
        // Length before NUL: a long one with a NUL is refused for its length.
        {std::string(1025, '\0'), "The passphrase is too long (at most 1024 bytes)."},
        {std::string("ab\0", 3), "The passphrase contains a NUL character."},
        {std::string("\0ab", 3), "The passphrase contains a NUL character."},
        {"correct horse", nullptr},
        {std::string(1024, 'y'), nullptr},
        {"s", nullptr},
    };
    // Moves on only for accepted input. The five refusals at the head of the table use up no
    // number, so the three accepted passphrases get 1, 2 and 3.
    std::uint64_t expected_serial = 1;
    for (const Case& c : cases) {
        // The call empties its argument, so it works on a copy and c.typed stays available for the
        // comparisons below.
        std::string typed = c.typed;
        // More than the longest case of 1025 bytes, so even the empty and the one-byte input have
        // spare capacity to check.
        typed.reserve(2048);
        // With this filler, wiping just the typed bytes is not enough: for the input "s", one byte
        // is typed and at least 2047 more must become zero.
        std::fill(typed.data() + typed.size(), typed.data() + typed.capacity(), 'S');  // spare capacity
        auto got = protect_entered_passphrase(typed);
        EXPECT_TRUE(typed.empty());
        EXPECT_TRUE(all_zero(typed)) << c.typed.size();
        if (c.refusal) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().message, c.refusal);
            continue;
        }
        ASSERT_TRUE(got);
        EXPECT_EQ(got->serial, expected_serial++);
        EXPECT_EQ(crypto::SecretBytes(got->value.copy_out()).size(), c.typed.size());
        std::string opened;
        got->value.open_with([&](std::span<const std::uint8_t> b) { opened.assign(b.begin(), b.end()); });
        // Compared inside EXPECT_TRUE, so a failure does not print the two passphrases.
        EXPECT_TRUE(opened == c.typed);
    }
}

}  // namespace
}  // namespace quorv::prompts
