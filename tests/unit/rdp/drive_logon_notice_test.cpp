// The device channel's logged-on notice put where FreeRDP takes it: the order of the server's
// messages as FreeRDP gets them, and the capability request's general set.
#include "rdp/drive_logon_notice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorv::rdp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, so 0x4472 goes out as 72 44. Received messages are compared byte for
// byte, so the order matters.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
// Built from two 16-bit writes with the low half first: 2 becomes 02 00 00 00.
void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

// Puts the component value and the packet id in front, four bytes in all. Without a rest the
// message is just this header, which is how the notice is built.
Bytes core(std::uint16_t packet, Bytes rest = {}) {
    Bytes b;
    put16(b, 0x4472);
    put16(b, packet);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// The announce and the confirm carry the same eight bytes and differ in the packet id alone, so
// name_of tells them apart by comparing whole messages.
const Bytes kAnnounce = core(0x496E, {1, 0, 12, 0, 7, 0, 0, 0});
const Bytes kNotice = core(0x554C);
const Bytes kConfirm = core(0x4343, {1, 0, 12, 0, 7, 0, 0, 0});
const Bytes kRequest = core(0x4472, {1, 0, 0, 0, 0, 0, 0, 0});  // a device I/O request

// A capability request: a drive set first (when asked), then the general set with these
// extended-PDU flags and a body of `general_body` bytes.
Bytes capabilities(std::uint32_t extended, bool drive_first = false, std::uint16_t general_body = 36) {
    // The payload starts with the number of capability sets and two bytes of padding. The count
    // has to agree with the sets appended below.
    Bytes rest;
    put16(rest, drive_first ? 2 : 1);
    put16(rest, 0);
    if (drive_first) {
        put16(rest, 4);  // drive
        put16(rest, 8);
        put32(rest, 2);
    }
    put16(rest, 1);  // general
    // The length of a set includes its own header of 8 bytes (type, length, version), so the usual
    // body of 36 bytes gives 44.
    put16(rest, static_cast<std::uint16_t>(8 + general_body));
    put32(rest, 2);
    Bytes body(general_body, 0);
    // The flags sit at bytes 20 and 21 of the body, so a shorter body is left all zero instead of
    // being written past its end. Only the low 16 bits are stored, which is enough for 0x3 and
    // 0x7.
    if (general_body >= 24) {
        body[20] = static_cast<std::uint8_t>(extended);
        body[21] = static_cast<std::uint8_t>(extended >> 8);
    }
    rest.insert(rest.end(), body.begin(), body.end());
    return core(0x5350, rest);
}

// Equality covers the whole message: a capability request counts as marked only when it is
// identical to one built with flags 0x7. A change to any other byte comes out as "other" and fails
// the comparison of the lists.
std::string name_of(const Bytes& m) {
    if (m == kAnnounce) return "announce";
    if (m == kNotice) return "notice";
    if (m == kConfirm) return "confirm";
    if (m == kRequest) return "request";
    if (m == capabilities(0x7)) return "capabilities+notice";
    if (m == capabilities(0x3)) return "capabilities";
    return "other";
}

// One LogonNoticeOrder sees the whole list, so a notice held at one message can come out at a
// later one. The callback accepts everything and notes what it was given, in order.
std::vector<std::string> delivered(const std::vector<Bytes>& received) {
    LogonNoticeOrder order;
    std::vector<std::string> out;
    for (const Bytes& m : received)
        EXPECT_TRUE(order.receive(m, [&](std::span<const std::uint8_t> d) {
            out.push_back(name_of(Bytes(d.begin(), d.end())));
            return true;
        }));
    return out;
}

// In the first case the notice comes second and is held back. The capability request goes on with
// 0x7 in place of 0x3, and the notice follows the confirm. The last case shows that a second
// announce starts afresh: the notice held before it is never delivered.
TEST(LogonNoticeOrder, TheNoticeReachesFreeRdpAfterTheClientIdIsConfirmed) {
    struct Case {
        const char* name;
        std::vector<Bytes> received;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"early notice, not announced (xrdp)",
         {kAnnounce, kNotice, capabilities(0x3), kConfirm, kRequest},
         {"announce", "capabilities+notice", "confirm", "notice", "request"}},
        {"announced notice in its place (Windows)",
         {kAnnounce, capabilities(0x7), kConfirm, kNotice},
         {"announce", "capabilities+notice", "confirm", "notice"}},
        {"late notice, not announced",
         {kAnnounce, capabilities(0x3), kConfirm, kNotice},
         {"announce", "capabilities+notice", "confirm", "notice"}},
        {"no notice at all",
         {kAnnounce, capabilities(0x3), kConfirm},
         {"announce", "capabilities+notice", "confirm"}},
        {"a new announce drops a held notice",
         {kAnnounce, kNotice, kAnnounce, capabilities(0x3), kConfirm},
         {"announce", "announce", "capabilities+notice", "confirm"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(delivered(c.received), c.expected);
    }
}

TEST(LogonNoticeOrder, AFailedDeliveryIsReported) {
    LogonNoticeOrder order;
    // Because this callback refuses everything, a true result from receive shows that it was not
    // called at all.
    const auto refuse = [](std::span<const std::uint8_t>) { return false; };
    const auto accept = [](std::span<const std::uint8_t>) { return true; };
    EXPECT_TRUE(order.receive(kNotice, refuse));  // held, not delivered
    EXPECT_TRUE(order.receive(capabilities(0x3), accept));
    int calls = 0;
    // One receive makes two deliveries here, the confirm and then the held notice. The callback
    // accepts the first and refuses the second, and the refusal decides the result.
    EXPECT_FALSE(
        order.receive(kConfirm, [&](std::span<const std::uint8_t>) { return ++calls == 1 ? true : false; }));
    EXPECT_EQ(calls, 2);  // the confirm went through, the held notice did not
}

TEST(AnnounceLogonNotice, OnlyAWellFormedGeneralSetIsMarked) {
    struct Case {
        const char* name;
        Bytes message;
        bool changed;
    };
    // Losing 10 bytes leaves 26 of the 36 in the body. The flag bytes are still present, but the
    // set's stated length of 44 runs past the end of the message.
    Bytes truncated = capabilities(0x3);
    truncated.resize(truncated.size() - 10);
    const std::vector<Case> cases = {
        {"general set alone", capabilities(0x3), true},
        {"after a drive set", capabilities(0x3, true), true},
        {"already announced", capabilities(0x7), false},
        {"general set of another length", capabilities(0x3, false, 32), false},
        {"cut short", truncated, false},
        {"not a capability request", kConfirm, false},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message is changed in place, so the call works on a copy and the original stays for
        // the comparison.
        Bytes m = c.message;
        EXPECT_EQ(announce_logon_notice(m), c.changed);
        if (!c.changed) {
            EXPECT_EQ(m, c.message);
        } else {
            Bytes expected = c.message;
            // In both cases that are marked the general set comes last, so its body is the final
            // 36 bytes and the flags start 20 bytes into it. Setting bit 0x4 turns 0x3 into 0x7,
            // and no other byte may differ.
            expected[expected.size() - 36 + 20] |= 0x4;
            EXPECT_EQ(m, expected);
        }
    }
}

}  // namespace
}  // namespace quorv::rdp
