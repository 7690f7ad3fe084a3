// Opening clusters against the stand-in API server: bearer tokens, token files, client
// certificates, certificate authorities as data and as files, IPv6 literals, a TLS server name
// other than the address, an exec credential plugin (and its failures and expiry), the failures
// that name the kubeconfig's server, read-only clusters, closing, and the switch.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kube_fixture.hpp"
#include "peers/process.hpp"

namespace quorv::k8s_test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using testpeers::KubeconfigOptions;

using OpenClusters = KubeCommands;

// Options changed from the defaults by `change`.
template <class Change>
KubeconfigOptions with(Change change) {
    // Each call starts from fresh defaults, so a case differs from them only by its own change.
    // The change runs before this returns, so lambdas may capture locals by reference.
    KubeconfigOptions options;
    change(options);
    return options;
}

// The id is put in unescaped, which suits the ids that save() returns and the plain literals used
// here.
std::string open_args(const std::string& id) {
    return R"({"clusterId":")" + id + R"("})";
}

TEST_F(OpenClusters, OpensWithATokenAndAnswersTheVersionAndNamespace) {
    api().set_world(R"({"tokens":["good"],"version":"v1.32.4-fake"})");
    const std::string id = save(good_kubeconfig());
    const json::value opened = ok("k8s_open", open_args(id));
    // Comparing the serialized text also fixes the order of the members and rules out extra ones.
    // The key is the id of the saved record, so later calls can use either.
    EXPECT_EQ(json::serialize(opened),
              R"({"key":")" + id + R"(","version":"v1.32.4-fake","namespace":"default","readOnly":false})");
    const std::vector<json::value> seen = requests();
    // Opening costs one request, the version, and that request already carries the credentials; a
    // bad token therefore shows at open and not at the first listing.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].at("path"), "/version");
    EXPECT_EQ(seen[0].at("query"), "");
    EXPECT_EQ(seen[0].at("who"), "token:good");
    // Opening sets lastUsedAt on the record as stored.
    const json::value listed = ok("k8s_clusters");
    EXPECT_GT(listed.at(0).at("lastUsedAt").to_number<std::uint64_t>(), 0U);
}

TEST_F(OpenClusters, CredentialsAndTrustOfEveryForm) {
    const fs::path token_file = home.data_dir() / "token";
    // An ofstream does not create directories, so the data directory has to exist before the token
    // file is written.
    fs::create_directories(home.data_dir());
    // The file ends in a newline but the server must see the token as good, so the newline has to
    // be trimmed when the file is read.
    std::ofstream(token_file) << "good\n";
    const std::string port = std::to_string(api().port());
    struct Case {
        const char* what;
        KubeconfigOptions options;
        const char* who;
    };
    std::vector<Case> cases;
    // No token is set in this case, so the server can know the caller only by the certificate, and
    // it records the plain name alice without the token: prefix.
    cases.push_back(
        {"client certificate", with([&](KubeconfigOptions& o) { o.client_certificate = true; }), "alice"});
    cases.push_back({"certificate authority file", with([&](KubeconfigOptions& o) {
                         o.token = "good";
                         o.ca_as_file = true;
                     }),
                     "token:good"});
    // The extra text goes into the kubeconfig as raw YAML lines, so its four spaces of indent and
    // its final newline have to fit the fields around it.
    cases.push_back({"token file", with([&](KubeconfigOptions& o) {
                         o.extra_user = "    tokenFile: " + token_file.string() + "\n";
                     }),
                     "token:good"});
    // The brackets keep the colons of the address apart from the one before the port.
    cases.push_back({"IPv6 literal", with([&](KubeconfigOptions& o) {
                         o.server = "https://[::1]:" + port;
                         o.token = "good";
                     }),
                     "token:good"});
    // The connection goes to localhost while the certificate is checked against kube.test. The
    // next test uses the same address with other.test, which is refused.
    cases.push_back({"TLS server name", with([&](KubeconfigOptions& o) {
                         o.server = "https://localhost:" + port;
                         o.token = "good";
                         o.extra_cluster = "    tls-server-name: kube.test\n";
                     }),
                     "token:good"});
    cases.push_back({"insecure", with([&](KubeconfigOptions& o) {
                         o.token = "good";
                         o.extra_cluster = "    insecure-skip-tls-verify: true\n";
                     }),
                     "token:good"});
    for (const Case& c : cases) {
        // Cleared for each case, so the last request seen below cannot be left over from the case
        // before.
        api().clear_requests();
        const std::string id = save(api().kubeconfig(c.options));
        // Calls the shell directly to have the raw answer, so that a failure can name the case it
        // belongs to.
        const test::Answer answer = shell->call("k8s_open", open_args(id));
        ASSERT_TRUE(answer.resolved) << c.what << ": " << answer.json;
        const std::vector<json::value> seen = requests();
        // Calling back() on an empty vector is undefined, so an empty list has to end the test
        // here.
        ASSERT_FALSE(seen.empty()) << c.what;
        EXPECT_EQ(seen.back().at("who"), c.who) << c.what;
    }
}

