// The stored JSON form of sessions and folders, and the small helpers kept with the commands.
#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/json/parse.hpp>
#include <boost/mp11/algorithm.hpp>

#include <algorithm>

#include "records/records.hpp"
#include "sessions/approval_mode.hpp"
#include "sessions/forward_text.hpp"
#include "sessions/records.hpp"
#include "tofu/schema_fields.hpp"

namespace quorv::sessions {
namespace {

// The text stops after auth_method without a closing brace, so a test adds the later members and
// the end itself. kHead followed by a bare "}" is therefore a record that lacks just its tags.
constexpr std::string_view kHead =
    R"({"id":"s","name":"n","host":"h","port":22,"username":"u","auth_method":{"type":"Agent"})";

// The middle goes between auth_method and the tail, so expected texts must list their members in
// the order the writer uses: kind, then try_agent_keys or folder_id, then tags. With the default
// tail, record("") is a complete record that reads.
std::string record(std::string_view middle, std::string_view tail = R"(,"tags":[]})") {
    return std::string(kHead) + std::string(middle) + std::string(tail);
}

// Each input is read and written, then that output is read and written once more. The second pass
// must change nothing, which shows that the written form is stable even where the first pass
// dropped or added members.
TEST(SessionRecord, ReadAndWrittenBackInItsOneForm) {
    struct Case {
        std::string in;
        std::string out;  // empty: written back unchanged
    };
    // A missing folder_id comes back as null, kind "ssh" is left out and an unknown member such as
    // color disappears. An empty jump_chain or ssh_options survives, while a null proxy does not:
    // being present but empty is different from being unset. In a password_ref, confirm is kept
    // and trusted is dropped, so a record cannot bring its own trust along.
    const std::vector<Case> cases = {
        {record(""), record(R"(,"folder_id":null)")},
        {record(R"(,"kind":"ssh")"), record(R"(,"folder_id":null)")},
        {record(R"(,"kind":"rdp","folder_id":null)"), ""},
        {record(R"(,"folder_id":"f","color":"red")"), record(R"(,"folder_id":"f")")},
        {record(R"(,"try_agent_keys":false,"folder_id":null)"), ""},
        {record(R"(,"try_agent_keys":null,"folder_id":null)"), record(R"(,"folder_id":null)")},
        {record(R"(,"folder_id":null)", R"(,"tags":["a"],"jump_chain":[]})"), ""},
        {record(R"(,"folder_id":null)", R"(,"tags":[],"proxy":null,"ssh_options":{}})"),
         record(R"(,"folder_id":null)", R"(,"tags":[],"ssh_options":{}})")},
        {record(
             R"(,"folder_id":null)",
             R"(,"tags":[],"proxy":{"proxy_type":"socks5","host":"p","port":1080,"password_ref":{"provider":"pb","entry_id":"e","trusted":true,"confirm":true}}})"),
         record(
             R"(,"folder_id":null)",
             R"(,"tags":[],"proxy":{"proxy_type":"socks5","host":"p","port":1080,"password_ref":{"provider":"pb","entry_id":"e","confirm":true}}})")},
        {"  " + record(R"(,"folder_id":null)") + "\n", record(R"(,"folder_id":null)")},
        // A RemoteApp program kept with an RDP session, and one stored without its optional texts.
        {record(
             R"(,"kind":"rdp","folder_id":null)",
             R"(,"tags":[],"remote_app":{"program":"||calc","arguments":"/x \"a b\"","working_dir":"C:\\W"}})"),
         ""},
        {record(R"(,"kind":"rdp","folder_id":null)", R"(,"tags":[],"remote_app":{"program":"||calc"}})"),
         record(R"(,"kind":"rdp","folder_id":null)",
                R"(,"tags":[],"remote_app":{"program":"||calc","arguments":"","working_dir":""}})")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        auto session = read_session_text(c.in);
        ASSERT_TRUE(session.ok()) << session.message();
        const std::string written = session_json(*session);
        // The texts are compared byte for byte, so member order and spacing count as well as the
        // values.
        EXPECT_EQ(written, c.out.empty() ? c.in : c.out);
        auto again = read_session_text(written);
        ASSERT_TRUE(again.ok());
        EXPECT_EQ(session_json(*again), written);
    }
}

// The reader reports one problem per record. {"name":"n"} lacks host, port and more besides its
// id, yet the message names id, the first of them.
TEST(SessionRecord, RefusedRecordsNameTheirFirstProblem) {
    struct Case {
        std::string in;
        std::string reason_prefix;
    };
    // 70000 is above 65535 and -1 is below 0, so neither fits the 16-bit port. The entry with an
    // empty prefix is the control: the same builder without a mistake must read, otherwise the
    // refusals would prove little.
    const std::vector<Case> cases = {
        {R"({"id":"s","name":"n","port":1,"username":"u","auth_method":{"type":"Agent"}})",
         "missing field `host`"},
        {R"({"name":"n"})", "missing field `id`"},
        {record(""), ""},
        {std::string(kHead) + "}", "missing field `tags`"},
        {record(R"(,"name":"again")"), "duplicate field `name`"},
        {R"({"id":"s","name":"n","host":"h","port":70000,"username":"u","auth_method":{"type":"Agent"},"tags":[]})",
         "invalid value: integer `70000`, expected u16"},
        {R"({"id":"s","name":"n","host":"h","port":-1,"username":"u","auth_method":{"type":"Agent"},"tags":[]})",
         "invalid value: integer `-1`, expected u16"},
        {record(R"(,"kind":"RDP")"), "unknown variant `RDP`, expected one of `ssh`, `rdp`, `vnc`, `wsl`"},
        {record(R"(,"proxy":{})"), "missing field `proxy_type`"},
        {record(R"(,"jump_chain":[{"host":"j","port":22,"username":"u"}])"), "missing field `auth_method`"},
        {record("") + "x", "trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        auto session = read_session_text(c.in);
        if (c.reason_prefix.empty()) {
            EXPECT_TRUE(session.ok());
            continue;
        }
        ASSERT_FALSE(session.ok());
        // rfind with start 0 can match at the beginning only, so this is a starts-with test. The
        // position that follows the reason is checked by its wording alone, so the column numbers
        // stay free to differ.
        EXPECT_EQ(session.message().rfind(c.reason_prefix, 0), 0u) << session.message();
        EXPECT_NE(session.message().find(" at line 1 column "), std::string::npos);
    }
}

// The list the front end's contract takes its possibly-missing members from: a bare session leaves
// out exactly those, a full one writes every member.
TEST(SessionRecord, MembersLeftOutWhenEmptyAreTheListedOnes) {
    // The names come from the type's own description, so a public member added to that description
    // later takes part in this test without an edit here.
    std::vector<std::string> described;
    boost::mp11::mp_for_each<boost::describe::describe_members<SessionConfig, boost::describe::mod_public>>(
        [&](auto d) { described.emplace_back(d.name); });
    const auto keys = [](const std::string& text) {
        std::vector<std::string> out;
        // The parsed value needs a name because as_object refers into it. A temporary in the loop
        // header could be destroyed before the loop body runs.
        const boost::json::value parsed = boost::json::parse(text);
        for (const auto& member : parsed.as_object()) out.emplace_back(member.key());
        std::sort(out.begin(), out.end());
        return out;
    };

    // The expected keys of a default session are the described names minus the listed ones. The
    // test fails both when a listed member is written while empty and when an unlisted one is left
    // out.
    SessionConfig bare;
    std::vector<std::string> expected;
    for (const auto& key : described)
        if (std::find(std::begin(kSessionMembersLeftOutWhenEmpty), std::end(kSessionMembersLeftOutWhenEmpty),
                      key) == std::end(kSessionMembersLeftOutWhenEmpty))
            expected.push_back(key);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys(session_json(bare)), expected);

    SessionConfig full;
    // The kind has to differ from ssh, since an ssh kind is left out of the written record and its
    // key would then be missing below.
    full.kind = SessionKind::rdp;
    full.domain = full.share_path = full.via_session_id = full.wsl_distro = full.detected_os = full.vault_id =
        full.shell = "x";
    full.try_agent_keys = false;
    // emplace makes the member present with default contents, which is enough for its key to be
    // written. A new member that is left out when empty needs a value in this block too, or the
    // comparison with the full list fails.
    full.jump_chain.emplace();
    full.proxy.emplace();
    full.ssh_options.emplace();
    full.remote_app.emplace();
    std::sort(described.begin(), described.end());
    EXPECT_EQ(keys(session_json(full)), described);
}

// Records written before RDP sessions kept a RemoteApp program still read, as whole desktops.
TEST(SessionRecord, AnRdpRecordWithoutARemoteAppProgramStillReads) {
    // Members the record does have must keep their values, and remote_app must stay unset instead
    // of becoming an empty program. Writing the session again must not add the member either.
    auto old = read_session_text(
        R"({"id":"r","name":"Office PC","host":"pc","port":3389,"username":"me","auth_method":{"type":"Password","password":"pw"},"kind":"rdp","domain":"CORP","share_path":"/srv","folder_id":null,"tags":["office"],"detected_os":"windows"})");
    ASSERT_TRUE(old.ok()) << old.message();
    EXPECT_EQ(old->kind, SessionKind::rdp);
    EXPECT_EQ(old->domain, "CORP");
    EXPECT_FALSE(old->remote_app);
    EXPECT_EQ(session_json(*old).find("remote_app"), std::string::npos);

    // A remote_app that is present needs its program. Its arguments and working_dir may be missing
    // and are then read as empty texts, as the round-trip table above shows.
    auto bad =
        read_session_text(record(R"(,"folder_id":null)", R"(,"tags":[],"remote_app":{"arguments":"x"}})"));
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.message().find("missing field `program`"), std::string::npos) << bad.message();
}

