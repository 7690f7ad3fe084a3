// The saved container host and log rule commands through the real dispatcher over a real unlocked
// vault: the Containers switch, the order of the host list, trimmed names and fresh ids, the
// refusals of a save, deleting a host (its engine forgotten, its rules gone), and saving and
// reading log rules with the refusals of their checks.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <unistd.h>
#include <algorithm>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/registry.hpp"
#include "devops/store.hpp"
#include "ipc/container/frame.hpp"
#include "support.hpp"

namespace quorv::ipc {
namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using sessions::testing::SessionCommands;
using sessions::testing::str;

// The three escaped bytes are the UTF-8 form of one arrow character. The space after them also
// ends the last hex escape, which would otherwise swallow any hex digit that followed.
constexpr const char* kContainersOff =
    "Containers is turned off. Turn it on in Settings \xE2\x86\x92 DevOps.";

// The pieces are pasted in unescaped, so a caller can put JSON escapes into the name. The extra
// text lands after the engine member and must therefore begin with a comma; it can also repeat a
// member on purpose, as the duplicate engine case does.
std::string host_args(const std::string& id, const std::string& name, const std::string& more = "") {
    return R"({"host":{"id":")" + id + R"(","name":")" + name +
           R"(","route":{"kind":"direct"},"engine":"podman")" + more + "}}";
}

// The rules are JSON text for a whole array, brackets included, and not a quoted string.
std::string rules_args(const std::string& owner, const std::string& rules) {
    return R"({"owner":")" + owner + R"(","rules":)" + rules + "}";
}

// Paths are JSON array text. A label, when given, brings its own leading comma; without one the
// member is absent from the request and the rule is read back with a null label.
std::string rule(const std::string& paths, const std::string& label = "") {
    return R"({"scope":{"kind":"host"},"paths":)" + paths + label + "}";
}

class ContainerHostCommands : public SessionCommands {
  public:
    // The host commands refuse while the switch is off, so every test starts with it on.
    ContainerHostCommands() { switch_containers(true); }

    void switch_containers(bool on) {
        ok("devops_set_enabled",
           std::string(R"({"tool":"containers","enabled":)") + (on ? "true" : "false") + "}");
    }
    std::string devops_vault() { return internal_id(devops::kDevopsVault); }
    // The empty id asks for a new host, and the id that the save made up is handed back for later
    // calls.
    std::string saved_id(const std::string& name, const std::string& more = "") {
        return std::string(ok("ctr_host_save", host_args("", name, more)).at("id").as_string());
    }
    // Keeps the order of the answer, since some tests check exactly that.
    std::vector<std::string> listed_names() {
        std::vector<std::string> names;
        const json::value listed = ok("ctr_hosts");
        for (const json::value& h : listed.as_array()) names.emplace_back(h.at("name").as_string());
        return names;
    }

    // An engine kept under `key` as an open command keeps it (with no connection behind it).
    void register_engine(const std::string& key) {
        // The coroutine reads its captures through the closure object. That temporary lives until
        // the end of this whole statement, and block_on returns before then, so the key and the
        // fixture stay reachable while it runs.
        shell->runtime().block_on([&]() -> asio::awaitable<void> {
            // The lock is held until the coroutine ends, so the engine is put in while nothing
            // else can change the registry.
            auto registry = co_await state->slot<container::ContainerSlot>().registry.lock();
            container::ConnectedEngine connected;
            connected.engine = container::Engine::podman;
            (void)container::register_engine(*registry, key, std::move(connected), false);
        }());
    }
    // What a command that takes the engine's key finds under it: "found" or the sentence.
    std::string lookup(const std::string& key) {
        // Turning the refusal into plain text lets one comparison cover both outcomes.
        return shell->runtime().block_on([&]() -> asio::awaitable<std::string> {
            auto found = co_await container_cmd::find_engine(*state, key);
            co_return found.ok() ? std::string("found") : found.message();
        }());
    }
};

