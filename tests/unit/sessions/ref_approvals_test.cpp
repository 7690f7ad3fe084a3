// Approvals of password-manager references: the frozen labels, the reference slots and approval
// context, trust evaluation and reconciliation on save with two users sharing a record, the
// approval commands, the connect-time checks of the remote-desktop paths and sharing a session.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <ctime>

#include "crypto/encoding.hpp"
#include "crypto/shield.hpp"
#include "sessions/approvals.hpp"
#include "sessions/connect_checks.hpp"
#include "sessions/ref_approvals.hpp"
#include "sessions/ref_slots.hpp"
#include "sessions/route_context.hpp"
#include "sessions/trust.hpp"
#include "sessions/untrusted_refs.hpp"
#include "support.hpp"

namespace quorv::sessions::testing {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;

// Fills 32 bytes counting up from the seed, so secret_of(0) is 00 to 1f and secret_of(1) is 01 to
// 20. The same seed gives the same identity again, and users with different seeds get different
// secrets.
std::array<std::uint8_t, 32> secret_of(std::uint8_t seed) {
    std::array<std::uint8_t, 32> s{};
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(seed + i);
    return s;
}

// Leaves confirm, trusted and the approvals at their defaults, so a reference built here starts
// out unapproved.
SecretRef ref(std::string provider, std::string entry) {
    SecretRef r;
    r.provider = std::move(provider);
    r.entry_id = std::move(entry);
    return r;
}

// The kind is not set, so this is an ssh session. The tests build on it both for the session under
// test and for the one a vnc session goes through, which is why the id can be chosen.
SessionConfig base_session(std::string id = "s1") {
    SessionConfig s;
    s.id = std::move(id);
    s.name = "web";
    s.host = "web.example";
    s.port = 22;
    s.username = "root";
    return s;
}

// Lists the slots that hold a reference, in order, whether or not the connection would use them.
// Compare it with active_ref_slots, which leaves the unused ones out.
std::vector<std::string> slot_names(const SessionConfig& s) {
    std::vector<std::string> names;
    for (const ConstRefSlot& slot : secret_ref_slots(s)) names.push_back(slot.name);
    return names;
}

// ---- frozen labels ------------------------------------------------------------------------------

// Computed once outside this program (HKDF-SHA256 and HMAC-SHA256 over the length-prefixed
// fields) for the identity secret 00 01 .. 1f, user "user-1" and the context "0" × 64. Changing the
// key's salt or version label, or a kind's label, breaks every stored approval and this test.
TEST_F(SessionCommands, ApprovalLabelsAreFrozen) {
    // This has to run before the key is asked for below, because approval_key works from the
    // identity the manager holds at that moment.
    become_user("user-1", secret_of(0));
    const std::string context(64, '0');
    struct Case {
        ApprovalKind kind;
        std::string text;
        std::string approval;
    };
    // An approval is three fields joined by tabs: the user id, the approved text and the MAC, the
    // last two in base64 without padding. The text of a reference contains tabs itself (slot,
    // provider, entry id), and the encoding keeps those apart from the field separators.
    const std::vector<Case> cases = {
        {ApprovalKind::command, "nc %h %p",
         "user-1\tbmMgJWggJXA\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafY"},
        {ApprovalKind::weakening, "ForwardAgent yes",
         "user-1\tRm9yd2FyZEFnZW50IHllcw\tH9CBgPJrKXTOTmmvHx3HtBNt3ftyCLwDdjoS0+L+plQ"},
        {ApprovalKind::secret_ref, "password\tpassbolt\t0b5c-1",
         "user-1\tcGFzc3dvcmQJcGFzc2JvbHQJMGI1Yy0x\t3p2bFRsabzIiqdGsozVmcsE0LuEEOZ/eyRZG7Q3zM2g"},
    };
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        const auto key = approval_key(m);
        // The gtest ASSERT macros leave with a plain return, which a coroutine does not allow. The
        // check is therefore an EXPECT followed by an explicit co_return, so the key is not read
        // when it is absent.
        EXPECT_TRUE(key.has_value());
        if (!key) co_return;
        EXPECT_EQ(crypto::hex_encode(key->span()),
                  "b3fe4a9f22da8d4119d8ff72272b05a240d9ca45f6529bc60cfc1e7c71348576");
        for (const Case& c : cases) {
            EXPECT_EQ(make_approval(*key, "user-1", c.kind, context, c.text), c.approval);
            // Verifying answers the approved text itself, not just yes or no. The caller can then
            // compare it with the slot, provider and entry at hand.
            EXPECT_EQ(verify_approval(c.approval, "user-1", *key, c.kind, context), c.text);
        }
    });
}

TEST_F(SessionCommands, ApprovalsWithSpareBitsOrForeignShapesDoNotVerify) {
    become_user("user-1", secret_of(0));
    const std::string context(64, '0');
    const std::string good = "user-1\tbmMgJWggJXA\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafY";
    // "nc %h %p" is 8 bytes, or 64 bits, and its 11 base64 characters hold 66; the 32-byte MAC has
    // 256 bits in 43 characters that hold 258. Both leave 2 spare bits in the last character. A to
    // B and Y to Z change nothing but those, so a lenient decoder would get the same bytes back.
    // Refusing them leaves one valid spelling for each approval.
    const std::vector<std::string> bad = {
        "user-1\tbmMgJWggJXB\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafY",    // spare bits in the text
        "user-1\tbmMgJWggJXA\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafZ",    // spare bits in the MAC
        "user-1\tbmMgJWggJXA=\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafY",   // padding
        "user-1\tbmMgJWgg JXA\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafY",   // white space
        "user-1 \tbmMgJWggJXA\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafY",   // another user id
        "user-1\tbmMgJWggJXA\twtRVh4NYdT7+eS0KTxe+FlteuRHl44YqiPXl/UTYafY\t",  // a fourth field
        "user-1\tbmMgJWggJXA",                                                 // two fields
    };
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        const auto key = approval_key(m);
        EXPECT_TRUE(key.has_value());
        if (!key) co_return;
        // The unaltered text is verified first, so each refusal in the loop comes from the one
        // change made to it and not from a wrong key or context.
        EXPECT_EQ(verify_approval(good, "user-1", *key, ApprovalKind::command, context), "nc %h %p");
        for (const std::string& b : bad)
            EXPECT_EQ(verify_approval(b, "user-1", *key, ApprovalKind::command, context), std::nullopt) << b;
        // Locking takes the identity away, and with it both the key and the signer. After this
        // line the session can neither check nor make approvals.
        m.lock();
        EXPECT_FALSE(approval_key(m).has_value());
        EXPECT_FALSE(approval_signer(m).has_value());
        co_return;
    });
}

