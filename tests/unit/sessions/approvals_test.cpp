// Signed approvals: the pure operations, then the session commands signing the user's approvals on
// save and giving back only the user's own verified ones on read.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "crypto/encoding.hpp"
#include "crypto/random.hpp"
#include "sessions/approvals.hpp"
#include "sessions/route_refs.hpp"
#include "sessions/ssh_approvals.hpp"
#include "support.hpp"

namespace quorv::sessions::testing {
namespace {

namespace json = boost::json;

// Each call gives a new key, so two calls stand for two signers who cannot verify each other's
// approvals.
crypto::SecretBytes random_key() {
    crypto::SecretBytes key(32);
    crypto::fill_random(key.span());
    return key;
}

// Starts with one empty field, so an empty string gives one field and a trailing tab gives an
// empty last one. Splitting and then joining with join_tabs returns the same string.
std::vector<std::string> split_tabs(const std::string& s) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == '\t')
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

std::string join_tabs(const std::vector<std::string>& f) {
    std::string out;
    for (std::size_t i = 0; i < f.size(); ++i) out += (i ? "\t" : "") + f[i];
    return out;
}

// An approval is one line of three tab-separated fields: signer, value and MAC, the last two in
// base64 without padding. Verifying returns the approved text, or nullopt when the user, key, kind
// or context is not the one it was signed for.
TEST(Approvals, VerifyOnlyForTheSameUserKeyKindAndContext) {
    const auto key = random_key();
    const auto other_key = random_key();
    const std::string a = make_approval(key, "alice", ApprovalKind::weakening, "ctx-A", "ForwardAgent yes");
    EXPECT_EQ(split_tabs(a).size(), 3u);
    // 32 bytes are 256 bits, which at 6 bits a character take 43 characters once the padding is
    // left off.
    EXPECT_EQ(split_tabs(a)[2].size(), 43u);
    EXPECT_EQ(verify_approval(a, "alice", key, ApprovalKind::weakening, "ctx-A"), "ForwardAgent yes");
    // From here on each call changes exactly one input of the successful one above.
    EXPECT_EQ(verify_approval(a, "alice", key, ApprovalKind::weakening, "ctx-B"), std::nullopt);
    EXPECT_EQ(verify_approval(a, "alice", key, ApprovalKind::command, "ctx-A"), std::nullopt);
    EXPECT_EQ(verify_approval(a, "bob", key, ApprovalKind::weakening, "ctx-A"), std::nullopt);
    EXPECT_EQ(verify_approval(a, "alice", other_key, ApprovalKind::weakening, "ctx-A"), std::nullopt);
}

TEST(Approvals, TamperedOrMalformedApprovalsDoNotVerify) {
    const auto key = random_key();
    const std::string a = make_approval(key, "alice", ApprovalKind::command, "ctx", "nc %h %p");
    const auto f = split_tabs(a);
    auto b64 = [](std::string_view t) {
        std::string s = crypto::base64_encode({reinterpret_cast<const std::uint8_t*>(t.data()), t.size()});
        while (!s.empty() && s.back() == '=') s.pop_back();
        // The padding is gone, as in a real approval, so a replaced value is not refused merely
        // for its form.
        return s;
    };
    std::string flipped_mac = f[2];
    // Picks a character that surely differs. One inside the text also changes the decoded bytes,
    // whereas the last of the 43 characters carries bits that belong to no byte.
    flipped_mac[5] = flipped_mac[5] == 'A' ? 'B' : 'A';
    // The two padding cases are correct base64 (11 characters plus one for the 8-byte value, 43
    // plus one for the MAC) and are refused all the same, so an approval has just one accepted
    // spelling. The length cases decode to 30 and 35 bytes.
    const std::vector<std::string> bad = {
        join_tabs({f[0], b64("nc %h %p; rm -rf ~"), f[2]}),  // value changed, MAC kept
        join_tabs({f[0], f[1], flipped_mac}),                // MAC changed
        join_tabs({"bob", f[1], f[2]}),                      // signer changed
        a + "\textra",                                       // a fourth field
        join_tabs({f[0], f[1]}),                             // two fields
        join_tabs({f[0], f[1] + "=", f[2]}),                 // padding in the value
        join_tabs({f[0], f[1], f[2] + "="}),                 // padding in the MAC
        join_tabs({f[0], f[1], f[2].substr(0, 40)}),         // MAC shorter than 32 bytes
        join_tabs({f[0], f[1], f[2] + "AAAA"}),              // MAC longer than 32 bytes
        join_tabs({f[0], b64("\xff\xfe"), f[2]}),            // value not UTF-8
    };
    for (const std::string& x : bad)
        EXPECT_EQ(verify_approval(x, "alice", key, ApprovalKind::command, "ctx"), std::nullopt) << x;
    // The untouched approval still verifies, so the refusals above come from the changes and not
    // from the setup.
    EXPECT_EQ(verify_approval(a, "alice", key, ApprovalKind::command, "ctx"), "nc %h %p");
}

TEST(Approvals, SigningReplacesOnlyTheUsersOwnApprovals) {
    const auto key = random_key();
    const std::string bobs = make_approval(random_key(), "bob", ApprovalKind::command, "ctx", "b");
    const std::string old_own = make_approval(key, "alice", ApprovalKind::command, "ctx", "old");
    const std::vector<std::string> current = {old_own, bobs, "noise-without-tab"};
    // Entries signed by alice are dropped, the others keep their order, and the new ones follow.
    // The repeated "a" is signed once, so two kept and two new entries make four.
    const auto signed_list =
        sign_approval_list(current, {"a", "b", "a"}, key, "alice", ApprovalKind::command, "ctx");
    ASSERT_EQ(signed_list.size(), 4u);
    EXPECT_EQ(signed_list[0], bobs);
    EXPECT_EQ(signed_list[1], "noise-without-tab");
    EXPECT_EQ(verified_texts(signed_list, "alice", key, ApprovalKind::command, "ctx"),
              (std::vector<std::string>{"a", "b"}));
    // With no texts to sign, only the removal of alice's old approval remains.
    EXPECT_EQ(sign_approval_list(current, {}, key, "alice", ApprovalKind::command, "ctx"),
              (std::vector<std::string>{bobs, "noise-without-tab"}));
}

TEST(Approvals, OwnApprovalsOfSshOptionsAreSignedOnSaveAndDerivedOnRead) {
    const ApprovalSigner alice{random_key(), "alice"};
    SshOptions o;
    o.lines = {"ForwardAgent yes"};
    o.approved_commands = {make_approval(random_key(), "bob", ApprovalKind::command, "ctx", "nc %h %p")};
    o.my_approved_commands = std::vector<std::string>{"ssh -W %h:%p bastion"};
    o.my_accepted_weakenings = std::vector<std::string>{"ForwardAgent yes"};
    // Turns the plain my_ lists into signed entries and then unsets them, so the plain texts are
    // not stored. Bob's command stays, which makes two commands and one weakening.
    sign_own_approvals(o, &alice, "ctx");
    EXPECT_FALSE(o.my_approved_commands);
    EXPECT_FALSE(o.my_accepted_weakenings);
    EXPECT_EQ(o.approved_commands.size(), 2u);
    EXPECT_EQ(o.accepted_weakenings.size(), 1u);

    SshOptions read = o;
    // The way back on read: fills the my_ lists with the texts that verify for alice and leaves
    // the signed lists as they are.
    derive_own_approvals(read, &alice, "ctx");
    EXPECT_EQ(read.my_approved_commands, (std::vector<std::string>{"ssh -W %h:%p bastion"}));
    EXPECT_EQ(read.my_accepted_weakenings, (std::vector<std::string>{"ForwardAgent yes"}));
    EXPECT_EQ(read.approved_commands, o.approved_commands);

    // The connection takes only the user's own verified approvals.
    const auto effective = effective_connect_options(read);
    // In the effective options this list holds plain texts instead of signed entries. Bob's "nc %h
    // %p" is missing because it did not verify for alice.
    EXPECT_EQ(effective.approved_commands, (std::vector<std::string>{"ssh -W %h:%p bastion"}));
    EXPECT_EQ(effective.accepted_weakenings, (std::vector<std::string>{"ForwardAgent yes"}));
    EXPECT_TRUE(effective.lines_checked);

    SshOptions moved = o;
    derive_own_approvals(moved, &alice, "other-ctx");
    // The list is present but empty; an unset optional would not compare equal to an empty vector.
    EXPECT_EQ(moved.my_approved_commands, std::vector<std::string>{});
    EXPECT_EQ(moved.my_accepted_weakenings, std::vector<std::string>{});

    SshOptions locked = o;
    // Without a signer nothing can be verified, so no approval takes effect although the signed
    // entries are still stored.
    derive_own_approvals(locked, nullptr, "ctx");
    EXPECT_EQ(effective_connect_options(locked).approved_commands, std::vector<std::string>{});
    EXPECT_EQ(effective_connect_options(SshOptions{}).accepted_weakenings, std::vector<std::string>{});

    // Without a signer, saving keeps the stored lists and drops the plain ones.
    SshOptions unsigned_save = o;
    unsigned_save.my_approved_commands = std::vector<std::string>{"evil"};
    sign_own_approvals(unsigned_save, nullptr, "ctx");
    EXPECT_EQ(unsigned_save.approved_commands, o.approved_commands);
    EXPECT_FALSE(unsigned_save.my_approved_commands);

    // An empty list withdraws the user's approvals and keeps everybody else's.
    SshOptions withdrawn = o;
    withdrawn.my_approved_commands = std::vector<std::string>{};
    sign_own_approvals(withdrawn, &alice, "ctx");
    // Entry 0 is bob's, since kept entries come before newly signed ones. The weakenings stay
    // because their my_ list is unset, which means no change, unlike a list that is set and empty.
    EXPECT_EQ(withdrawn.approved_commands, std::vector<std::string>{o.approved_commands[0]});
    EXPECT_EQ(withdrawn.accepted_weakenings, o.accepted_weakenings);
}

// The \t in the forged entry is a JSON escape that becomes a real tab when parsed. The entry thus
// has the three fields of an approval, and its form alone does not give it away.
constexpr const char* kWithOptions =
    R"({"name":"web","host":"10.0.0.1","port":22,"username":"root","authMethod":{"type":"Agent"},"tags":[],)"
    R"("sshOptions":{"lines":["ForwardAgent yes","LocalCommand echo hi"],)"
    R"("approved_commands":["forged\tZWNobyBoaQ\tAAAA"],)"
    R"("my_approved_commands":["echo hi"],"my_accepted_weakenings":["ForwardAgent yes"]}})";

TEST_F(SessionCommands, SavedApprovalsAreSignedAndOnlyTheUsersOwnVerifiedOnesComeBack) {
    const json::value created = ok("session_create", kWithOptions);
    const std::string id(created.at("id").as_string());
    const json::object& opts = created.at("ssh_options").as_object();
    EXPECT_EQ(str(opts.at("my_approved_commands")), R"(["echo hi"])");
    EXPECT_EQ(str(opts.at("my_accepted_weakenings")), R"(["ForwardAgent yes"])");

    // The stored record holds signed entries and no plain lists; the forged entry stays unverified.
    const json::value stored = json::parse(read_record(internal_id("__sessions__"), id));
    const json::object& so = stored.at("ssh_options").as_object();
    EXPECT_FALSE(so.contains("my_approved_commands"));
    ASSERT_EQ(so.at("approved_commands").as_array().size(), 2u);
    // The foreign entry is kept in first place, and the signed "echo hi" is the second.
    EXPECT_EQ(so.at("approved_commands").as_array()[0], "forged\tZWNobyBoaQ\tAAAA");
    EXPECT_EQ(so.at("accepted_weakenings").as_array().size(), 1u);

    EXPECT_EQ(str(ok("session_get", R"({"sessionId":")" + id + R"("})")
                      .at("ssh_options")
                      .at("my_approved_commands")),
              R"(["echo hi"])");

    // A record changed behind the commands: a tampered value no longer verifies.
    json::value tampered = stored;
    std::string entry(tampered.at("ssh_options").at("accepted_weakenings").as_array()[0].as_string());
    auto f = split_tabs(entry);
    // Only the value field is replaced; the signer and the MAC stay those of the original entry.
    f[1] = "Rm9yd2FyZFgxMSB5ZXM";  // "ForwardX11 yes"
    tampered.at("ssh_options").at("accepted_weakenings").as_array()[0] = json::string(join_tabs(f));
    put_record(internal_id("__sessions__"), id, "session", str(tampered));
    EXPECT_EQ(str(ok("session_get", R"({"sessionId":")" + id + R"("})")
                      .at("ssh_options")
                      .at("my_accepted_weakenings")),
              "[]");

    // Another route context: the port changes, the approvals stop verifying.
    put_record(internal_id("__sessions__"), id, "session", str(stored));
    json::value moved = ok("session_get", R"({"sessionId":")" + id + R"("})");
    // The approvals were signed for port 22, and the port is part of their context.
    moved.as_object()["port"] = 2222;
    // The update must arrive without the plain lists. Sent along, they would count as fresh
    // approvals and be signed for the new port.
    moved.at("ssh_options").as_object().erase("my_approved_commands");
    moved.at("ssh_options").as_object().erase("my_accepted_weakenings");
    const json::value updated = ok("session_update", R"({"session":)" + str(moved) + "}");
    EXPECT_EQ(str(updated.at("ssh_options").at("my_approved_commands")), "[]");
    EXPECT_EQ(str(updated.at("ssh_options").at("my_accepted_weakenings")), "[]");

    // Another user (another identity) sees none of them.
    put_record(internal_id("__sessions__"), id, "session", str(stored));
    // The record is back in its original state, so the changed user is the only reason left for
    // the approvals not to verify.
    with_manager([](vault::VaultManager& m) -> boost::asio::awaitable<void> {
        m.set_user_uuid(std::string("someone-else"));
        co_return;
    });
    EXPECT_EQ(str(ok("session_get", R"({"sessionId":")" + id + R"("})")
                      .at("ssh_options")
                      .at("my_approved_commands")),
              "[]");
}

}  // namespace
}  // namespace quorv::sessions::testing