TEST_F(ContainerHostCommands, TheHostCommandsRefuseWhileTheSwitchIsOffButTheRulesDoNot) {
    // The host and its rules are saved while the switch is still on, because saving a host is
    // itself one of the refused commands.
    const std::string id = saved_id("Web");
    ok("devops_log_rules_save", rules_args(id, "[" + rule(R"(["/var/log/a.log"])") + "]"));
    switch_containers(false);
    // Each call carries well-formed arguments, and the delete and open calls name a host that
    // really exists, so the switch is the reason left for the refusal.
    const std::pair<const char*, std::string> calls[] = {
        {"ctr_hosts", "{}"},
        {"ctr_host_save", host_args("", "Web")},
        {"ctr_host_delete", R"({"id":")" + id + R"("})"},
        {"ctr_open", R"({"hostId":")" + id + R"("})"},
        {"ctr_open_live", R"({"connectionId":"t","engine":"docker"})"},
    };
    for (const auto& [name, args] : calls) EXPECT_EQ(rejected(name, args), kContainersOff) << name;
    EXPECT_EQ(ok("devops_log_rules", R"({"owner":")" + id + R"("})").as_array().size(), 1u);
    // An empty list is a save too, and it goes through with the switch off.
    EXPECT_TRUE(ok("devops_log_rules_save", rules_args(id, "[]")).is_null());
    switch_containers(true);
    // One Web is left: the refused save added no second one and the refused delete removed
    // nothing.
    EXPECT_EQ(listed_names(), std::vector<std::string>{"Web"});
}

TEST_F(ContainerHostCommands, SavingTrimsTheNameGivesAFreshIdOnceAndThenReplaces) {
    // The doubled backslashes reach the parser as JSON escapes, so the name is surrounded by
    // spaces, a tab, a no-break space and an em space. All of them must go, not only the ASCII
    // ones.
    const json::value saved = ok("ctr_host_save", host_args("", " \\t\\u00a0Web \\u2003"));
    const std::string id(saved.at("id").as_string());
    // A UUID in text is 36 characters long. Its third group begins at index 14, after 8 digits, a
    // dash, 4 digits and a dash, and the first digit there is the version, 4 for a random one.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    // Taking each character as unsigned matters because isupper is undefined for negative values.
    EXPECT_TRUE(std::none_of(id.begin(), id.end(), [](unsigned char c) { return std::isupper(c) != 0; }))
        << id;
    // Members left out of the request come back with their defaults: environment none, not
    // read-only, last used at 0. No socketPath member appears at all.
    EXPECT_EQ(str(saved), R"({"id":")" + id +
                              R"(","name":"Web","route":{"kind":"direct"},"engine":"podman",)"
                              R"("environment":"none","readOnly":false,"lastUsedAt":0})");
    // Dropping the opening brace of the answer and putting the type in front gives the stored
    // text, so the record is the answer with its tag as the first member.
    EXPECT_EQ(read_record(devops_vault(), id), R"({"type":"host",)" + str(saved).substr(1));

    // With an id given, the save replaces that host in full. The list below holds one host and not
    // two, equal to this second answer.
    const json::value again =
        ok("ctr_host_save", host_args(id, "Web 2", R"(,"environment":"production","lastUsedAt":77)"));
    EXPECT_EQ(again.at("id"), json::value(id));
    EXPECT_EQ(again.at("lastUsedAt"), json::value(77));
    const json::value list = ok("ctr_hosts");
    ASSERT_EQ(list.as_array().size(), 1u);
    EXPECT_EQ(list.at(0), again);
}

TEST_F(ContainerHostCommands, TheListIsMostRecentlyUsedFirstThenByNameIgnoringCase) {
    saved_id("beta");
    saved_id("Alpha");
    saved_id("al");
    saved_id("old", R"(,"lastUsedAt":5)");
    // The largest unsigned 64-bit value must sort first. Held as a signed number it would become
    // -1 and fall to the end.
    saved_id("new", R"(,"lastUsedAt":18446744073709551615)");
    // 18446744073709551615 and 5 come before the three hosts at 0, which are then ordered as al,
    // alpha, beta. Comparing the raw bytes would have put Alpha before al, since A is 65 and a is
    // 97.
    EXPECT_EQ(listed_names(), (std::vector<std::string>{"new", "old", "al", "Alpha", "beta"}));
}