// ---- slots, context, the question --------------------------------------------------------------

TEST(RefSlots, SlotsFollowTheLoginTheJumpHostsAndTheProxy) {
    SessionConfig s = base_session();
    s.auth_method = AuthMethod{auth::Password{std::nullopt, ref("pb", "main")}};
    auth::Key hop_key;
    hop_key.passphrase_ref = ref("pb", "hop-key");
    // The number in a slot name is the host's position in the chain, not a count of references.
    // The first host logs in with the agent and has no slot, yet the second one's slot is still
    // jump:1.
    s.jump_chain = std::vector<JumpHostConfig>{{"j0.example", 22, "a", AuthMethod{auth::Agent{}}},
                                               {"j1.example", 2222, "b", AuthMethod{hop_key}}};
    s.proxy = ProxyConfig{"socks5", "proxy.example", 1080, std::nullopt, std::nullopt, ref("pb", "proxy")};
    // The proxy keeps its slot while jump hosts are set, but it is not active, because a chain of
    // jump hosts takes the place of the proxy. Its entry would not be fetched, so it needs no
    // approval to connect.
    EXPECT_EQ(slot_names(s), (std::vector<std::string>{"password", "jump:1:passphrase", "proxy"}));
    EXPECT_EQ(active_ref_slots(s), (std::vector<std::string>{"password", "jump:1:passphrase"}));
    ASSERT_NE(find_ref_slot(std::as_const(s), "jump:1:passphrase"), nullptr);
    EXPECT_EQ(find_ref_slot(std::as_const(s), "jump:1:passphrase")->entry_id, "hop-key");
    // Only the exact name finds a slot.
    for (std::string_view other : {"jump:01:passphrase", "jump:1:password", "jump:0:passphrase",
                                   "jump:+1:passphrase", "Password", "passphrase", "jump:1:passphrase "})
        EXPECT_EQ(find_ref_slot(std::as_const(s), other), nullptr) << other;
    // Without the chain the proxy is used again and becomes active, and the jump host's slot is
    // gone with its host.
    s.jump_chain.reset();
    EXPECT_EQ(active_ref_slots(s), (std::vector<std::string>{"password", "proxy"}));
}

TEST(RefSlots, ApprovalContextOfAVncSessionNamesItsViaSession) {
    SessionConfig ssh = base_session("ssh-1");
    SessionConfig vnc = base_session("vnc-1");
    vnc.kind = SessionKind::vnc;
    vnc.port = 5900;
    // A vnc session that names no via session has its own route as its whole context, the same as
    // any other session.
    EXPECT_EQ(session_context_with_via(vnc, nullptr), session_route_context(vnc));
    vnc.via_session_id = "";
    // An empty via id counts as none, even though a session is handed in here.
    EXPECT_EQ(session_context_with_via(vnc, &ssh), session_route_context(vnc));
    vnc.via_session_id = "ssh-1";
    // When a via id is set, the session handed in must be there and must carry that id. Otherwise
    // there is no context at all, so nothing can be approved or found trusted against half a
    // route.
    EXPECT_EQ(session_context_with_via(vnc, nullptr), std::nullopt);
    SessionConfig other = base_session("ssh-2");
    EXPECT_EQ(session_context_with_via(vnc, &other), std::nullopt);
    // The context holds the route of both sessions, so a change to either one makes it a different
    // text and ends the approvals made for it.
    EXPECT_EQ(session_context_with_via(vnc, &ssh),
              session_route_context(vnc) + "\tvia\t" + session_route_context(ssh));
    // An ssh session's context never takes a via form.
    SessionConfig plain = base_session("x");
    plain.via_session_id = "ssh-1";
    EXPECT_EQ(session_context_with_via(plain, nullptr), session_route_context(plain));
}

