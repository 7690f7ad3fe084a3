// Helm through the real dispatcher: releases read from Secrets the test builds as Helm stores them
// (Base64 of gzip or of plain JSON, inside the Secret's own Base64), with unreadable ones skipped
// without a word; and k8s_helm_run with a stand-in helm on PATH that records its arguments and the
// mode of the kubeconfig file it was given, which is gone after every run.
#include <gtest/gtest.h>

#include <zlib.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "crypto/encoding.hpp"
#include "kube_fixture.hpp"
#include "peers/process.hpp"

namespace quorv::k8s_test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Used for both layers of a stored release: once by the tests on the record, and once more by
// helm_secret for the Secret's data.
std::string base64(const std::string& bytes) {
    return crypto::base64_encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::string gzip(const std::string& text) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives the largest size the output can take, so one call with Z_FINISH is enough
    // and no loop is needed.
    std::vector<char> out(deflateBound(&z, static_cast<uLong>(text.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    const std::size_t made = z.total_out;
    deflateEnd(&z);
    // The length is passed explicitly because compressed data can contain zero bytes, which would
    // cut the string short.
    return std::string(out.data(), made);
}

// A Secret (JSON text) holding `stored` (the text Helm stores) as Helm does.
std::string helm_secret(const std::string& ns, const std::string& name, const std::string& stored,
                        const std::string& type = "helm.sh/release.v1", bool owner = true) {
    // `stored` already has its inner Base64 from the caller, and the outer one is added here.
    // Tests can therefore spoil the inner text, with blanks or a line break, while the Secret
    // itself stays valid. With `owner` false the label is left out altogether.
    return R"({"metadata":{"name":"sh.helm.release.v1.)" + name + R"(","namespace":")" + ns +
           R"(","labels":{"name":")" + name + "\"" + (owner ? R"(,"owner":"helm")" : "") + R"(}},"type":")" +
           type + R"(","data":{"release":")" + base64(stored) + R"("}})";
}

std::string record(const std::string& name, const std::string& ns, const std::string& version,
                   const std::string& status, const std::string& extra = "") {
    // `version` is pasted in as a bare number and also ends the description, so "3" gives
    // "version":3 and "d3". `extra` must begin with a comma and adds members beside "chart", such
    // as "config" or "manifest".
    return R"({"name":")" + name + R"(","namespace":")" + ns + R"(","version":)" + version +
           R"(,"info":{"status":")" + status +
           R"(","last_deployed":"2024-05-01T08:00:00.5+02:00","description":"d)" + version +
           R"("},"chart":{"metadata":{"name":"web","version":"1.2.3","appVersion":"4.5"}})" + extra + "}";
}

using Helm = KubeCommands;