TEST_F(ContainerHostCommands, ASaveIsRefusedForTheNameFirstThenALiveRouteAndBadRecords) {
    struct Case {
        std::string args;
        std::string expected;  // the sentence, or a part of the reader's text
    };
    // The first row is wrong in two ways, a blank name and a live route, and expects the name's
    // sentence, which fixes the order of the checks. A second engine member appended to the
    // helper's own one gives the duplicate. The socket path with an escaped newline begins with a
    // slash and is still refused.
    const std::vector<Case> cases = {
        {R"({"host":{"id":"","name":"  ","route":{"kind":"live","connectionId":"t"},"engine":"docker"}})",
         "Give the host a name"},
        {R"({"host":{"id":"","name":"","route":{"kind":"direct"},"engine":"docker"}})",
         "Give the host a name"},
        {R"({"host":{"id":"","name":"Tab","route":{"kind":"live","connectionId":"t"},"engine":"docker"}})",
         "A terminal tab's connection ends with the tab; save the session instead"},
        {R"({"host":{"id":"","name":"W","route":{"kind":"direct"}}})", "missing field `engine`"},
        {host_args("", "W", R"(,"engine":"lxc")"), "duplicate field `engine`"},
        {host_args("", "W", R"(,"environment":"qa")"), "unknown variant `qa`"},
        {host_args("", "W", R"(,"readOnly":null)"), "invalid type"},
        {host_args("", "W", R"(,"lastUsedAt":-1)"), "integer `-1`, expected u64"},
        {host_args("", "W", R"(,"lastUsedAt":1.5)"), "invalid type"},
        {host_args("", "W", R"(,"socketPath":"run/podman.sock")"),
         "The Podman socket \"run/podman.sock\" is not an absolute path; give one that starts with /."},
        {host_args("", "W", R"(,"socketPath":"/run/a\nb.sock")"), "is not an absolute path"},
        {R"({"host":{"id":"","name":"D","route":{"kind":"direct"},"engine":"docker","socketPath":"/s.sock"}})",
         "A socket path is used only for Podman on this computer; leave it empty for other hosts"},
        {R"({"host":{"id":"","name":"S","route":{"kind":"session","sessionId":"s"},"engine":"podman",)"
         R"("socketPath":"/s.sock"}})",
         "A socket path is used only for Podman on this computer; leave it empty for other hosts"},
    };
    for (const Case& c : cases) {
        const std::string refused = rejected("ctr_host_save", c.args);
        // A search and not an equality, because some expected texts are just the telling part of a
        // longer reader message.
        EXPECT_NE(refused.find(c.expected), std::string::npos) << c.args << " -> " << refused;
    }
    // None of the refused saves may leave a host behind.
    EXPECT_EQ(ok("ctr_hosts"), json::array());
}

TEST_F(ContainerHostCommands, APodmanSocketOnThisComputerIsKeptAndLeftOutWhenEmpty) {
    // The helper's host is Podman on a direct route, the combination for which a socket path is
    // accepted.
    const json::value saved =
        ok("ctr_host_save", host_args("", "Own", R"(,"socketPath":"/tmp/u/podman.sock")"));
    EXPECT_EQ(saved.at("socketPath"), json::value("/tmp/u/podman.sock"));
    const json::value plain = ok("ctr_host_save", host_args("", "Plain"));
    // The member must be missing altogether; a null value would make this pointer non-null and
    // fail.
    EXPECT_EQ(plain.as_object().if_contains("socketPath"), nullptr);
    const json::array listed = ok("ctr_hosts").as_array();
    ASSERT_EQ(listed.size(), 2U);
    // Both sides are truth values, so this demands the member on Own and forbids it on Plain, in
    // whatever order the two are listed.
    for (const json::value& host : listed)
        EXPECT_EQ(host.as_object().if_contains("socketPath") != nullptr, host.at("name") == "Own") << host;
}