TEST(UntrustedRefs, TheQuestionDescribesTheRouteAndOnlyTheNamedUnapprovedSlots) {
    SessionConfig s = base_session();
    s.auth_method = AuthMethod{auth::Password{std::nullopt, ref("pb", "main")}};
    // The user name here is present but empty, which is not the same as absent. The description
    // must treat both as no name.
    s.proxy = ProxyConfig{"http", "proxy.example", 3128, std::string(), std::nullopt, ref("pb", "proxy")};
    auto question = untrusted_secret_refs(s, nullptr, active_ref_slots(s));
    ASSERT_TRUE(question.ok());
    ASSERT_TRUE(question->has_value());
    // An empty proxy user name is not shown (no "@").
    EXPECT_EQ((*question)->proxy, "http proxy.example:3128");
    // The references follow the slot order, so the login comes before the proxy.
    ASSERT_EQ((*question)->refs.size(), 2u);
    EXPECT_EQ((*question)->refs[1].slot, "proxy");
    s.proxy->username = "pu";
    EXPECT_EQ((*untrusted_secret_refs(s, nullptr, {"proxy"}))->proxy, "http pu@proxy.example:3128");

    // Trusted slots and slots not asked about are left out; nothing left is no question.
    s.proxy->password_ref->trusted = true;
    // The proxy's reference has just been marked trusted, and the session has no jump host to
    // match the other name. Both drop out, and the result is a success without a question, not an
    // error.
    question = untrusted_secret_refs(s, nullptr, {"proxy", "jump:0:password"});
    ASSERT_TRUE(question.ok());
    EXPECT_FALSE(question->has_value());
    // The password reference is still unapproved here, but no slot is asked about, so there is
    // nothing to refuse.
    EXPECT_TRUE(require_trusted_refs(s, nullptr, {}).ok());

    const Status refused = require_trusted_refs(s, nullptr, {"password"});
    ASSERT_FALSE(refused.ok());
    const std::string& text = refused.message();
    ASSERT_TRUE(text.starts_with("PWMANAGER_UNTRUSTED:{"));
    // The refusal carries the whole question as JSON right behind the prefix, so cutting off the
    // prefix leaves text that parses.
    const json::value v = json::parse(text.substr(kUntrustedRefsPrefix.size()));
    EXPECT_EQ(json::serialize(v.at("refs")), R"([{"slot":"password","provider":"pb","entry_id":"main"}])");
    EXPECT_EQ(v.at("context"), json::value(session_route_context(s)));
    EXPECT_TRUE(v.at("via").is_null());

    // A vnc session whose via session is gone: no context, so the question cannot be asked.
    SessionConfig vnc = base_session("v");
    vnc.name = "desk";
    vnc.kind = SessionKind::vnc;
    vnc.via_session_id = "gone";
    vnc.auth_method = s.auth_method;
    // This refusal is a plain sentence without the PWMANAGER_UNTRUSTED prefix. A caller that looks
    // for the prefix will show it as an error instead of offering an approval that could not be
    // bound to a route.
    EXPECT_EQ(
        require_trusted_refs(vnc, nullptr, {"password"}).message(),
        "'desk' goes through an SSH session that no longer exists, so its password manager entry is not "
        "used. Choose the SSH session to go through in the session's editor.");
    // With its via session the question carries that session's route.
    SessionConfig via = base_session("gone");
    via.jump_chain = std::vector<JumpHostConfig>{{"j.example", 22, "a", AuthMethod{auth::Agent{}}}};
    // The via session's id is the one the vnc session names, which is what makes a context
    // possible. Its jump host must show up in the via part of the question and not among the vnc
    // session's own jumps.
    auto with_via = untrusted_secret_refs(vnc, &via, {"password"});
    ASSERT_TRUE(with_via.ok());
    ASSERT_TRUE(with_via->has_value() && (*with_via)->via.has_value());
    EXPECT_EQ((*with_via)->via->jumps, std::vector<std::string>{"a@j.example:22"});
    const json::value vj = untrusted_refs_json(**with_via);
    // Objects keep the order in which members were added, so this fixes both the names and their
    // order.
    std::vector<std::string> keys;
    for (const auto& member : vj.at("via").as_object()) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"session_id", "session_name", "host", "port", "username",
                                              "jumps", "proxy", "route_lines"}));
}

TEST_F(SessionCommands, TrustIsPerSlotAndFollowsTheRouteContext) {
    SessionConfig s = base_session();
    s.auth_method = AuthMethod{auth::Password{std::nullopt, ref("pb", "shared")}};
    // Both slots point at the same provider and entry, so nothing but the slot name can tell their
    // approvals apart.
    s.proxy = ProxyConfig{"socks5", "p.example", 1080, std::nullopt, std::nullopt, ref("pb", "shared")};
    with_manager([&](vault::VaultManager& m) -> asio::awaitable<void> {
        // Approve only "password", as a save with confirm does.
        find_ref_slot(s, "password")->confirm = true;
        // Signing goes by the confirm flag. The proxy's reference does not have it and must end up
        // without an approval.
        sign_session_approvals(m, s, nullptr, nullptr);
        EXPECT_EQ(s.proxy->password_ref->approvals.size(), 0u);
        // Trust is evaluated on a copy, so that s stays exactly as signed and can be the starting
        // point of every change below.
        SessionConfig read = s;
        evaluate_session_trust(m, read, nullptr);
        EXPECT_TRUE(find_ref_slot(std::as_const(read), "password")->trusted);
        EXPECT_FALSE(find_ref_slot(std::as_const(read), "proxy")->trusted);
        // The same approval moved to the proxy's slot does not make it trusted.
        read.proxy->password_ref->approvals = find_ref_slot(std::as_const(s), "password")->approvals;
        // The slot name is part of the signed text. The copied approval is valid in itself but
        // speaks of "password", so it does not fit the proxy.
        evaluate_session_trust(m, read, nullptr);
        EXPECT_FALSE(find_ref_slot(std::as_const(read), "proxy")->trusted);

        // apply is a plain function pointer, so the lambdas in the table must not capture
        // anything.
        struct Change {
            const char* what;
            void (*apply)(SessionConfig&);
            bool keeps;
        };
        // What is only shown or used for sorting keeps the approval, and whatever affects where
        // the connection goes ends it. Hosts are compared as exact text: "WEB.example" is a new
        // route even though names are looked up without regard to case.
        const std::vector<Change> changes = {
            {"name", [](SessionConfig& x) { x.name = "renamed"; }, true},
            {"folder", [](SessionConfig& x) { x.folder_id = "f"; }, true},
            {"label", [](SessionConfig& x) { find_ref_slot(x, "password")->label = "L"; }, true},
            {"host", [](SessionConfig& x) { x.host = "WEB.example"; }, false},
            {"port", [](SessionConfig& x) { x.port = 2222; }, false},
            {"user", [](SessionConfig& x) { x.username = "admin"; }, false},
            {"proxy host", [](SessionConfig& x) { x.proxy->host = "q.example"; }, false},
            {"jump host",
             [](SessionConfig& x) {
                 x.jump_chain = std::vector<JumpHostConfig>{{"j", 22, "a", AuthMethod{auth::Agent{}}}};
             },
             false},
            {"option line",
             [](SessionConfig& x) {
                 x.ssh_options.emplace();
                 x.ssh_options->lines = {"Port 2"};
             },
             false},
        };
        for (const Change& c : changes) {
            // Each change is made to a fresh copy, so a row is judged alone and earlier ones do
            // not add up.
            SessionConfig changed = s;
            c.apply(changed);
            evaluate_session_trust(m, changed, nullptr);
            EXPECT_EQ(find_ref_slot(std::as_const(changed), "password")->trusted, c.keeps) << c.what;
        }
        // Without an unlocked identity nothing is trusted.
        m.set_user_uuid(std::nullopt);
        // This copy is unchanged since it was signed, so the missing user id is the one reason
        // left for it to lose its trust. It comes last because the id stays cleared for the rest
        // of the block.
        SessionConfig anonymous = s;
        evaluate_session_trust(m, anonymous, nullptr);
        EXPECT_FALSE(find_ref_slot(std::as_const(anonymous), "password")->trusted);
        co_return;
    });
}

// ---- saving and approving through the commands ---------------------------------------------------