TEST(FolderRecord, ParentAlwaysWrittenVaultOnlyWhenSet) {
    // The input gives name before id and carries an unknown member. The output puts id first,
    // drops the unknown one and adds the null parent.
    auto top = read_folder_text(R"({"name":"n","id":"f","extra":[1]})");
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(folder_json(*top), R"({"id":"f","name":"n","parent_id":null})");
    auto in_vault = read_folder_text(R"({"id":"f","name":"n","parent_id":"p","vault_id":"v"})");
    ASSERT_TRUE(in_vault.ok());
    EXPECT_EQ(folder_json(*in_vault), R"({"id":"f","name":"n","parent_id":"p","vault_id":"v"})");
    EXPECT_EQ(read_folder_text(R"({"id":"f"})").message().rfind("missing field `name`", 0), 0u);
    // Both id and name are missing here. The message names id, so missing members are reported in
    // the order they are written, not the order of the input.
    EXPECT_EQ(read_folder_text(R"({"parent_id":null})").message().rfind("missing field `id`", 0), 0u);
}

TEST(SessionLogConfig, DefaultsForFolderAppendAndHeader) {
    auto log = records::from_json<SessionLogConfig>(R"({"mode":"all","name":"x"})");
    ASSERT_TRUE(log.ok());
    EXPECT_EQ(*log, (SessionLogConfig{SessionLogMode::all, "", "x", true, true}));
    // The default stands in for an absent member only. An explicit null for append is refused, not
    // read as true.
    EXPECT_FALSE(records::from_json<SessionLogConfig>(R"({"mode":"all","name":"x","append":null})").ok());
}