TEST_F(Helm, ReleasesHistoryAndDetailComeFromTheReadableSecrets) {
    // The web revisions are stored as 1, 3, 2 so that any order in the results has to come from
    // sorting. Revision 3 has a newline after its Base64, which is allowed, unlike the one inside
    // "broken". "nons" lacks namespace and info and is still listed, whereas a null status is not
    // accepted. "arr" is a record written as an array, its fields taken by position. "frac" is not
    // a whole number, "big" exceeds a signed 32-bit integer and "surplus" has one element too
    // many.
    const std::vector<std::string> secrets = {
        helm_secret("shop", "web", base64(gzip(record("web", "shop", "1", "superseded")))),
        helm_secret(
            "shop", "web",
            base64(gzip(record("web", "shop", "3", "failed",
                               R"(,"config":{"replicas":2,"image":{"tag":"1.0"}},"manifest":"kind: X\n")"))) +
                "\n"),
        helm_secret("shop", "web", base64(gzip(record("web", "shop", "2", "deployed", R"(,"config":{})")))),
        // Plain JSON, spaces around it.
        helm_secret("a", "web", "  " + base64(record("web", "a", "1", "deployed")) + " "),
        helm_secret("x", "nons", base64(R"({"name":"nons","version":1})")),
        helm_secret(
            "shop", "arr",
            base64(gzip(R"(["arr","shop",4,["deployed","t","d","n"],[["c","1.0","2.0"],{"k":"v"}]])"))),
        // Skipped: another type, no owner label, a line break inside the Base64, strict types.
        helm_secret("shop", "opaque", base64(record("opaque", "shop", "1", "deployed")), "Opaque"),
        helm_secret("shop", "stray", base64(record("stray", "shop", "1", "deployed")), "helm.sh/release.v1",
                    false),
        helm_secret("shop", "broken", "eyOw\nPW3gRleiHzLho1TkWj6="),
        helm_secret("shop", "nullstatus", base64(R"({"name":"nullstatus","info":{"status":null}})")),
        helm_secret("shop", "frac", base64(R"({"name":"frac","version":2.5})")),
        helm_secret("shop", "big", base64(R"({"name":"big","version":3000000000})")),
        helm_secret("shop", "surplus", base64(R"(["surplus","shop",1,{},{},{},"m","extra"])")),
    };
    std::string list;
    for (const std::string& secret : secrets) list += (list.empty() ? "" : ",") + secret;
    api().set_world(R"({"tokens":["good"],"objects":{"secrets":[)" + list + "]}}");
    const std::string key = open(good_kubeconfig());
    // Opening the cluster makes requests of its own. They are cleared so that the indexes into the
    // recorded requests below start at the first Helm command.
    api().clear_requests();

    const json::value releases = ok("k8s_helm_releases", R"({"key":")" + key + R"(","namespace":""})");
    std::vector<std::string> rows;
    for (const json::value& r : releases.as_array())
        rows.push_back(
            std::string(r.at("namespace").as_string()) + "/" + std::string(r.at("name").as_string()) + "@" +
            std::to_string(r.at("revision").as_int64()) + ":" + std::string(r.at("status").as_string()));
    // One row per release, with its highest revision: shop/web shows the failed 3, not the
    // deployed 2. The same name in namespace "a" is a separate release. Rows are sorted by
    // namespace, then name, so the empty namespace comes first.
    EXPECT_EQ(rows, (std::vector<std::string>{"/nons@1:", "a/web@1:deployed", "shop/arr@4:deployed",
                                              "shop/web@3:failed"}));
    // The nested record is flattened into one row, and the deployment time is passed on as stored,
    // with its fraction and offset unchanged.
    EXPECT_EQ(
        json::serialize(releases.at(3)),
        R"({"name":"web","namespace":"shop","revision":3,"status":"failed","chart":"web","chartVersion":"1.2.3",)"
        R"("appVersion":"4.5","updated":"2024-05-01T08:00:00.5+02:00","description":"d3"})");

    // The closing brace is left off on purpose, so that each call below can add its own revision
    // before closing the object.
    const std::string args = R"({"key":")" + key + R"(","namespace":"shop","name":"web")";
    std::vector<std::int64_t> revisions;
    const json::value history = ok("k8s_helm_history", args + "}");
    for (const json::value& r : history.as_array()) revisions.push_back(r.at("revision").as_int64());
    // Newest first, whatever order the Secrets came in.
    EXPECT_EQ(revisions, (std::vector<std::int64_t>{3, 2, 1}));

    const json::value detail = ok("k8s_helm_detail", args + R"(,"revision":3})");
    // The stored config is turned into YAML with its keys sorted, so "image" comes before
    // "replicas". The tag keeps its quotes, since a bare 1.0 would be read back as a number.
    EXPECT_EQ(detail.at("values"), "image:\n  tag: \"1.0\"\nreplicas: 2\n");
    EXPECT_EQ(detail.at("chartValues"), "");
    EXPECT_EQ(detail.at("manifest"), "kind: X\n");
    EXPECT_EQ(detail.at("revision").at("revision"), 3);
    // An empty config gives empty text rather than "{}", the same as the absent chart values
    // above.
    EXPECT_EQ(ok("k8s_helm_detail", args + R"(,"revision":2})").at("values"), "");
    // In the array form the chart is itself an array, and its second element, {"k":"v"}, holds the
    // chart's default values.
    EXPECT_EQ(
        ok("k8s_helm_detail", R"({"key":")" + key + R"(","namespace":"shop","name":"arr","revision":4})")
            .at("chartValues"),
        "k: v\n");
    EXPECT_EQ(rejected("k8s_helm_detail", args + R"(,"revision":7})"), "web has no revision 7");

    const std::vector<json::value> seen = requests();
    // One request for the releases, one for the history and four for the details, including the
    // detail that was rejected. Each command therefore lists the Secrets once and picks the
    // revision from what it gets.
    ASSERT_EQ(seen.size(), 6U);
    // An empty namespace lists Secrets across the whole cluster. History and detail narrow the
    // request to one namespace and add the release name to the label selector.
    EXPECT_EQ(seen[0].at("path"), "/api/v1/secrets");
    EXPECT_EQ(seen[0].at("query"), "labelSelector=owner%3Dhelm");
    EXPECT_EQ(seen[1].at("path"), "/api/v1/namespaces/shop/secrets");
    EXPECT_EQ(seen[1].at("query"), "labelSelector=owner%3Dhelm,name%3Dweb");

    // The API's refusal is kept, with a prefix that says what was being read. Leaving the
    // namespace out altogether is accepted here too.
    api().set_world(R"({"tokens":["good"],"forbid":["secrets"]})");
    EXPECT_TRUE(
        rejected("k8s_helm_releases", R"({"key":")" + key + R"("})")
            .starts_with(
                R"(Reading Helm releases: secrets is forbidden: User "token:good" cannot list resource "secrets")"));
}