constexpr const char* kPasswordRef =
    R"({"type":"Password","password_ref":{"provider":"passbolt","entry_id":"e1"}})";
// The same reference with confirm set, the flag that makes a save sign an approval for the saving
// user.
constexpr const char* kConfirmedRef =
    R"({"type":"Password","password_ref":{"provider":"passbolt","entry_id":"e1","confirm":true}})";

// auth is JSON text and goes in as it is. extra follows the tags, so it must start with a comma.
// The name is not escaped and must not contain quotes.
std::string new_session(const std::string& name, const std::string& auth, const std::string& extra = "") {
    return R"({"name":")" + name + R"(","host":"web.example","port":22,"username":"root","authMethod":)" +
           auth + R"(,"tags":[])" + extra + "}";
}

std::string id_args(const std::string& id) {
    return R"({"sessionId":")" + id + R"("})";
}

class RefApprovals : public SessionCommands {
  public:
    // The internal vault that holds sessions created without a vaultId.
    std::string sessions_vault() { return internal_id("__sessions__"); }

    // Reads the record itself instead of asking a command. Commands answer with trust already
    // worked out for the current user, while the record shows the approvals that were really
    // written. An empty vault name means the internal one.
    json::value stored(const std::string& id, const std::string& vault = "") {
        return json::parse(read_record(vault.empty() ? sessions_vault() : vault, id));
    }

    // Reaches the login's reference only, not those of jump hosts or the proxy. at throws when a
    // member is missing, so tests for members that may be absent go through as_object().contains
    // instead.
    static json::value password_ref(const json::value& session) {
        return session.at("auth_method").at("password_ref");
    }

    std::string create(const std::string& args) {
        return std::string(ok("session_create", args).at("id").as_string());
    }

    // Sends the whole session back, as an editor would after session_get. Tests change one member
    // of the fetched value and leave the rest alone.
    json::value update(json::value session) {
        return ok("session_update", R"({"session":)" + str(session) + "}");
    }

    // The context goes through a JSON value because that of a vnc session contains tabs, which
    // must be escaped. refs is JSON text already and goes in unchanged.
    std::string approve_args(const std::string& id, const std::string& context, const std::string& refs) {
        return R"({"sessionId":")" + id + R"(","context":)" + str(json::value(context)) + R"(,"refs":)" +
               refs + "}";
    }
};

TEST_F(RefApprovals, CreatingStoresAnApprovalOnlyForAConfirmedReference) {
    const json::value confirmed = ok("session_create", new_session("a", kConfirmedRef));
    // The answer is marked trusted at once, but the record holds just the signed approval. Neither
    // trusted nor confirm is stored, so trust has to be worked out again from the approval on each
    // read.
    EXPECT_EQ(password_ref(confirmed).at("trusted"), json::value(true));
    const std::string a(confirmed.at("id").as_string());
    const json::value sa = stored(a);
    EXPECT_EQ(password_ref(sa).at("approvals").as_array().size(), 1u);
    EXPECT_FALSE(password_ref(sa).as_object().contains("trusted"));
    EXPECT_FALSE(password_ref(sa).as_object().contains("confirm"));

    const json::value plain = ok("session_create", new_session("b", kPasswordRef));
    // An untrusted reference leaves the member out instead of writing false, and an empty approval
    // list is left out of the record in the same way.
    EXPECT_FALSE(password_ref(plain).as_object().contains("trusted"));
    EXPECT_FALSE(
        password_ref(stored(std::string(plain.at("id").as_string()))).as_object().contains("approvals"));
    // A null answer means there is nothing to ask: each reference the connection would use is
    // approved.
    EXPECT_TRUE(ok("session_untrusted_secret_refs", id_args(a)).is_null());
}

TEST_F(RefApprovals, TwoUsersSharingARecordKeepEachOthersApprovals) {
    // The secrets are kept because both users come back later. Their approvals verify again only
    // with the same user id and the same secret.
    const auto alice_secret = secret_of(1);
    const auto bob_secret = secret_of(2);
    become_user("alice", alice_secret);
    const std::string id = create(new_session("shared", kConfirmedRef));
    const std::string alices = std::string(password_ref(stored(id)).at("approvals").at(0).as_string());
    EXPECT_TRUE(alices.starts_with("alice\t"));

    // Bob sees the reference unapproved and approves it for what he is shown.
    become_user("bob", bob_secret);
    // Alice's approval is in the record, but it carries her user id and was made with a key from
    // her secret, so it says nothing for Bob.
    EXPECT_FALSE(password_ref(ok("session_get", id_args(id))).as_object().contains("trusted"));
    const json::value question = ok("session_untrusted_secret_refs", id_args(id));
    ASSERT_TRUE(question.is_object());
    EXPECT_EQ(str(question.at("refs")), R"([{"slot":"password","provider":"passbolt","entry_id":"e1"}])");
    // The context and the references go back exactly as the question gave them. That ties the
    // approval to what was shown, not to whatever the session holds by then.
    const json::value approved =
        ok("session_approve_secret_refs",
           approve_args(id, std::string(question.at("context").as_string()), str(question.at("refs"))));
    EXPECT_EQ(password_ref(approved).at("trusted"), json::value(true));
    json::array list = password_ref(stored(id)).at("approvals").as_array();
    ASSERT_EQ(list.size(), 2u);
    // Bob's approval is added behind Alice's, and hers must come through unchanged to the last
    // character.
    EXPECT_EQ(list[0], json::value(alices));
    const std::string bobs(list[1].as_string());
    EXPECT_TRUE(bobs.starts_with("bob\t"));

    // Alice renames it: Bob's approval stays as it is, hers is made again (the same text, now last).
    become_user("alice", alice_secret);
    json::value s = ok("session_get", id_args(id));
    EXPECT_EQ(password_ref(s).at("trusted"), json::value(true));
    s.as_object()["name"] = "renamed";
    update(s);
    // Signing is deterministic: the same key, context and text give the same string. That is why
    // the renewed approval can be compared with the one saved at the start, although its place in
    // the list has changed.
    EXPECT_EQ(str(password_ref(stored(id)).at("approvals")),
              str(json::array{json::value(bobs), json::value(alices)}));

    // Alice moves it to another host: her approval follows without asking, Bob's stays and goes stale.
    s = ok("session_get", id_args(id));
    s.as_object()["host"] = "new.example";
    EXPECT_EQ(password_ref(update(s)).at("trusted"), json::value(true));
    list = password_ref(stored(id)).at("approvals").as_array();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], json::value(bobs));
    // Slot, provider and entry are the same as before, so the difference lies in the MAC, which
    // covers the new host through the context.
    EXPECT_NE(list[1], json::value(alices));
    become_user("bob", bob_secret);
    // Bob's approval is still in the list, but its MAC covers the old host and no longer verifies.
    EXPECT_FALSE(password_ref(ok("session_get", id_args(id))).as_object().contains("trusted"));
    // Bob saving it without confirming adds nothing of his and leaves Alice's alone.
    s = ok("session_get", id_args(id));
    s.as_object()["name"] = "bob's name";
    update(s);
    // A save rewrites the saving user's own approvals. Bob's stale one no longer holds and he
    // confirmed nothing, so it is removed and not renewed, while Alice's stays as it was.
    EXPECT_EQ(str(password_ref(stored(id)).at("approvals")), str(json::array{list[1]}));

    // Alice points the reference at another entry: her approval is gone; the next connection asks.
    become_user("alice", alice_secret);
    s = ok("session_get", id_args(id));
    EXPECT_EQ(password_ref(s).at("trusted"), json::value(true));
    // This changes what would be fetched, not where it goes. An approval follows a new route when
    // its owner saves, but it never carries over to another entry.
    s.at("auth_method").at("password_ref").as_object()["entry_id"] = "e2";
    EXPECT_FALSE(password_ref(update(s)).as_object().contains("trusted"));
    EXPECT_FALSE(password_ref(stored(id)).as_object().contains("approvals"));
    EXPECT_EQ(str(ok("session_untrusted_secret_refs", id_args(id)).at("refs")),
              R"([{"slot":"password","provider":"passbolt","entry_id":"e2"}])");
}

