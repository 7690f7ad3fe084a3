// A route's session with its password-manager references replaced by their secrets: the slots a
// connection uses (the proxy's only without jump hosts), each secret put into the field beside its
// reference (the session's own login, a numbered jump host's, the proxy's) with the reference gone,
// and a slot that holds no reference refused.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "sessions/ref_fill.hpp"

namespace quorv::sessions {
namespace {

// Sets all three fields by name, so a test tells references apart by entry id alone: "own",
// "hop-1" and "proxy" mark which slot each one came from.
SecretRef ref(std::string entry) {
    SecretRef r;
    r.provider = "passbolt";
    r.entry_id = std::move(entry);
    r.trusted = true;
    return r;
}

// The password itself stays empty, so a value found there later can only have come from a fill.
AuthMethod password_ref(std::string entry) {
    return AuthMethod{auth::Password{std::nullopt, ref(std::move(entry))}};
}

AuthMethod passphrase_ref(std::string entry) {
    auth::Key key;
    key.path = "/keys/id";
    key.passphrase_ref = ref(std::move(entry));
    return AuthMethod{key};
}

// Hop 0 logs in through the agent and so has no slot; hop 1 does. This makes the tests prove that
// hops are numbered from zero by their place in the chain, not by counting references.
SessionConfig session_with_everything() {
    SessionConfig s;
    s.name = "Bastion";
    s.auth_method = passphrase_ref("own");
    s.jump_chain = std::vector<JumpHostConfig>{{"j0", 22, "u0", AuthMethod{auth::Agent{}}},
                                               {"j1", 22, "u1", password_ref("hop-1")}};
    s.proxy = ProxyConfig{"socks5", "proxy.test", 1080, std::string("pu"), std::nullopt, ref("proxy")};
    return s;
}

// Joins slot and entry id, as in "jump:1:password=hop-1", so one comparison checks the names, the
// references and their order.
std::vector<std::string> slot_names(const std::vector<SlotRef>& refs) {
    std::vector<std::string> out;
    for (const SlotRef& r : refs) out.push_back(r.slot + "=" + r.ref.entry_id);
    return out;
}

TEST(RouteRefFill, TheUsedSlotsLeaveTheProxyOutWhileJumpHostsCarryTheRoute) {
    SessionConfig s = session_with_everything();
    EXPECT_EQ(slot_names(used_slot_refs(s)),
              (std::vector<std::string>{"passphrase=own", "jump:1:password=hop-1"}));
    // Dropping the chain is the only change, so the proxy's appearance in the next list comes from
    // that alone.
    s.jump_chain.reset();
    EXPECT_EQ(slot_names(used_slot_refs(s)), (std::vector<std::string>{"passphrase=own", "proxy=proxy"}));
}

TEST(RouteRefFill, EachSecretGoesBesideItsReferenceAndTheReferenceIsGone) {
    SessionConfig s = session_with_everything();
    ASSERT_TRUE(fill_slot_secret(s, "passphrase", "key words").ok());
    ASSERT_TRUE(fill_slot_secret(s, "jump:1:password", "hop secret").ok());
    // The proxy's slot can be filled even while the chain keeps it out of the used slots.
    ASSERT_TRUE(fill_slot_secret(s, "proxy", "proxy secret").ok());

    const auto& key = std::get<auth::Key>(s.auth_method.as_variant());
    EXPECT_EQ(key.passphrase, "key words");
    EXPECT_FALSE(key.passphrase_ref);
    EXPECT_EQ(key.path, "/keys/id");
    const auto& hop = std::get<auth::Password>((*s.jump_chain)[1].auth_method.as_variant());
    EXPECT_EQ(hop.password, "hop secret");
    EXPECT_FALSE(hop.password_ref);
    EXPECT_TRUE(std::holds_alternative<auth::Agent>((*s.jump_chain)[0].auth_method.as_variant()));
    EXPECT_EQ(s.proxy->password, "proxy secret");
    EXPECT_FALSE(s.proxy->password_ref);
    EXPECT_TRUE(used_slot_refs(s).empty());
}

TEST(RouteRefFill, ASlotWithoutAReferenceIsRefusedAndNothingChanges) {
    const SessionConfig before = session_with_everything();
    // In turn: the own login is a key, hop 0 uses the agent, hop 1 holds a password, hop 2 is past
    // the end of the chain, and the last four names are malformed or unknown.
    for (const char* slot : {"password", "jump:0:password", "jump:1:passphrase", "jump:2:password",
                             "jump::password", "jump:x:password", "jump:1", "other"}) {
        // A fresh copy for each name keeps a wrongly accepted fill from affecting the names after
        // it.
        SessionConfig s = before;
        EXPECT_FALSE(fill_slot_secret(s, slot, "secret").ok()) << slot;
        EXPECT_EQ(s, before) << slot;
    }
}

}  // namespace
}  // namespace quorv::sessions
