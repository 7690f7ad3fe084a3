// Saved clusters and kubeconfig contexts through the dispatcher: the switch, the contexts of a
// text, the refusals of a save in their order, trimming and ids, keeping the stored kubeconfig,
// the list's order, and deleting.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>
#include <vector>

#include "kube_fixture.hpp"

namespace quorv::k8s_test {
namespace {

namespace json = boost::json;

// Holds three irregular entries on purpose: c1 is defined twice and the later server counts, beta
// names a cluster that is not defined and has no user, and nobody has no context body, so it is
// neither listed nor accepted by a save.
constexpr const char* kTwoContexts = R"(apiVersion: v1
clusters:
- name: c1
  cluster: {server: "https://one.test:6443"}
- name: c1
  cluster: {server: "https://later.test:6443"}
users:
- name: u1
  user: {token: t}
contexts:
- name: alpha
  context: {cluster: c1, user: u1, namespace: shop}
- name: beta
  context: {cluster: nowhere}
- name: nobody
)";

// yaml, route and more are spliced in as raw JSON, whereas id, name and context are quoted here.
// Callers therefore pass quoted(text) or null as yaml, and more has to begin with a comma.
std::string save_args(const std::string& id, const std::string& name, const std::string& yaml,
                      const std::string& context, const std::string& route = R"({"kind":"direct"})",
                      const std::string& more = "") {
    return R"({"id":)" + quoted(id) + R"(,"name":)" + quoted(name) + R"(,"yaml":)" + yaml + R"(,"context":)" +
           quoted(context) + R"(,"route":)" + route + R"(,"environment":"staging","readOnly":true)" + more +
           "}";
}

using SavedClusters = KubeCommands;

TEST_F(SavedClusters, ContextsOfATextWithTheLaterClusterAndNoBodilessContext) {
    const json::value listed = ok("k8s_contexts", R"({"yaml":)" + quoted(kTwoContexts) + "}");
    // Comparing the serialized text fixes the order of the members too. For beta the missing
    // server and user become empty strings but the missing namespace becomes null; current is null
    // because the text sets no current-context.
    EXPECT_EQ(
        json::serialize(listed),
        R"({"contexts":[{"name":"alpha","cluster":"c1","server":"https://later.test:6443","namespace":"shop",)"
        R"("user":"u1"},{"name":"beta","cluster":"nowhere","server":"","namespace":null,"user":""}],)"
        R"("current":null})");
    const std::string refused = rejected("k8s_contexts", R"({"yaml":"clusters: [unclosed"})");
    EXPECT_TRUE(refused.starts_with("Not a kubeconfig: ")) << refused;
    // With the switch off, even an empty kubeconfig and an unknown id get the switch's sentence,
    // so it is checked before the arguments.
    switch_kubernetes(false);
    EXPECT_EQ(rejected("k8s_contexts", R"({"yaml":""})"), kSwitchOff);
    EXPECT_EQ(rejected("k8s_clusters"), kSwitchOff);
    EXPECT_EQ(rejected("k8s_cluster_save", save_args("", "x", quoted(kTwoContexts), "alpha")), kSwitchOff);
    EXPECT_EQ(rejected("k8s_cluster_delete", R"({"id":"x"})"), kSwitchOff);
}

TEST_F(SavedClusters, SaveRefusesInTheOrderOfItsChecks) {
    const std::string yaml = quoted(kTwoContexts);
    struct Case {
        std::string args;
        std::string text;
    };
    // The order shows where one call has several faults. The first has a blank name, a live route
    // and no kubeconfig, and is told about the name. The fourth has an unknown id and no
    // kubeconfig, and is told about the id. Alpha against alpha shows that context names are
    // case-sensitive.
    const std::vector<Case> cases = {
        {save_args("", "   ", "null", "x", R"({"kind":"live","connectionId":"c"})"),
         "Give the cluster a name"},
        {save_args("", "n", yaml, "alpha", R"({"kind":"live","connectionId":"c"})"),
         "A terminal tab's connection ends with the tab; save the session instead"},
        {save_args("", "n", quoted("  \n"), "alpha"), "Paste or choose a kubeconfig"},
        {save_args("missing-id", "n", "null", "alpha"), "That cluster is no longer saved"},
        {save_args("", "n", yaml, "Alpha"), "The kubeconfig has no context called Alpha"},
        {save_args("", "n", yaml, "nobody"), "The kubeconfig has no context called nobody"},
    };
    for (const Case& c : cases) EXPECT_EQ(rejected("k8s_cluster_save", c.args), c.text) << c.args;
    // None of the refused saves may leave an entry behind.
    EXPECT_TRUE(ok("k8s_clusters").as_array().empty());
}

TEST_F(SavedClusters, SavesTrimmedKeepsTheStoredKubeconfigAndListsMostRecentFirst) {
    // The name loses its outer spaces and an empty namespace is stored as null. A namespace of two
    // spaces, saved further down, is kept as it is.
    const json::value saved = ok("k8s_cluster_save", save_args("", "  Prod  ", quoted(kTwoContexts), "alpha",
                                                               R"({"kind":"direct"})", R"(,"namespace":"")"));
    const std::string id(saved.at("id").as_string());
    // An empty id is replaced by a generated one of 36 characters, the length of a UUID in text
    // form.
    EXPECT_EQ(id.size(), 36U);
    EXPECT_EQ(saved.at("name"), "Prod");
    EXPECT_EQ(saved.at("server"), "https://later.test:6443");
    EXPECT_EQ(saved.at("user"), "u1");
    EXPECT_TRUE(saved.at("namespace").is_null());
    EXPECT_EQ(saved.at("environment"), "staging");
    EXPECT_EQ(saved.at("readOnly"), true);
    // The count makes the test fail when a member is added to or dropped from the view.
    EXPECT_EQ(saved.as_object().size(), 10U);

    // Saved again without the kubeconfig: the stored one stays and the context is checked against it.
    const json::value again =
        ok("k8s_cluster_save", save_args(id, "Prod", quoted(" "), "beta",
                                         R"({"kind":"session","sessionId":"s"})", R"(,"namespace":"  ")"));
    EXPECT_EQ(again.at("id"), id.c_str());
    // beta's cluster is not defined in the stored text, so the server becomes empty. No refusal
    // came, which shows that beta itself was found there although this save brought only a blank
    // kubeconfig.
    EXPECT_EQ(again.at("server"), "");
    EXPECT_EQ(again.at("namespace"), "  ");
    EXPECT_EQ(json::serialize(again.at("route")), R"({"kind":"session","sessionId":"s"})");
    // Not strictly greater, since both saves can fall within the same tick of the clock.
    EXPECT_GE(again.at("lastUsedAt").to_number<std::uint64_t>(),
              saved.at("lastUsedAt").to_number<std::uint64_t>());
    // null keeps the stored kubeconfig just as a blank text does, so the complaint is about the
    // context and not about a missing kubeconfig.
    EXPECT_EQ(rejected("k8s_cluster_save", save_args(id, "Prod", "null", "gamma")),
              "The kubeconfig has no context called gamma");

    // An id that is not saved yet is taken over unchanged when a kubeconfig comes with it;
    // missing-id above was refused because it came with none.
    const std::string exact =
        std::string(ok("k8s_cluster_save", save_args("chosen-id", "alpha2", quoted(kTwoContexts), "alpha"))
                        .at("id")
                        .as_string());
    EXPECT_EQ(exact, "chosen-id");

    std::vector<std::string> names;
    const json::value listed = ok("k8s_clusters");
    for (const json::value& view : listed.as_array()) {
        names.emplace_back(view.at("name").as_string());
        EXPECT_FALSE(view.as_object().contains("kubeconfig"));
    }
    // alpha2 was saved last and therefore leads; the refused save of gamma does not move Prod up.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha2", "Prod"}));

    // The stored entry: the tag first, the nine members in order, the kubeconfig unchanged.
    const std::string record = read_record(internal_id("__devops__"), id);
    const json::value stored = json::parse(record);
    std::vector<std::string> keys;
    for (const auto& member : stored.as_object()) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "id", "name", "kubeconfig", "context", "route",
                                              "environment", "readOnly", "namespace", "lastUsedAt"}));
    // The text is still the one from the first save, byte for byte, after a save that left it out.
    EXPECT_EQ(stored.at("kubeconfig"), kTwoContexts);

    EXPECT_TRUE(ok("k8s_cluster_delete", R"({"id":")" + id + R"("})").is_null());
    EXPECT_FALSE(exists(internal_id("__devops__"), id));
    ASSERT_EQ(ok("k8s_clusters").as_array().size(), 1U);
    // Deleting an id that does not exist succeeds with null, just like a real deletion.
    EXPECT_TRUE(ok("k8s_cluster_delete", R"({"id":"never-saved"})").is_null());
}

// A locked vault must give an empty list here, not a rejection.
TEST_F(SavedClusters, ListsWithTheVaultLockedAndNeverLoadedAsEmpty) {
    lock_vault();
    EXPECT_TRUE(ok("k8s_clusters").as_array().empty());
}

}  // namespace
}  // namespace quorv::k8s_test