TEST_F(RefApprovals, ApproveChecksTheContextAndEveryEntryBeforeMarkingAnything) {
    // The text is appended behind the tags, so it begins with a comma. The outer name is in the
    // arguments' spelling, jumpChain, while the members inside use the stored spelling.
    const std::string jumps =
        R"(,"jumpChain":[{"host":"j.example","port":22,"username":"a","auth_method":{"type":"Password","password_ref":{"provider":"pb","entry_id":"hop"}}}],)"
        R"("proxy":{"proxy_type":"socks5","host":"p.example","port":1080,"password_ref":{"provider":"pb","entry_id":"px"}})";
    const std::string id = create(new_session("multi", kPasswordRef, jumps));
    const json::value question = ok("session_untrusted_secret_refs", id_args(id));
    ASSERT_TRUE(question.is_object());
    const std::string context(question.at("context").as_string());
    // The proxy is not used with jump hosts, so it is not asked about.
    EXPECT_EQ(
        str(question.at("refs")),
        R"([{"slot":"password","provider":"passbolt","entry_id":"e1"},{"slot":"jump:0:password","provider":"pb","entry_id":"hop"}])");
    // The exact stored text, kept so that a refused approval can be shown to have written nothing
    // at all.
    const std::string before = read_record(sessions_vault(), id);

    const std::string changed =
        "The session changed while you were asked. Connect again to see what it now wants.";
    struct Case {
        const char* what;
        std::string args;
        std::string message;
    };
    // The second row has an unknown session and empty refs, and its message shows that the session
    // is looked up first. In the row with another entry id the first reference is right and the
    // second is wrong: checking and signing one by one would have stored the first before the
    // refusal.
    const std::vector<Case> refusals = {
        {"empty refs", approve_args(id, context, "[]"), "Nothing to approve"},
        {"unknown session first", approve_args("nope", context, "[]"), "Session not found: nope"},
        {"context with a trailing blank",
         approve_args(id, context + " ", R"([{"slot":"password","provider":"passbolt","entry_id":"e1"}])"),
         changed},
        {"context one character off",
         approve_args(id, context.substr(0, 63) + (context[63] == 'a' ? "b" : "a") + context.substr(64),
                      R"([{"slot":"password","provider":"passbolt","entry_id":"e1"}])"),
         changed},
        {"another entry id",
         approve_args(
             id, context,
             R"([{"slot":"password","provider":"passbolt","entry_id":"e1"},{"slot":"jump:0:password","provider":"pb","entry_id":"other"}])"),
         changed},
        {"another provider",
         approve_args(id, context, R"([{"slot":"password","provider":"Passbolt","entry_id":"e1"}])"),
         changed},
        {"a slot it lacks",
         approve_args(id, context, R"([{"slot":"passphrase","provider":"passbolt","entry_id":"e1"}])"),
         changed},
    };
    for (const Case& c : refusals) {
        // Every kind of mismatch gives the same sentence, so the label of the row is needed to
        // tell which one failed.
        EXPECT_EQ(rejected("session_approve_secret_refs", c.args), c.message) << c.what;
        EXPECT_EQ(read_record(sessions_vault(), id), before) << c.what;
    }
    // A member missing from an entry is refused by the argument reader.
    EXPECT_NE(rejected("session_approve_secret_refs",
                       approve_args(id, context, R"([{"slot":"password","provider":"passbolt"}])")),
              changed);
    EXPECT_EQ(read_record(sessions_vault(), id), before);

    // Only the accepted slot becomes approved; a repeated entry is accepted once; the proxy may be
    // approved although it is not used.
    const json::value after = ok("session_approve_secret_refs",
                                 approve_args(id, context,
                                              R"([{"slot":"password","provider":"passbolt","entry_id":"e1"},)"
                                              R"({"slot":"password","provider":"passbolt","entry_id":"e1"},)"
                                              R"({"slot":"proxy","provider":"pb","entry_id":"px"}])"));
    // The answer must show exactly the two accepted slots as trusted. The jump host's reference
    // was part of the question but not of the approval, so it stays unapproved.
    EXPECT_EQ(password_ref(after).at("trusted"), json::value(true));
    EXPECT_EQ(after.at("proxy").at("password_ref").at("trusted"), json::value(true));
    EXPECT_FALSE(
        after.at("jump_chain").at(0).at("auth_method").at("password_ref").as_object().contains("trusted"));
    const json::value s = stored(id);
    // The entry was sent twice and must still leave a single approval.
    EXPECT_EQ(password_ref(s).at("approvals").as_array().size(), 1u);
    // The accepted slot has dropped out of the question and the jump host's remains, so a partial
    // approval narrows the next question.
    EXPECT_EQ(str(ok("session_untrusted_secret_refs", id_args(id)).at("refs")),
              R"([{"slot":"jump:0:password","provider":"pb","entry_id":"hop"}])");

    // Approving the other one later keeps the first approval.
    ok("session_approve_secret_refs",
       approve_args(id, context, R"([{"slot":"jump:0:password","provider":"pb","entry_id":"hop"}])"));
    EXPECT_TRUE(ok("session_untrusted_secret_refs", id_args(id)).is_null());
    // Signing a second slot must leave the first one's list exactly as it was, without a repeat or
    // a new order.
    EXPECT_EQ(str(password_ref(stored(id)).at("approvals")), str(password_ref(s).at("approvals")));

    // A changed route asks again, with a new context.
    json::value moved = ok("session_get", id_args(id));
    // Only the jump host's port changes, but it is part of the route that all of the session's
    // references share. Every approval is affected, not just the one for that host.
    moved.at("jump_chain").at(0).as_object()["port"] = 2022;
    // A change made behind the commands keeps the stale approvals.
    put_record(sessions_vault(), id, "session", str(moved));
    // Writing the record directly skips the renewal that session_update would have done for this
    // user, so the old approvals are now stale and the question comes back.
    const json::value again = ok("session_untrusted_secret_refs", id_args(id));
    ASSERT_TRUE(again.is_object());
    EXPECT_NE(again.at("context"), json::value(context));
    // The two are the login and the jump host. The proxy's approval is stale as well, but the
    // proxy is still not used.
    EXPECT_EQ(again.at("refs").as_array().size(), 2u);

    lock_vault();
    EXPECT_EQ(rejected("session_untrusted_secret_refs", id_args(id)), "Vault is locked");
    // Empty refs would otherwise be answered with "Nothing to approve", so the lock is checked
    // before the arguments are judged.
    EXPECT_EQ(rejected("session_approve_secret_refs", approve_args(id, context, "[]")), "Vault is locked");
}