TEST_F(ContainerHostCommands, DeletingAHostForgetsItsEngineAndDropsItsRules) {
    const std::string id = saved_id("Web");
    // The second host, with rules of its own, shows that the delete reaches no further than the id
    // it was given.
    const std::string other = saved_id("Db");
    ok("devops_log_rules_save", rules_args(id, "[" + rule(R"(["/var/log/a.log"])") + "]"));
    ok("devops_log_rules_save", rules_args(other, "[" + rule(R"(["/var/log/b.log"])") + "]"));
    register_engine(id);
    // An engine opened from a terminal tab is kept under a live key and belongs to no saved host,
    // so the delete must leave it connected.
    register_engine("live:podman:t");
    EXPECT_EQ(lookup(id), "found");

    EXPECT_TRUE(ok("ctr_host_delete", R"({"id":")" + id + R"("})").is_null());
    // Without this step an engine could still be used under the id of a host that is gone.
    EXPECT_EQ(lookup(id), container::kNotConnected);
    EXPECT_EQ(lookup("live:podman:t"), "found");
    EXPECT_EQ(listed_names(), std::vector<std::string>{"Db"});
    EXPECT_EQ(ok("devops_log_rules", R"({"owner":")" + id + R"("})"), json::array());
    EXPECT_FALSE(exists(devops_vault(), id));
    // Rules live in a record of their own, named logs- followed by the owner's id, so deleting the
    // host's record alone would leave them behind.
    EXPECT_FALSE(exists(devops_vault(), "logs-" + id));
    EXPECT_TRUE(exists(devops_vault(), "logs-" + other));
    // An owner that is no longer saved can't get rules again, which would otherwise create a
    // record that no host owns.
    EXPECT_EQ(rejected("devops_log_rules_save", rules_args(id, "[" + rule(R"(["/a"])") + "]")),
              devops::kHostGone);
    // Deleting what is not saved answers null too.
    EXPECT_TRUE(ok("ctr_host_delete", R"({"id":"nothing"})").is_null());
}

TEST_F(ContainerHostCommands, OpeningAHostThatIsNotSavedIsRefused) {
    EXPECT_EQ(rejected("ctr_open", R"({"hostId":"nothing"})"), devops::kHostGone);
    // Tab t isn't connected here either, yet the engine name is what gets refused: the arguments
    // are read before the tab is looked up.
    EXPECT_NE(
        rejected("ctr_open_live", R"({"connectionId":"t","engine":"lxc"})").find("unknown variant `lxc`"),
        std::string::npos);
    EXPECT_EQ(rejected("ctr_open_live", R"({"connectionId":"t","engine":"docker"})"),
              "That terminal tab is no longer connected");
}