class HelmRun : public KubeCommands {
  protected:
    void SetUp() override {
        KubeCommands::SetUp();
        if (IsSkipped()) return;
        fs::copy_file(QUORV_FAKE_HELM, bin_.path() / "helm");
        fs::permissions(bin_.path() / "helm", fs::perms::owner_all);
        // Saved before PATH is changed, so that TearDown can put it back. The check is needed
        // because a std::string cannot be built from a null pointer.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin_.path().string() + ":" + old_path_).c_str(), 1);
        ::setenv("QUORV_FAKE_HELM_DIR", bin_.path().c_str(), 1);
        // The default answer writes to both streams, so a successful run also shows how the two
        // are joined.
        answer(R"({"stdout":"out\n","stderr":"warn\n","exit":0})");
    }
    void TearDown() override {
        // The environment belongs to the whole process and would carry over into later tests.
        // After a skipped SetUp old_path_ is still empty, and PATH was never changed.
        if (!old_path_.empty()) ::setenv("PATH", old_path_.c_str(), 1);
        KubeCommands::TearDown();
    }
    // Each call replaces the previous answer. The temporary stream closes at the end of the
    // statement, so the file is complete before helm is run.
    void answer(const std::string& json_text) { std::ofstream(bin_.path() / "answer.json") << json_text; }
    // If helm was never run there is no file, the loop reads nothing and the result is empty. The
    // tests that expect no call rely on this.
    std::vector<json::value> calls() {
        std::vector<json::value> out;
        std::ifstream in(bin_.path() / "calls.jsonl");
        for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
        return out;
    }
    // The kubeconfig files left in the data directory's tmp.
    std::size_t left_behind() {
        std::size_t count = 0;
        const fs::path tmp = state->data_dir() / "tmp";
        // The folder may not exist yet, and iterating over a missing one would throw.
        if (!fs::exists(tmp)) return 0;
        for (const auto& entry : fs::directory_iterator(tmp))
            if (entry.path().filename().string().starts_with("kubeconfig-")) ++count;
        return count;
    }
    // `rest` is the remaining members without braces, for example
    // "action":"uninstall","name":"web".
    static std::string run_args(const std::string& id, const std::string& rest) {
        return R"({"clusterId":")" + id + "\"," + rest + "}";
    }

    testpeers::TempDir bin_{"quorv-fake-helm"};
    std::string old_path_;
};