TEST_F(RefApprovals, AVncSessionIsBoundToTheSessionItGoesThrough) {
    // This session logs in with the agent and has no reference of its own, so each question below
    // is about the vnc session.
    const std::string ssh = create(new_session("bastion", R"({"type":"Agent"})"));
    const std::string vnc =
        create(R"({"name":"desk","host":"desk.example","port":5900,"username":"","kind":"vnc",)"
               R"("viaSessionId":")" +
               ssh + R"(","authMethod":)" + kConfirmedRef + R"(,"tags":[]})");
    // Confirming on creation signs for both routes, so the new session has nothing to ask although
    // it goes through another one.
    EXPECT_TRUE(ok("session_untrusted_secret_refs", id_args(vnc)).is_null());
    // The session it goes through moves: the approval no longer holds.
    json::value bastion = ok("session_get", id_args(ssh));
    bastion.as_object()["host"] = "bastion2.example";
    // Only the ssh session is saved here. The vnc record is not touched, yet its approval ends,
    // because the context is built from both sessions whenever it is needed.
    update(bastion);
    const json::value question = ok("session_untrusted_secret_refs", id_args(vnc));
    ASSERT_TRUE(question.is_object());
    EXPECT_EQ(question.at("via").at("host"), json::value("bastion2.example"));
    const std::string context(question.at("context").as_string());
    EXPECT_NE(context.find("\tvia\t"), std::string::npos);
    // The new approval is made for the combined context, after which the question is empty again.
    ok("session_approve_secret_refs", approve_args(vnc, context, str(question.at("refs"))));
    EXPECT_TRUE(ok("session_untrusted_secret_refs", id_args(vnc)).is_null());

    // The session it goes through is deleted: nothing is trusted, the question cannot be asked and
    // an approval is refused.
    ok("session_delete", id_args(ssh));
    // Deleting the via session leaves the vnc session readable but without a context, so its
    // reference cannot be trusted.
    EXPECT_FALSE(password_ref(ok("session_get", id_args(vnc))).as_object().contains("trusted"));
    EXPECT_EQ(
        rejected("session_untrusted_secret_refs", id_args(vnc)),
        "'desk' goes through an SSH session that no longer exists, so its password manager entry is not "
        "used. Choose the SSH session to go through in the session's editor.");
    // This context was accepted a moment ago. With the via session gone there is nothing left to
    // compare it with, so it gets the same answer as a changed session.
    EXPECT_EQ(rejected("session_approve_secret_refs",
                       approve_args(vnc, context,
                                    R"([{"slot":"password","provider":"passbolt","entry_id":"e1"}])")),
              "The session changed while you were asked. Connect again to see what it now wants.");
}

TEST_F(RefApprovals, ASessionInAUserVaultIsApprovedInThatVault) {
    const std::string team = make_vault("Team");
    // The vaultId places the record in the team vault. An approval must find the record there and
    // must not leave a copy in the internal vault, which the last check covers.
    const std::string id = create(new_session("team", kPasswordRef, R"(,"vaultId":")" + team + R"(")"));
    EXPECT_FALSE(exists(sessions_vault(), id));
    const json::value question = ok("session_untrusted_secret_refs", id_args(id));
    ok("session_approve_secret_refs",
       approve_args(id, std::string(question.at("context").as_string()), str(question.at("refs"))));
    EXPECT_EQ(password_ref(stored(id, team)).at("approvals").as_array().size(), 1u);
    EXPECT_FALSE(exists(sessions_vault(), id));
}

TEST_F(RefApprovals, WithoutAUserIdAnApprovalIsWrittenButSignsNothing) {
    const std::string id = create(new_session("a", kPasswordRef));
    // The question is fetched while the user id is still set. The id is cleared afterwards, so the
    // context and references sent below are valid and only the signing has nothing to work with.
    const json::value question = ok("session_untrusted_secret_refs", id_args(id));
    with_manager([](vault::VaultManager& m) -> asio::awaitable<void> {
        m.set_user_uuid(std::nullopt);
        co_return;
    });
    const json::value after =
        ok("session_approve_secret_refs",
           approve_args(id, std::string(question.at("context").as_string()), str(question.at("refs"))));
    // The command succeeds all the same. Its success therefore does not prove that a slot is
    // approved; the trusted member in the answer does.
    EXPECT_FALSE(password_ref(after).as_object().contains("trusted"));
    EXPECT_FALSE(password_ref(stored(id)).as_object().contains("approvals"));
}

