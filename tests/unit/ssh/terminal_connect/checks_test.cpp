// The connect-time checks of the SSH commands and the reader of the requested jump hosts.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "records/records.hpp"
#include "sessions/records.hpp"
#include "ssh/terminal_connect/checks.hpp"

namespace quorv::ssh::terminal_connect {
namespace {

using sessions::JumpHostConnectParams;
using sessions::ProxyConfig;
using sessions::SecretRef;
using sessions::SessionConfig;
using ssh::client::KeyFromFile;
using ssh::client::KeyFromText;
using ssh::client::KeySource;

// The provider is the same for each reference, so the tests tell references apart by `entry_id`
// alone.
SecretRef ref(std::string entry) {
    SecretRef r;
    r.provider = "pb";
    r.entry_id = std::move(entry);
    return r;
}

// The key source as text, for comparing.
std::string key_text(const KeySource& key) {
    // The prefix keeps a path and a key text with the same characters apart; a source that holds
    // neither falls through to "none".
    if (const auto* f = std::get_if<KeyFromFile>(&key)) return "file:" + f->path;
    if (const auto* t = std::get_if<KeyFromText>(&key)) return "text:" + t->text;
    return "none";
}

// Only the record reader runs here, none of the connect checks, so a refusal seen through this
// helper is about the JSON itself.
Result<JumpHostConnectParams> read_hop(std::string_view text) {
    return records::from_json<JumpHostConnectParams>(text);
}

TEST(JumpHostConnectParamsReader, CamelCaseMembersAliasesAndRefusals) {
    // One document mixes the camelCase names with the snake_case alias `password_ref`, and its
    // unknown member `extra` holds a nested array and object that the reader must skip whole.
    auto hop = read_hop(
        R"({"host":"j","port":2222,"username":"u","authMethod":"key","keyPath":"/k","keyPassphrase":"",)"
        R"("keyId":"id","password_ref":{"provider":"pb","entry_id":"e"},"extra":[1,{"x":2}]})");
    ASSERT_TRUE(hop) << hop.message();
    EXPECT_EQ(hop->port, 2222);
    EXPECT_EQ(hop->authMethod, "key");
    EXPECT_EQ(hop->keyPath, "/k");
    // An empty text is kept as given at this stage. It is `build_jump_hop` that later treats an
    // empty passphrase as not given and takes the stored one.
    EXPECT_EQ(hop->keyPassphrase, "");
    ASSERT_TRUE(hop->passwordRef);
    EXPECT_EQ(hop->passwordRef->entry_id, "e");
    EXPECT_FALSE(hop->keyPassphraseRef);

    // The reader checks the shape and not the sense: port 0 and an unknown method word both pass,
    // and the word is refused only when a login is built from it. A null for the optional
    // `password` reads as absent.
    auto other = read_hop(R"({"host":"j","port":0,"username":"u","authMethod":"Whatever",)"
                          R"("key_passphrase_ref":{"provider":"pb","entry_id":"k"},"password":null})");
    ASSERT_TRUE(other) << other.message();
    ASSERT_TRUE(other->keyPassphraseRef);
    EXPECT_EQ(other->keyPassphraseRef->entry_id, "k");
    EXPECT_FALSE(other->password);

    // Only the start of the message is compared, so the text that follows the reason may change
    // without breaking a row.
    struct Refused {
        std::string text;
        std::string reason_prefix;
    };
    const std::string ref = R"({"provider":"pb","entry_id":"e"})";
    // The two spellings of a reference are one field, so giving both is a duplicate in either
    // order, reported under the camelCase name. A port of 22.0 or "22" has the wrong type, while
    // 65536 is a whole number one past the 16-bit maximum of 65535 and so has a wrong value. Null
    // is refused for the required `authMethod`, unlike for the optional password.
    const std::vector<Refused> refused = {
        {R"({"host":"j","port":22,"username":"u","authMethod":"agent","passwordRef":)" + ref +
             R"(,"password_ref":)" + ref + "}",
         "duplicate field `passwordRef`"},
        {R"({"host":"j","port":22,"username":"u","authMethod":"agent","key_passphrase_ref":)" + ref +
             R"(,"keyPassphraseRef":)" + ref + "}",
         "duplicate field `keyPassphraseRef`"},
        {R"({"host":"j","port":22,"username":"u"})", "missing field `authMethod`"},
        {R"({"port":22,"username":"u"})", "missing field `host`"},
        {R"({"host":"j","port":22.0,"username":"u","authMethod":"agent"})", "invalid type"},
        {R"({"host":"j","port":"22","username":"u","authMethod":"agent"})", "invalid type"},
        {R"({"host":"j","port":65536,"username":"u","authMethod":"agent"})", "invalid value"},
        {R"({"host":"j","port":22,"username":"u","authMethod":null})", "invalid type"},
        {R"("j")", "invalid type"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        auto read = read_hop(r.text);
        ASSERT_FALSE(read);
        // Searching backwards from position 0 can match only at the start, so the result is 0
        // exactly when the message begins with the prefix.
        EXPECT_EQ(read.message().rfind(r.reason_prefix, 0), 0u) << read.message();
    }
}

// `build_login` takes from the offered credentials only those its method word uses. The rows offer
// more than is needed, to show that the surplus is dropped.
TEST(BuildLogin, WordsAndTheirCredentials) {
    const KeySource file = KeyFromFile{"/home/u/.ssh/id"};
    struct Case {
        std::string word;
        std::optional<std::string> password;
        KeySource key;
        std::optional<std::string> passphrase;
        // This flag counts for "key" alone: "agent" yields `use_agent` true although the row
        // passes false, and "password" yields false although a row passes true.
        bool try_agent;
        std::string failure;  // empty: a login
        // The members are filled in the order key source, key passphrase, password, agent use; the
        // rows that fail leave it empty and it is not read.
        ssh::client::SshLogin expected;
    };
    // An empty password is a valid login, and only an absent one is refused. Words are compared
    // exactly, with no trimming or case folding: " agent" fails, and the message repeats it as it
    // came, hence the two spaces after the colon. For "key" a missing key source is an error even
    // when the passphrase and password are there.
    const std::vector<Case> cases = {
        {"agent", "pw", file, "pp", false, "", {{}, std::nullopt, std::nullopt, true}},
        {"key", "pw", file, "pp", true, "", {file, "pp", std::nullopt, true}},
        {"key",
         std::nullopt,
         KeyFromText{"PEM"},
         std::nullopt,
         false,
         "",
         {KeyFromText{"PEM"}, {}, {}, false}},
        {"key", "pw", {}, "pp", false, "Key auth needs either a key file or an imported key", {}},
        {"password", "", file, "pp", true, "", {{}, std::nullopt, "", false}},
        {"password", "secret", {}, std::nullopt, false, "", {{}, std::nullopt, "secret", false}},
        {"password", std::nullopt, {}, std::nullopt, false, "Password required for password auth", {}},
        {"Key", std::nullopt, file, std::nullopt, false, "Unknown auth method: Key", {}},
        {"PASSWORD", "pw", {}, std::nullopt, false, "Unknown auth method: PASSWORD", {}},
        {" agent", std::nullopt, {}, std::nullopt, false, "Unknown auth method:  agent", {}},
        {"", std::nullopt, {}, std::nullopt, false, "Unknown auth method: ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        auto login = build_login(c.word, c.password, c.key, c.passphrase, c.try_agent);
        // A refused login holds no value, so the row ends here, before the lines below dereference
        // it.
        if (!c.failure.empty()) {
            ASSERT_FALSE(login);
            EXPECT_EQ(login.message(), c.failure);
            continue;
        }
        ASSERT_TRUE(login) << login.message();
        // Comparing as text covers both the kind of the source and its content, and prints
        // readably when a row fails.
        EXPECT_EQ(key_text(login->key_source), key_text(c.expected.key_source));
        EXPECT_EQ(login->key_passphrase, c.expected.key_passphrase);
        EXPECT_EQ(login->password, c.expected.password);
        EXPECT_EQ(login->use_agent, c.expected.use_agent);
    }
}

// The two flags attach references whatever the method word is, so a hop can carry one that its
// method does not use.
JumpHostConnectParams hop(std::string host, std::string word, bool password_ref = false,
                          bool passphrase_ref = false) {
    JumpHostConnectParams h;
    h.host = std::move(host);
    h.port = 22;
    h.username = "u";
    h.authMethod = std::move(word);
    if (password_ref) h.passwordRef = ref("e1");
    if (passphrase_ref) h.keyPassphraseRef = ref("e2");
    return h;
}

// The slots come out in a fixed order: the login's own, then the hops' by position. The proxy is
// asked about only when there are no hops. A slot needs both a method that uses the secret and a
// reference to fetch it from.
TEST(WantedSecretSlots, OrderPositionsAndTheProxyOnlyWithoutHops) {
    // The last member is the reference and the two before it are the user name and plain password,
    // so this proxy needs an entry looked up.
    ProxyConfig proxy_with_ref{"socks5", "p", 1080, std::nullopt, std::nullopt, ref("e")};
    using Hops = std::optional<std::vector<JumpHostConnectParams>>;
    struct Case {
        std::string name;
        std::string word;
        bool password_ref, passphrase_ref;
        Hops hops;
        std::optional<ProxyConfig> proxy;
        std::vector<std::string> slots;
    };
    // The number in a slot is the hop's place in the chain, not a count of slots: hop 0 logs in by
    // agent and wants nothing despite its references, so the first slot is "jump:1:password". In
    // "two hops" the second hop uses a password but carries only a passphrase reference, and adds
    // nothing. An empty hop list counts as no hops, which lets the proxy in again, and a proxy
    // with a plain password wants no slot.
    const std::vector<Case> cases = {
        {"agent with both refs", "agent", true, true, std::nullopt, std::nullopt, {}},
        {"password", "password", true, true, std::nullopt, std::nullopt, {"password"}},
        {"key", "key", true, true, std::nullopt, std::nullopt, {"passphrase"}},
        {"key without its ref", "key", true, false, std::nullopt, std::nullopt, {}},
        {"agent hop then password hop, proxy ignored",
         "agent",
         false,
         false,
         Hops{{hop("a", "agent", true, true), hop("b", "password", true, true)}},
         proxy_with_ref,
         {"jump:1:password"}},
        {"two hops",
         "password",
         true,
         false,
         Hops{{hop("a", "key", true, true), hop("b", "password", false, true)}},
         std::nullopt,
         {"password", "jump:0:passphrase"}},
        {"hop words are exact",
         "agent",
         false,
         false,
         Hops{{hop("a", "Password", true, false)}},
         std::nullopt,
         {}},
        {"empty hop list: proxy",
         "agent",
         false,
         false,
         Hops{std::vector<JumpHostConnectParams>{}},
         proxy_with_ref,
         {"proxy"}},
        {"proxy without ref",
         "agent",
         false,
         false,
         std::nullopt,
         ProxyConfig{"socks5", "p", 1080, std::nullopt, "pw", std::nullopt},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wanted_secret_slots(c.word, c.password_ref, c.passphrase_ref, c.hops, c.proxy), c.slots);
    }
}

// The baseline that each row of the match test departs from: one jump host that logs in by agent,
// and a proxy with neither user nor password.
SessionConfig saved() {
    SessionConfig s;
    s.id = "s1";
    s.name = "Prod";
    s.host = "Host.example";
    s.port = 22;
    s.username = "root";
    s.jump_chain = std::vector<sessions::JumpHostConfig>{{"j1", 2200, "ju", sessions::auth::Agent{}}};
    s.proxy = ProxyConfig{"socks5", "p", 1080, std::nullopt, std::nullopt, std::nullopt};
    return s;
}

// A match is about where the connection goes and as whom: kind of session, host, port, user, hops
// and proxy. How it logs in is not compared, so secrets saved for one place are not used for
// another.
TEST(SessionMatch, OnlyTheSamePlaceMatches) {
    using Hops = std::optional<std::vector<JumpHostConnectParams>>;
    // This hop has the address and user of the saved one but logs in by password instead of agent,
    // and still has to match.
    JumpHostConnectParams j1 = hop("j1", "password");
    j1.port = 2200;
    j1.username = "ju";
    // The saved proxy has no password, so the "same" row also shows that a differing proxy
    // password does not prevent a match.
    const ProxyConfig proxy{"socks5", "p", 1080, std::nullopt, "other password", std::nullopt};
    struct Case {
        std::string name;
        std::function<void(SessionConfig&)> change_saved;
        std::string host = "Host.example";
        std::uint16_t port = 22;
        std::string user = "root";
        Hops hops;
        std::optional<ProxyConfig> proxy;
        bool matches;
    };
    const auto none = [](SessionConfig&) {};
    // An absent proxy user and an empty one count as equal, so this variant must match, while
    // "bob" must not.
    ProxyConfig empty_user = proxy;
    empty_user.username = "";
    ProxyConfig named_user = proxy;
    named_user.username = "bob";
    JumpHostConnectParams j1_other_port = j1;
    j1_other_port.port = 22;
    // Host and user are compared with case: "host.example" is not "Host.example", nor "Root"
    // "root". The chain must have the same length as well as equal hops, so repeating `j1` fails.
    // A saved chain that is present but empty equals a request with no chain at all.
    const std::vector<Case> cases = {
        {"same", none, "Host.example", 22, "root", Hops{{j1}}, proxy, true},
        {"host case", none, "host.example", 22, "root", Hops{{j1}}, proxy, false},
        {"port", none, "Host.example", 2222, "root", Hops{{j1}}, proxy, false},
        {"user", none, "Host.example", 22, "Root", Hops{{j1}}, proxy, false},
        {"hop dropped", none, "Host.example", 22, "root", std::nullopt, proxy, false},
        {"hop added", none, "Host.example", 22, "root", Hops{{j1, j1}}, proxy, false},
        {"hop port", none, "Host.example", 22, "root", Hops{{j1_other_port}}, proxy, false},
        {"proxy dropped", none, "Host.example", 22, "root", Hops{{j1}}, std::nullopt, false},
        {"proxy the session lacks", [](SessionConfig& s) { s.proxy.reset(); }, "Host.example", 22, "root",
         Hops{{j1}}, proxy, false},
        {"absent user equals empty", none, "Host.example", 22, "root", Hops{{j1}}, empty_user, true},
        {"proxy user differs", none, "Host.example", 22, "root", Hops{{j1}}, named_user, false},
        {"no hops on either side",
         [](SessionConfig& s) { s.jump_chain = std::vector<sessions::JumpHostConfig>{}; }, "Host.example", 22,
         "root", std::nullopt, proxy, true},
        {"not an ssh session", [](SessionConfig& s) { s.kind = sessions::SessionKind::rdp; }, "Host.example",
         22, "root", Hops{{j1}}, proxy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes its own fresh copy, so a proxy reset or a new kind does not reach the
        // next row.
        SessionConfig s = saved();
        c.change_saved(s);
        Status st = check_ssh_connection_matches_session(s, c.host, c.port, c.user, c.hops, c.proxy);
        EXPECT_EQ(st.ok(), c.matches);
        if (!c.matches) {
            // The sentence is the same whichever part differs, and it names the session by its
            // name, not its id.
            EXPECT_EQ(st.message(),
                      "This connection does not match the saved session 'Prod', so its password manager "
                      "entries are not used. Reload the session list and connect again.");
        }
    }
}

// The lookup reads the same slot names that `wanted_secret_slots` produces and finds the reference
// in the saved session.
TEST(SessionRefForSlot, FoundOrTheReloadSentence) {
    SessionConfig s = saved();
    // The plain password is left absent and only the reference is set, so the answer can come from
    // nowhere else.
    s.auth_method = sessions::auth::Password{std::nullopt, ref("main")};
    (*s.jump_chain)[0].auth_method = sessions::auth::Key{{}, {}, {}, {}, ref("hop")};
    auto main = session_ref_for_slot(s, "password");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->entry_id, "main");
    auto jump = session_ref_for_slot(s, "jump:0:passphrase");
    ASSERT_TRUE(jump);
    EXPECT_EQ(jump->entry_id, "hop");
    // Four ways to miss: the main login uses a password and not a key, hop 0 uses a key and not a
    // password, the chain has one hop so position 1 is past its end, and the proxy has no
    // reference. A position out of range is answered with the same failure as a missing entry.
    for (const char* slot : {"passphrase", "jump:0:password", "jump:1:passphrase", "proxy"}) {
        auto missing = session_ref_for_slot(s, slot);
        ASSERT_FALSE(missing) << slot;
        EXPECT_EQ(missing.message(),
                  "The saved session 'Prod' has no password manager entry for this login any more. Reload "
                  "the session list and connect again.");
    }
}

// A hop's login follows the rules of `build_login`, with the same failure sentences, and gets its
// key from material resolved beforehand.
TEST(BuildJumpHop, KeyPassphraseFallbackAndFailures) {
    JumpHostConnectParams k = hop("j", "key");
    k.port = 2200;
    // An empty passphrase counts as not given, so the one stored with the key is used.
    k.keyPassphrase = "";
    auto built = build_jump_hop(k, ssh::flow::KeyMaterial{KeyFromText{"PEM"}, "stored"}, nullptr);
    ASSERT_TRUE(built) << built.message();
    EXPECT_EQ(built->login.key_passphrase, "stored");
    EXPECT_FALSE(built->login.use_agent);
    EXPECT_EQ(built->host, "j");
    EXPECT_EQ(built->user, "u");
    EXPECT_EQ(built->port, 2200);
    ASSERT_TRUE(built->options);
    EXPECT_FALSE(built->options->refuse_connection);

    // A passphrase typed for the hop wins over the stored one.
    k.keyPassphrase = "own";
    built = build_jump_hop(k, ssh::flow::KeyMaterial{KeyFromText{"PEM"}, "stored"}, nullptr);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->login.key_passphrase, "own");

    // No material at all means that the key could not be resolved. Material without a key, as in
    // the next call, means that none was chosen, and the two have different messages.
    auto unresolved = build_jump_hop(k, std::nullopt, nullptr);
    ASSERT_FALSE(unresolved);
    EXPECT_EQ(unresolved.message(), "Jump host key could not be resolved");

    auto no_key = build_jump_hop(k, ssh::flow::KeyMaterial{}, nullptr);
    ASSERT_FALSE(no_key);
    EXPECT_EQ(no_key.message(), "Key auth needs either a key file or an imported key");

    JumpHostConnectParams p = hop("j", "password");
    auto no_password = build_jump_hop(p, ssh::flow::KeyMaterial{}, nullptr);
    ASSERT_FALSE(no_password);
    EXPECT_EQ(no_password.message(), "Password required for password auth");
    p.password = "pw";
    // Key and stored passphrase are offered to a password hop and must be dropped, leaving no key
    // source in the login.
    auto with_password = build_jump_hop(p, ssh::flow::KeyMaterial{KeyFromFile{"/k"}, "x"}, nullptr);
    ASSERT_TRUE(with_password);
    EXPECT_EQ(with_password->login.password, "pw");
    EXPECT_TRUE(std::holds_alternative<std::monostate>(with_password->login.key_source));

    auto odd = build_jump_hop(hop("j", "Agent"), ssh::flow::KeyMaterial{}, nullptr);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.message(), "Unknown auth method: Agent");

    // The hop's options are a jump host's: its own option lines are set aside.
    ssh::sshconf::SessionOptionsInput lines;
    lines.lines = {"ProxyCommand nc %h %p"};
    auto with_lines = build_jump_hop(hop("j", "agent"), ssh::flow::KeyMaterial{}, &lines);
    ASSERT_TRUE(with_lines);
    EXPECT_EQ(with_lines->options->refuse_connection, std::nullopt);
    EXPECT_EQ(with_lines->options->proxy_command, std::nullopt);
    EXPECT_EQ(with_lines->options->forwarding, nullptr);
}

}  // namespace
}  // namespace quorv::ssh::terminal_connect