TEST_F(OpenClusters, FailuresNameTheKubeconfigsServer) {
    const std::string port = std::to_string(api().port());
    const std::string closed = "https://127.0.0.1:" + std::to_string(testpeers::free_port());
    struct Case {
        const char* what;
        KubeconfigOptions options;
        std::string starts_with;
    };
    std::vector<Case> cases;
    // The message shows the server's URL with a slash added. Only the beginning is compared, since
    // the reason after it comes from the system.
    cases.push_back({"nothing listens", with([&](KubeconfigOptions& o) {
                         o.server = closed;
                         o.token = "good";
                     }),
                     "Could not reach the API server at " + closed + "/: "});
    // The expected text is left empty and filled in by the loop, which finds this case by its
    // label; if the label changed in one place only, the empty prefix would match any refusal.
    cases.push_back({"another CA", with([&](KubeconfigOptions& o) {
                         o.token = "good";
                         o.extra_cluster =
                             "    certificate-authority: " + api().foreign_ca_file().string() + "\n";
                     }),
                     ""});
    // The default options hold neither token nor certificate. The connection and the TLS handshake
    // succeed, and the refusal is the server's own answer, so it has no "Could not reach" in
    // front.
    cases.push_back({"no credentials", KubeconfigOptions(), "Unauthorized (401)"});
    cases.push_back({"forbidden token", with([&](KubeconfigOptions& o) { o.token = "bad"; }),
                     "forbidden: User \"system:anonymous\" cannot get path"});
    cases.push_back(
        {"wrong name", with([&](KubeconfigOptions& o) {
             o.server = "https://localhost:" + port;
             o.token = "good";
             o.extra_cluster = "    tls-server-name: other.test\n";
         }),
         "Could not reach the API server at https://localhost:" + port + "/: the TLS handshake failed: "});
    // Taken by non-const reference because one case gets its expected text inside the loop.
    for (Case& c : cases) {
        std::string kubeconfig = api().kubeconfig(c.options);
        if (std::string(c.what) == "another CA") {
            // The cluster trusts another CA only.
            const std::string data = "    certificate-authority-data: ";
            // Cuts the whole line with its newline: a line starting at 100 whose newline is at 150
            // loses 51 characters. The embedded data takes precedence over a CA file in a
            // kubeconfig, so if it stayed, the right CA would still be trusted and the open would
            // succeed.
            const auto at = kubeconfig.find(data);
            kubeconfig.replace(at, kubeconfig.find('\n', at) - at + 1, "");
            c.starts_with = "Could not reach the API server at https://127.0.0.1:" + port +
                            "/: the TLS handshake failed: ";
        }
        const std::string id = save(kubeconfig);
        const std::string refused = rejected("k8s_open", open_args(id));
        EXPECT_TRUE(refused.starts_with(c.starts_with)) << c.what << ": " << refused;
    }
    EXPECT_EQ(rejected("k8s_open", open_args("not-saved")), "That cluster is no longer saved");
}

TEST_F(OpenClusters, AServerPathGoesBeforeEveryRequestPath) {
    api().set_world(R"({"tokens":["good"],"prefix":"/prefix/a"})");
    KubeconfigOptions options;
    options.server = "https://127.0.0.1:" + std::to_string(api().port()) + "/prefix/a";
    options.token = "good";
    const std::string key = open(api().kubeconfig(options));
    ok("k8s_pods", R"({"key":")" + key + R"(","namespace":"shop"})");
    const std::vector<json::value> seen = requests();
    // One request from opening and one from listing the pods; both have to carry the prefix.
    ASSERT_EQ(seen.size(), 2U);
    EXPECT_EQ(seen[0].at("path"), "/prefix/a/version");
    EXPECT_EQ(seen[1].at("path"), "/prefix/a/api/v1/namespaces/shop/pods");
    // The Host header holds address and port only; the path prefix must not leak into it.
    EXPECT_EQ(seen[1].at("host").as_string(), "127.0.0.1:" + std::to_string(api().port()));
}