// ---- the remote-desktop connect checks ---------------------------------------------------------

class ConnectChecks : public RefApprovals {
  public:
    // Fills in the vault itself, so the request builders below can leave it out. The request is
    // taken by value because the check takes it over.
    Result<LoadedSession> match(SessionMatchRequest request) {
        request.vault = state->vault_lock;
        // The result is created inside the coroutine and read after it has ended, so it needs a
        // place that starts out empty.
        std::optional<Result<LoadedSession>> out;
        // The lambda is a temporary that lives until the end of this statement, and the coroutine
        // uses its captures. That works because block_on returns only after the coroutine has
        // finished.
        shell->runtime().block_on([&]() -> asio::awaitable<void> {
            out.emplace(co_await check_connection_matches_session(std::move(request)));
        }());
        return std::move(*out);
    }
};

SessionMatchRequest rdp_request(std::optional<std::string> id, std::string host, std::uint16_t port,
                                std::optional<std::string> user) {
    // check_via is left alone, so the via session plays no part in an rdp request.
    SessionMatchRequest r;
    r.session_id = std::move(id);
    r.kind = SessionKind::rdp;
    r.host = std::move(host);
    r.port = port;
    r.username = std::move(user);
    return r;
}

SessionMatchRequest vnc_request(std::string id, std::string host, std::uint16_t port,
                                std::optional<std::string> via) {
    // No user name is given, so the saved one is not compared. check_via makes the via session
    // part of the match.
    SessionMatchRequest r;
    r.session_id = std::move(id);
    r.kind = SessionKind::vnc;
    r.host = std::move(host);
    r.port = port;
    r.check_via = true;
    r.via_session_id = std::move(via);
    return r;
}

TEST_F(ConnectChecks, RdpAndVncRequestsMustGoWhereTheSavedSessionGoes) {
    const std::string rdp =
        create(R"({"name":"win","host":"Win.example","port":3389,"username":"admin","kind":"rdp",)"
               R"("authMethod":)" +
               std::string(kConfirmedRef) + R"(,"tags":[]})");
    const std::string vnc =
        create(R"({"name":"desk","host":"desk.example","port":5900,"username":"u","kind":"vnc",)"
               R"("viaSessionId":"","authMethod":)" +
               std::string(kConfirmedRef) + R"(,"tags":[]})");
    const std::string ssh = create(new_session("plain", kConfirmedRef));
    // Needed for the difference between a user name that is empty and one that is not given.
    const std::string empty_user =
        create(R"({"name":"nouser","host":"w2.example","port":3389,"username":"","kind":"rdp",)"
               R"("authMethod":)" +
               std::string(kConfirmedRef) + R"(,"tags":[]})");
    // The message names the saved session but not what differs, so host, port, user, kind and via
    // mismatches all read the same.
    auto mismatch = [](const std::string& name) {
        return "This connection does not match the saved session '" + name +
               "', so its password manager entry is not used. Reload the session list and connect again.";
    };
    struct Case {
        const char* what;
        SessionMatchRequest request;
        std::string message;  // empty: it matches
    };
    // Hosts are compared as exact text, including case and blanks. A user name that is not given
    // is not compared, but an empty one is: it fails against "admin" and matches the session saved
    // with "". For the via session, not given and empty mean the same. In the row for the ssh
    // session host, port and user all agree, so the kind alone decides.
    const std::vector<Case> cases = {
        {"rdp exact", rdp_request(rdp, "Win.example", 3389, "admin"), ""},
        {"rdp without user", rdp_request(rdp, "Win.example", 3389, std::nullopt), ""},
        {"host case", rdp_request(rdp, "win.example", 3389, "admin"), mismatch("win")},
        {"host blank", rdp_request(rdp, "Win.example ", 3389, "admin"), mismatch("win")},
        {"port", rdp_request(rdp, "Win.example", 3390, "admin"), mismatch("win")},
        {"empty user", rdp_request(rdp, "Win.example", 3389, ""), mismatch("win")},
        {"empty user matches empty", rdp_request(empty_user, "w2.example", 3389, ""), ""},
        {"rdp against ssh", rdp_request(ssh, "web.example", 22, "root"), mismatch("plain")},
        {"vnc against rdp", vnc_request(rdp, "Win.example", 3389, std::nullopt), mismatch("win")},
        {"vnc no via", vnc_request(vnc, "desk.example", 5900, std::nullopt), ""},
        {"vnc empty via", vnc_request(vnc, "desk.example", 5900, ""), ""},
        {"vnc other via", vnc_request(vnc, "desk.example", 5900, "x"), mismatch("desk")},
        {"unknown", rdp_request("nope", "h", 1, std::nullopt), "Session not found: nope"},
        {"no id", rdp_request(std::nullopt, "h", 1, std::nullopt),
         "A password manager entry is used only for a saved session; this connection names none"},
        {"empty id", rdp_request("", "h", 1, std::nullopt),
         "A password manager entry is used only for a saved session; this connection names none"},
    };
    for (const Case& c : cases) {
        auto result = match(c.request);
        if (c.message.empty()) {
            // The message is read only after a failed result. EXPECT lets the remaining rows run
            // when one goes wrong.
            EXPECT_TRUE(result.ok()) << c.what << ": " << (result.ok() ? "" : result.message());
        } else {
            EXPECT_FALSE(result.ok()) << c.what;
            if (!result.ok()) {
                EXPECT_EQ(result.message(), c.message) << c.what;
            }
        }
    }
    // A session without a stored kind is an ssh session.
    json::value kindless = stored(ssh);
    // erase does nothing when the member is absent, so the record has no kind after this line
    // whether or not one was stored.
    kindless.as_object().erase("kind");
    put_record(sessions_vault(), ssh, "session", str(kindless));
    EXPECT_EQ(match(rdp_request(ssh, "web.example", 22, "root")).message(), mismatch("plain"));

    // The saved record moved behind the commands: the approval was for the old host.
    json::value moved = stored(rdp);
    moved.as_object()["host"] = "Win2.example";
    put_record(sessions_vault(), rdp, "session", str(moved));
    // The request names the new host and so matches the saved record. The refusal therefore comes
    // from the second step, trust, and not from the comparison.
    auto refused = match(rdp_request(rdp, "Win2.example", 3389, "admin"));
    ASSERT_FALSE(refused.ok());
    ASSERT_TRUE(refused.message().starts_with("PWMANAGER_UNTRUSTED:"));
    const json::value question = json::parse(refused.message().substr(kUntrustedRefsPrefix.size()));
    // The question describes the session as it is saved now, so the user is asked about the new
    // host.
    EXPECT_EQ(question.at("host"), json::value("Win2.example"));
    EXPECT_EQ(str(question.at("refs")), R"([{"slot":"password","provider":"passbolt","entry_id":"e1"}])");

    // A match hands back the session with its trust evaluated.
    auto matched = match(vnc_request(vnc, "desk.example", 5900, std::nullopt));
    ASSERT_TRUE(matched.ok());
    EXPECT_TRUE(find_ref_slot(std::as_const(matched->session), "password")->trusted);
    // The saved via id is an empty text, which means no via session, so none is loaded.
    EXPECT_FALSE(matched->via.has_value());

    lock_vault();
    EXPECT_EQ(match(rdp_request(rdp, "Win2.example", 3389, "admin")).message(), "Vault is locked");
    // The vault is locked here as well, yet the missing id is what gets reported: that check comes
    // before the vault is looked at.
    EXPECT_EQ(match(rdp_request("", "h", 1, std::nullopt)).message(),
              "A password manager entry is used only for a saved session; this connection names none");
}