TEST_F(ContainerHostCommands, RulesAreStoredExactlyAsSentAndReadBackInOrder) {
    const std::string id = saved_id("Web");
    // The first rule has a leading space, a repeated path and an empty one. The second gives a
    // null label, and the third leaves the label out and adds a member that rules do not have.
    const std::string sent =
        "[" + rule(R"([" /var/log/a.log","/var/log/a.log",""])", R"(,"label":"App")") + "," +
        R"({"scope":{"kind":"service","project":"shop","service":"db"},"paths":["/x"],"label":null},)" +
        R"({"scope":{"kind":"podContainer","namespace":"ns","container":"c"},"paths":["/y"],"more":1}])";
    EXPECT_TRUE(ok("devops_log_rules_save", rules_args(id, sent)).is_null());
    // Paths come back untouched, with no trimming and no removal of repeats, while a missing label
    // becomes null and the unknown member is dropped.
    const std::string expected =
        R"([{"scope":{"kind":"host"},"paths":[" /var/log/a.log","/var/log/a.log",""],"label":"App"},)"
        R"({"scope":{"kind":"service","project":"shop","service":"db"},"paths":["/x"],"label":null},)"
        R"({"scope":{"kind":"podContainer","namespace":"ns","container":"c"},"paths":["/y"],"label":null}])";
    EXPECT_EQ(str(ok("devops_log_rules", R"({"owner":")" + id + R"("})")), expected);
    // The stored record holds the same rules text as the answer, behind its tag and owner.
    EXPECT_EQ(read_record(devops_vault(), "logs-" + id),
              R"({"type":"logs","owner":")" + id + R"(","rules":)" + expected + "}");
    // An owner that was never saved reads as having no rules; only saving rules for it is refused.
    EXPECT_EQ(ok("devops_log_rules", R"({"owner":"never-saved"})"), json::array());

    // An owner's empty list removes its record; again, with nothing left, is no error.
    EXPECT_TRUE(ok("devops_log_rules_save", rules_args(id, "[]")).is_null());
    EXPECT_FALSE(exists(devops_vault(), "logs-" + id));
    EXPECT_EQ(ok("devops_log_rules", R"({"owner":")" + id + R"("})"), json::array());
    EXPECT_TRUE(ok("devops_log_rules_save", rules_args(id, "[]")).is_null());
}

TEST_F(ContainerHostCommands, RuleSavesAreRefusedByTheirChecksAndLeaveTheSavedRules) {
    const std::string id = saved_id("Web");
    const std::string kept = "[" + rule(R"(["/kept.log"])") + "]";
    ok("devops_log_rules_save", rules_args(id, kept));

    // Repeats one valid rule n times, so the number of rules is the only thing that can be wrong
    // with the list: 201 is refused and 200 is accepted.
    auto many = [](std::size_t n) {
        std::string out = "[";
        for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + rule(R"(["/a.log"])");
        return out + "]";
    };
    // Builds the nine paths /f0 to /f8, one more than a rule may follow.
    std::string nine = "[";
    for (int i = 0; i < 9; ++i) nine += (i ? ",\"/f" : "\"/f") + std::to_string(i) + "\"";
    nine += "]";
    struct Case {
        std::string owner;
        std::string rules;
        std::string expected;
    };
    // Paths that are blank after trimming count as no path at all. A good rule followed by a bad
    // one refuses the whole list, and the good one is not saved alone. The last two owners, a live
    // tab's key and an unknown id, are refused although their rule is valid.
    const std::vector<Case> cases = {
        {id, many(201), "Too many saved log sources"},
        {id, "[" + rule("[]") + "]", "Choose at least one file"},
        {id, "[" + rule(R"(["  ",""])") + "]", "Choose at least one file"},
        {id, "[" + rule(R"(["var/log/a"])") + "]",
         "var/log/a: give the full path inside the container, starting with /"},
        {id, "[" + rule(R"(["/a\u0007b"])") + "]", "That path cannot be a file name"},
        {id, "[" + rule(nine) + "]", "Follow at most 8 files at once"},
        {id, "[" + rule(R"(["/ok"])") + "," + rule(R"(["rel"])") + "]",
         "rel: give the full path inside the container, starting with /"},
        {"live:podman:t", "[" + rule(R"(["/ok"])") + "]", "That host is no longer saved"},
        {"nothing", "[" + rule(R"(["/ok"])") + "]", "That host is no longer saved"},
    };
    // The sentences are compared whole here. The printed rules are cut to 80 characters because
    // the list of 201 would flood a failure message.
    for (const Case& c : cases)
        EXPECT_EQ(rejected("devops_log_rules_save", rules_args(c.owner, c.rules)), c.expected)
            << c.rules.substr(0, 80);
    // After all those refusals the rule saved at the start is still the only one.
    EXPECT_EQ(str(ok("devops_log_rules", R"({"owner":")" + id + R"("})")),
              R"([{"scope":{"kind":"host"},"paths":["/kept.log"],"label":null}])");
    // 200 rules are accepted.
    EXPECT_TRUE(ok("devops_log_rules_save", rules_args(id, many(200))).is_null());
    EXPECT_EQ(ok("devops_log_rules", R"({"owner":")" + id + R"("})").as_array().size(), 200u);
}