TEST_F(OpenClusters, ExecPluginGivesTheTokenAndRunsAgainAfterExpiry) {
    const fs::path dir = home.data_dir() / "plugin";
    fs::create_directories(dir);
    const fs::path runs = dir / "runs";
    const fs::path plugin = dir / "credential";
    // The script adds a line to the runs file at each start, which is how the runs are counted. It
    // exits with 3 unless the exec info says it is not interactive, and then prints a credential
    // built from TOKEN and EXPIRES. The temporary stream closes with the statement; Linux refuses
    // to execute a file still open for writing.
    std::ofstream(plugin)
        << "#!/bin/sh\n"
           "echo run >> "
        << runs.string()
        << "\n"
           "case \"$KUBERNETES_EXEC_INFO\" in *'\"interactive\":false'*) ;; *) exit 3;; esac\n"
           "printf '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
           "\"status\":{\"token\":\"%s\",\"expirationTimestamp\":\"%s\"}}' \"$TOKEN\" \"$EXPIRES\"\n";
    // A file made by ofstream has no execute permission, so it is given here.
    fs::permissions(plugin, fs::perms::owner_all);
    // The expiry is quoted so that YAML keeps it as a string and does not read it as a timestamp.
    auto exec_user = [&](const std::string& expires, const std::string& command) {
        return "    exec:\n      apiVersion: client.authentication.k8s.io/v1\n      command: " + command +
               "\n      interactiveMode: Never\n      env:\n      - {name: TOKEN, value: good}\n"
               "      - {name: EXPIRES, value: \"" +
               expires + "\"}\n";
    };
    const std::string key = open(api().kubeconfig(with(
        [&](KubeconfigOptions& o) { o.extra_user = exec_user("2000-01-01T00:00:00Z", plugin.string()); })));
    // Expired at once: each request runs the plugin again.
    ok("k8s_namespaces", R"({"key":")" + key + R"("})");
    ok("k8s_namespaces", R"({"key":")" + key + R"("})");
    std::ifstream in(runs);
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    // One run for the open and one for each of the two listings.
    EXPECT_EQ(count, 3);

    // Removing the file sets the count back to zero; the script's append creates it again.
    fs::remove(runs);
    const std::string lasting = open(api().kubeconfig(with(
        [&](KubeconfigOptions& o) { o.extra_user = exec_user("2999-01-01T00:00:00Z", plugin.string()); })));
    ok("k8s_namespaces", R"({"key":")" + lasting + R"("})");
    std::ifstream again(runs);
    count = 0;
    for (std::string line; std::getline(again, line);) ++count;
    // The open ran the plugin once, and the listing used the token it had kept, since that one
    // expires in 2999.
    EXPECT_EQ(count, 1);

    const std::string missing = save(api().kubeconfig(
        with([&](KubeconfigOptions& o) { o.extra_user = exec_user("", (dir / "absent").string()); })));
    EXPECT_TRUE(
        rejected("k8s_open", open_args(missing)).starts_with("the exec plugin " + (dir / "absent").string()));
    // Written out by hand because exec_user fixes the mode to Never. The plugin itself exists and
    // is executable, so the refusal comes from the mode.
    const std::string always = save(api().kubeconfig(with([&](KubeconfigOptions& o) {
        o.extra_user = "    exec:\n      command: " + plugin.string() +
                       "\n      apiVersion: client.authentication.k8s.io/v1\n"
                       "      interactiveMode: Always\n";
    })));
    EXPECT_TRUE(rejected("k8s_open", open_args(always)).find("needs a terminal") != std::string::npos);
}

TEST_F(OpenClusters, ReadOnlyOpensAndBrowsesAndClosingAndTheSwitchForgetIt) {
    const std::string id = save(good_kubeconfig(), "fake", "");
    // With an id the save edits the existing record, and a null yaml keeps its kubeconfig, as the
    // open that follows shows.
    ok("k8s_cluster_save",
       R"({"id":")" + id +
           R"(","name":"ro","yaml":null,"context":"fake",)"
           R"("route":{"kind":"direct"},"environment":"production","readOnly":true,"namespace":"shop"})");
    const json::value opened = ok("k8s_open", open_args(id));
    EXPECT_EQ(opened.at("readOnly"), true);
    EXPECT_EQ(opened.at("namespace"), "shop");
    const std::string key_args = R"({"key":")" + id + R"("})";
    EXPECT_TRUE(ok("k8s_namespaces", key_args).is_array());
    EXPECT_TRUE(ok("k8s_close", key_args).is_null());
    // Closing a second time is answered like the first, so a page may close without knowing
    // whether the cluster is still open.
    EXPECT_TRUE(ok("k8s_close", key_args).is_null());
    EXPECT_EQ(rejected("k8s_pods", key_args), "Not connected to that cluster; open it again.");

    // Opened again so that the switch has a live client to drop.
    ok("k8s_open", open_args(id));
    switch_kubernetes(false);
    EXPECT_EQ(rejected("k8s_open", open_args(id)), kSwitchOff);
    EXPECT_EQ(rejected("k8s_pods", key_args), kSwitchOff);
    // Closing still works with the switch off, and even for a key that was never opened.
    EXPECT_TRUE(ok("k8s_close", R"({"key":"anything"})").is_null());
    switch_kubernetes(true);
    // Switching back on does not bring the client back, which shows that it was dropped and not
    // merely hidden while the switch was off.
    EXPECT_EQ(rejected("k8s_pods", key_args), "Not connected to that cluster; open it again.");

    // Saving drops the open client too.
    ok("k8s_open", open_args(id));
    // The yaml member is absent here instead of null. The settings alone change, and that is
    // enough to make the open client go.
    ok("k8s_cluster_save", R"({"id":")" + id +
                               R"(","name":"ro","context":"fake",)"
                               R"("route":{"kind":"direct"},"environment":"none","readOnly":false})");
    EXPECT_EQ(rejected("k8s_pods", key_args), "Not connected to that cluster; open it again.");
}

}  // namespace
}  // namespace quorv::k8s_test