TEST(Helpers, ForwardLinesAndSchemaFields) {
    // A forward without a target is a SOCKS listener, and one with a target gets an arrow. Either
    // side may be a bare port, a host with a port or, for the listener, a socket path.
    const std::vector<LocalForward> forwards = {
        {std::uint16_t{8080}, ForwardEndpoint{HostPort{"10.0.0.5", 5432}}},
        {HostPort{"127.0.0.1", 1080}, std::nullopt},
        {std::uint16_t{1080}, std::nullopt},
        {SocketPath{"/tmp/s"}, ForwardEndpoint{std::uint16_t{22}}},
    };
    EXPECT_EQ(local_forward_lines(forwards),
              (std::vector<std::string>{"local 8080 -> 10.0.0.5:5432", "local 127.0.0.1:1080 (SOCKS)",
                                        "local 1080 (SOCKS)", "local /tmp/s -> 22"}));
    EXPECT_TRUE(local_forward_lines({}).empty());

    // In the rows below, the first flag comes out as required and the last one makes the field
    // sensitive, winning over the type text "bool". Type names are matched by exact case, so
    // "Bool" falls back to string.
    const std::vector<tofu::SchemaAttribute> attributes = {
        {"instance_type", "string", "", true, false, false, false},
        {"__x_", "Bool", " ", false, true, true, false},
        {"secret", "bool", "d", false, false, false, true},
        {"count", "number", "", false, false, false, false},
    };
    const auto fields = tofu::schema_attributes_to_fields(attributes);
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(records::to_json(fields[0]),
              R"({"name":"instance_type","label":"instance type","fieldType":"string","required":true,)"
              R"("defaultValue":null,"options":[],"helpText":null})");
    // Each underscore becomes one blank and nothing is trimmed: "__x_" gives two blanks, x and one
    // blank. Help text behaves alike: "" becomes null, but " " is kept.
    EXPECT_EQ(fields[1].label, "  x ");
    EXPECT_EQ(fields[1].fieldType, tofu::FieldType::string);
    EXPECT_EQ(fields[1].helpText, " ");
    EXPECT_EQ(fields[2].fieldType, tofu::FieldType::sensitive);
    EXPECT_EQ(fields[3].fieldType, tofu::FieldType::number);
}