// ---- sharing a session -------------------------------------------------------------------------

std::string key_of(std::size_t size) {
    // The contents do not matter to these tests, only the length. 32 bytes make 11 groups of
    // three, the last one padded, and so 44 characters.
    std::vector<std::uint8_t> bytes(size, 7);
    return crypto::base64_encode(bytes);
}

std::string share_args(const std::string& id, const std::string& recipient, const std::string& key,
                       const std::string& extra = "") {
    // These arguments go in unescaped, so ids and keys must not contain quotes. extra follows the
    // key and must start with a comma.
    return R"({"session_id":")" + id + R"(","recipient_uuid":")" + recipient +
           R"(","recipient_public_key":")" + key + R"(")" + extra + "}";
}

TEST_F(RefApprovals, SharingASessionRecordsOneShareOrSaysWhyNot) {
    const std::string id = create(new_session("a", kConfirmedRef));
    const std::string before = read_record(sessions_vault(), id);
    const std::string key = key_of(32);
    ASSERT_EQ(key.size(), 44u);

    const json::value share = ok("session_share", share_args(id, "bob", key));
    EXPECT_EQ(share.at("secretId"), json::value(id));
    EXPECT_EQ(share.at("recipientUuid"), json::value("bob"));
    EXPECT_TRUE(share.at("syncUrl").is_null());
    EXPECT_TRUE(share.at("expiresAt").is_null());
    EXPECT_EQ(share.at("shareId").as_string().size(), 36u);
    // Sharing must leave the session's record as it was, approvals included. The share is kept
    // apart from it.
    EXPECT_EQ(read_record(sessions_vault(), id), before);

    // The same session with the same recipient again: the store's uniqueness rule.
    EXPECT_TRUE(rejected("session_share", share_args(id, "bob", key)).starts_with("Database error: "));

    // Expiry: zero hours is now; a time beyond the stored range is refused.
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    const json::value zero = ok("session_share", share_args(id, "carol", key, R"(,"expires_in_hours":0)"));
    EXPECT_NEAR(static_cast<double>(zero.at("expiresAt").as_int64()), static_cast<double>(now), 5.0);
    const json::value day = ok("session_share", share_args(id, "dave", key, R"(,"expires_in_hours":24)"));
    // 24 hours are 24 × 3600 = 86400 seconds.
    EXPECT_NEAR(static_cast<double>(day.at("expiresAt").as_int64()), static_cast<double>(now + 86400), 5.0);
    // The share carries the session's own data key for the recipient: a session must be there.
    EXPECT_EQ(
        rejected("session_share", share_args("no-such-session", "erin", key, R"(,"expires_in_hours":null)")),
        "Session not found: no-such-session");

    struct Case {
        std::string args;
        std::string message;
    };
    // The rows for the key go from its encoding to its length: 43 characters are not whole base64,
    // while an empty text decodes to 0 bytes and fails on length. The smaller hour count is just
    // past the edge: 2562047788015216 × 3600 is 9223372036854777600, and the largest signed 64-bit
    // value is 9223372036854775807. Without the check the time would overflow.
    const std::vector<Case> refusals = {
        {share_args(id, "x", key.substr(0, 43)),
         "Invalid public key base64: The base64 text has 43 characters, which is not a multiple of 4."},
        {share_args(id, "x", ""), "Invalid public key length: expected 32, got 0"},
        {share_args(id, "x", key_of(33)), "Invalid public key length: expected 32, got 33"},
        {share_args(id, "x", key, R"(,"expires_in_hours":18446744073709551615)"),
         "Expiry of 18446744073709551615 hours is too far in the future"},
        {share_args(id, "x", key, R"(,"expires_in_hours":2562047788015216)"),
         "Expiry of 2562047788015216 hours is too far in the future"},
    };
    for (const Case& c : refusals) EXPECT_EQ(rejected("session_share", c.args), c.message) << c.args;
    // Negative and fractional hours must be refused, but the wording is left open: any message
    // that is not empty will do.
    EXPECT_NE(rejected("session_share", share_args(id, "x", key, R"(,"expires_in_hours":-1)")), "");
    EXPECT_NE(rejected("session_share", share_args(id, "x", key, R"(,"expires_in_hours":1.5)")), "");
    EXPECT_EQ(read_record(sessions_vault(), id), before);

    lock_vault();
    // The key is not valid base64 either, so the message shows that the lock is checked before the
    // key is decoded.
    EXPECT_EQ(rejected("session_share", share_args(id, "y", "not base64!")), "Vault is locked");
}

}  // namespace
}  // namespace quorv::sessions::testing