TEST_F(HelmRun, HelmRunsHereByArgumentsWithAPrivateKubeconfigThatIsGoneAfterwards) {
    const std::string kubeconfig = good_kubeconfig();
    const std::string id = save(kubeconfig);
    // Uninstall has no use for a revision: the 5 given here is accepted but does not appear among
    // the recorded arguments. On success the answer is stdout followed by stderr.
    EXPECT_EQ(ok("k8s_helm_run",
                 run_args(id, R"("action":"uninstall","namespace":"shop","name":"web","revision":5)")),
              "out\nwarn\n");
    EXPECT_EQ(ok("k8s_helm_run",
                 run_args(id, R"("action":"rollback","namespace":"my shop","name":"it's","revision":1)")),
              "out\nwarn\n");
    const std::vector<json::value> seen = calls();
    ASSERT_EQ(seen.size(), 2U);
    std::vector<std::string> first;
    for (const json::value& a : seen[0].at("args").as_array()) first.emplace_back(a.as_string());
    ASSERT_EQ(first.size(), 9U);
    // Removes the kubeconfig's path, which differs from run to run, once the count has shown that
    // it is there.
    first.pop_back();
    EXPECT_EQ(first, (std::vector<std::string>{"uninstall", "web", "--wait", "--namespace", "shop",
                                               "--kube-context", "fake", "--kubeconfig"}));
    // Recorded while helm was running: the file is open to its owner only, and so is the folder
    // that holds it.
    EXPECT_EQ(seen[0].at("mode"), "600");
    EXPECT_EQ(seen[0].at("folderMode"), "700");
    EXPECT_EQ(seen[0].at("kubeconfig"), kubeconfig.c_str());
    EXPECT_EQ(json::serialize(seen[1].at("args").as_array()[1]), R"("it's")");
    // Rollback also passes the revision, so the namespace stands one place later than in the
    // uninstall above: index 5 instead of 4.
    EXPECT_EQ(seen[1].at("args").as_array()[5], "my shop");
    EXPECT_EQ(left_behind(), 0U);

    struct Case {
        std::string answer;
        std::string text;
    };
    // The message is taken from stderr when there is any, so "boom" wins over the "x" on stdout.
    // Otherwise stdout is used, and with both empty the exit code is named. Surrounding blanks and
    // newlines are trimmed.
    const std::vector<Case> failures = {
        {R"({"stdout":"Error: no release\n","exit":1})", "helm failed: Error: no release"},
        {R"({"stdout":"x","stderr":"  boom \n","exit":1})", "helm failed: boom"},
        {R"({"exit":1})", "helm failed (exit 1)"},
    };
    for (const Case& c : failures) {
        answer(c.answer);
        EXPECT_EQ(
            rejected("k8s_helm_run", run_args(id, R"("action":"uninstall","namespace":"shop","name":"web")")),
            c.text);
        // The file has to be gone after a failed run as well, not only after a successful one.
        EXPECT_EQ(left_behind(), 0U);
    }
}

TEST_F(HelmRun, ChecksComeBeforeHelmRuns) {
    const std::string id = save(good_kubeconfig());
    struct Case {
        std::string rest;
        std::string text;
    };
    // A missing revision and a null one count as the same omission, while zero and negative
    // numbers get a message of their own. A name or namespace that starts with dashes is refused,
    // since as an argument it could change which cluster or kubeconfig helm uses.
    const std::vector<Case> cases = {
        {R"("action":"rollback","namespace":"shop","name":"web")",
         "A rollback needs the revision to go back to"},
        {R"("action":"rollback","namespace":"shop","name":"web","revision":null)",
         "A rollback needs the revision to go back to"},
        {R"("action":"rollback","namespace":"shop","name":"web","revision":0)", "Revisions start at 1"},
        {R"("action":"rollback","namespace":"shop","name":"web","revision":-3)", "Revisions start at 1"},
        // Words helm would read as its own options.
        {R"("action":"uninstall","namespace":"shop","name":"--kubeconfig=/tmp/other")",
         "Not a Helm release name: --kubeconfig=/tmp/other"},
        {R"("action":"uninstall","namespace":"--kube-context=prod","name":"web")",
         "Not a namespace: --kube-context=prod"},
    };
    for (const Case& c : cases) EXPECT_EQ(rejected("k8s_helm_run", run_args(id, c.rest)), c.text) << c.rest;
    EXPECT_EQ(
        rejected("k8s_helm_run", run_args("gone", R"("action":"uninstall","namespace":"shop","name":"web")")),
        "That cluster is no longer saved");
    switch_kubernetes(false);
    EXPECT_EQ(
        rejected("k8s_helm_run", run_args(id, R"("action":"uninstall","namespace":"shop","name":"web")")),
        kSwitchOff);
    switch_kubernetes(true);
    // Covers every call in this test: none of the refusals, including the unknown cluster and the
    // switched-off feature, came after helm had been started.
    EXPECT_TRUE(calls().empty());
}

TEST_F(HelmRun, AReadOnlyClusterRefusesBeforeTheRevisionIsLookedAt) {
    // Saved through the command itself in order to set "readOnly":true.
    const std::string ro(ok("k8s_cluster_save", R"({"id":"","name":"ro","yaml":)" +
                                                    quoted(good_kubeconfig()) +
                                                    R"(,"context":"fake","route":{"kind":"direct"},)"
                                                    R"("environment":"none","readOnly":true})")
                             .at("id")
                             .as_string());
    // The rollback also lacks its revision, which would be refused with another text. Getting the
    // read-only message shows which of the two checks comes first.
    EXPECT_EQ(
        rejected("k8s_helm_run", run_args(ro, R"("action":"rollback","namespace":"shop","name":"web")")),
        "This cluster is read-only. Turn that off in its settings to make changes.");
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace quorv::k8s_test