TEST_F(ContainerHostCommands, RulesOfASavedClusterAreKeptLikeAHostsAndItsRecordIsLeftAlone) {
    const std::string cluster = R"({"type":"cluster","id":"k1","name":"prod","kubeconfig":"apiVersion: v1"})";
    // Written straight into the vault, ahead of the first rules command: the store fills its cache
    // once and would not notice the record later.
    put_record(devops_vault(), "k1", "custom:kube_cluster", cluster);
    EXPECT_TRUE(
        ok("devops_log_rules_save",
           rules_args(
               "k1", R"([{"scope":{"kind":"podContainer","namespace":"n","container":"c"},"paths":["/l"]}])"))
            .is_null());
    EXPECT_EQ(ok("devops_log_rules", R"({"owner":"k1"})").as_array().size(), 1u);
    // Saving rules for the cluster must not rewrite the cluster's own record, which is compared
    // byte for byte.
    EXPECT_EQ(read_record(devops_vault(), "k1"), cluster);
    // The cluster is no container host.
    EXPECT_EQ(ok("ctr_hosts"), json::array());
}

TEST_F(ContainerHostCommands, ALockedVaultListsNothingAndRefusesRuleSaves) {
    const std::string id = saved_id("Web");
    ok("devops_log_rules_save", rules_args(id, "[" + rule(R"(["/a"])") + "]"));
    lock_vault();
    // A locked vault is no error for reading; hosts and rules both look empty.
    EXPECT_EQ(ok("ctr_hosts"), json::array());
    EXPECT_EQ(ok("devops_log_rules", R"({"owner":")" + id + R"("})"), json::array());
    // With nothing loaded the owner can't be found, so the refusal is the same sentence as for a
    // deleted host.
    EXPECT_EQ(rejected("devops_log_rules_save", rules_args(id, "[" + rule(R"(["/b"])") + "]")),
              devops::kHostGone);
    EXPECT_EQ(rejected("ctr_open", R"({"hostId":")" + id + R"("})"), devops::kHostGone);
    // Only the refusal is required here, not its wording.
    EXPECT_FALSE(rejected("ctr_host_save", host_args("", "New")).empty());
}

// Saving a log the page holds: no path is a cancel, the file is created and then replaced, a
// relative path and a missing folder are refused with the path named.
TEST_F(ContainerHostCommands, ALogTextIsSavedToThePickedFileOrRefusedWithItsPath) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("quorv-save-text-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "web.log").string();
    const auto save = [](const std::string& content, const std::string& path) {
        json::object args{{"defaultName", "web.log"}, {"content", content}};
        // An empty path leaves the member out of the request, which is how a cancelled choice is
        // expressed.
        if (!path.empty()) args["path"] = path;
        return json::serialize(args);
    };
    EXPECT_EQ(ok("devops_save_text", save("x", "")), json::value(false));
    // The literal is split because a hex escape takes every hex digit after it: joined up, the e
    // would be read as part of the last byte.
    EXPECT_EQ(ok("devops_save_text", save("first\nGr\xC3\xBC\xC3\x9F"
                                          "e\n",
                                          file)),
              json::value(true));
    // This text is 7 bytes and the one before it 14, so a file that was overwritten but not cut
    // short would still end in old bytes.
    EXPECT_EQ(ok("devops_save_text", save("second\n", file)), json::value(true));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second\n");
    EXPECT_EQ(rejected("devops_save_text", save("x", "logs/web.log")),
              "Cannot write logs/web.log: choose a full path");
    // The folder gone is never created, so the system's own reason must come back after the path.
    const std::string missing = (folder / "gone" / "web.log").string();
    EXPECT_EQ(rejected("devops_save_text", save("x", missing)),
              "Cannot write " + missing + ": No such file or directory");
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorv::ipc