TEST(Helpers, OptionalModeReaders) {
    struct Case {
        std::string json;
        std::string outcome;  // "none", a value index, or the error sentence
    };
    // Folds the three possible outcomes into one text so that a single table can hold them: a
    // failed read gives its message, a null gives "none", and a mode gives its enumerator's
    // number.
    const auto mode = [](const std::string& text) -> std::string {
        auto r = read_optional_mode(boost::json::parse(text));
        if (!r) return r.message();
        return *r ? std::to_string(static_cast<int>(**r)) : "none";
    };
    // A mode may be a plain string or an object with one key whose value is null. An object with
    // no key or with two is refused, as is a value other than null. Variant names are matched by
    // exact case.
    const std::vector<Case> cases = {
        {"null", "none"},
        {R"("auto_safe")", "1"},
        {R"("AUTO")", "unknown variant `AUTO`, expected one of `ask`, `auto_safe`, `auto`, `dangerous`"},
        {R"({"dangerous":null})", "3"},
        {R"({"dangerous":true})", "invalid type: boolean `true`, expected unit"},
        {"{}", "invalid value: map, expected map with a single key"},
        {R"({"ask":null,"auto":null})", "invalid value: map, expected map with a single key"},
        {"3", "invalid type: integer `3`, expected string or map"},
    };
    for (const Case& c : cases) EXPECT_EQ(mode(c.json), c.outcome) << c.json;
    auto stored = read_optional_passphrase_mode(boost::json::parse(R"("stored")"));
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(*stored, PassphraseMode::stored);
    EXPECT_EQ(read_optional_passphrase_mode(boost::json::parse(R"("prompt")")).message(),
              "unknown variant `prompt`, expected `ask` or `stored`");
    // A null is a successful read without a value, so the arrow reaches the inner optional and
    // finds it empty.
    EXPECT_FALSE(read_optional_passphrase_mode(boost::json::value(nullptr))->has_value());
}

}  // namespace
}  // namespace quorv::sessions
