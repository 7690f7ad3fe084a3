/*
 * Reads kubeconfig YAML, which may hold several documents, into one Kubeconfig and lists its
 * contexts. read_kubeconfig first counts the documents, then loads them and merges each through
 * read_document, whose helpers throw Fault on a wrong shape. It turns Fault and yaml-cpp's
 * exceptions into an error, so neither reaches the caller. The lookups on Kubeconfig settle
 * duplicate names, and read_kube_contexts joins each context with its cluster's server.
 */
#include "k8s/kubeconfig.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <sstream>

namespace quorv::k8s {

namespace {

// A fault in the text, carried out of the walk below as one sentence.
struct Fault {
    std::string text;
};

std::string where(const YAML::Node& node) {
    const YAML::Mark mark = node.Mark();
    if (mark.is_null()) return {};
    return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
}

// Throwing lets the readers below return plain values; it must be called under the try block in
// read_kubeconfig.
[[noreturn]] void fail(const YAML::Node& node, const std::string& what) {
    throw Fault{what + where(node)};
}

// Covers a missing key, a key with nothing after it and an explicit null. IsDefined comes first
// because yaml-cpp throws when asked for the type of a node that a failed lookup gave.
bool absent(const YAML::Node& node) {
    return !node.IsDefined() || node.IsNull();
}

// Scalars are taken as written, so an unquoted 123 gives "123". A quoted empty string is present
// and empty, not absent.
std::optional<std::string> text_of(const YAML::Node& map, const char* key) {
    const YAML::Node node = map[key];
    if (absent(node)) return std::nullopt;
    if (!node.IsScalar()) fail(node, std::string("`") + key + "` is not a text");
    return node.Scalar();
}

std::string required_text(const YAML::Node& map, const char* key) {
    std::optional<std::string> text = text_of(map, key);
    // The error points at the enclosing mapping, as a missing field has no position of its own.
    if (!text) fail(map, std::string("missing field `") + key + "`");
    return std::move(*text);
}

// Absent means false, so certificate checks are skipped only when the file says so. yaml-cpp also
// decodes words such as yes, no, on and off.
bool flag_of(const YAML::Node& map, const char* key) {
    const YAML::Node node = map[key];
    if (absent(node)) return false;
    bool value = false;
    if (!node.IsScalar() || !YAML::convert<bool>::decode(node, value))
        fail(node, std::string("`") + key + "` is not true or false");
    return value;
}

void need_map(const YAML::Node& node, const char* what) {
    if (!node.IsMap()) fail(node, std::string("`") + what + "` is not a mapping");
}

// No field is required here: a cluster without a server is read and keeps the member empty.
KubeClusterBody cluster_body(const YAML::Node& node) {
    need_map(node, "cluster");
    KubeClusterBody body;
    body.server = text_of(node, "server");
    body.certificate_authority = text_of(node, "certificate-authority");
    body.certificate_authority_data = text_of(node, "certificate-authority-data");
    body.insecure_skip_tls_verify = flag_of(node, "insecure-skip-tls-verify");
    body.tls_server_name = text_of(node, "tls-server-name");
    body.proxy_url = text_of(node, "proxy-url");
    return body;
}

ExecConfig exec_config(const YAML::Node& node) {
    need_map(node, "exec");
    ExecConfig exec;
    exec.command = required_text(node, "command");
    exec.api_version = text_of(node, "apiVersion").value_or("");
    exec.interactive_mode = text_of(node, "interactiveMode").value_or("");
    exec.provide_cluster_info = flag_of(node, "provideClusterInfo");
    const YAML::Node args = node["args"];
    if (!absent(args)) {
        if (!args.IsSequence()) fail(args, "`args` is not a list");
        for (const YAML::Node& arg : args) {
            // An empty list entry is null, not a scalar, and fails here instead of becoming an
            // empty argument.
            if (!arg.IsScalar()) fail(arg, "an entry of `args` is not a text");
            exec.args.push_back(arg.Scalar());
        }
    }
    const YAML::Node env = node["env"];
    if (!absent(env)) {
        if (!env.IsSequence()) fail(env, "`env` is not a list");
        for (const YAML::Node& pair : env) {
            need_map(pair, "env");
            // Both parts are required, so an empty variable has to be written as value: "".
            exec.env.emplace_back(required_text(pair, "name"), required_text(pair, "value"));
        }
    }
    return exec;
}

// Every credential found is kept side by side; no order of preference between token, certificate
// and exec is applied here.
KubeUserBody user_body(const YAML::Node& node) {
    need_map(node, "user");
    KubeUserBody body;
    body.client_certificate = text_of(node, "client-certificate");
    body.client_certificate_data = text_of(node, "client-certificate-data");
    body.client_key = text_of(node, "client-key");
    body.client_key_data = text_of(node, "client-key-data");
    body.token = text_of(node, "token");
    body.token_file = text_of(node, "tokenFile");
    const YAML::Node exec = node["exec"];
    if (!absent(exec)) body.exec = exec_config(exec);
    // username/password and auth-provider give no credentials: they are read past.
    return body;
}

// Only the cluster is required. A missing user or namespace stays absent, so a caller can tell it
// from an empty one.
KubeContextBody context_body(const YAML::Node& node) {
    need_map(node, "context");
    KubeContextBody body;
    body.cluster = required_text(node, "cluster");
    body.user = text_of(node, "user");
    body.ns = text_of(node, "namespace");
    return body;
}

// Reads one of the three named lists. Body is given by the caller because it appears only in the
// result, and `read` turns the inner mapping into it.
template <class Body, class Read>
void read_list(const YAML::Node& doc, const char* key, const char* body_key, Read read,
               std::vector<Named<Body>>& into) {
    const YAML::Node list = doc[key];
    if (absent(list)) return;
    if (!list.IsSequence()) fail(list, std::string("`") + key + "` is not a list");
    for (const YAML::Node& entry : list) {
        need_map(entry, key);
        Named<Body> named;
        named.name = required_text(entry, "name");
        const YAML::Node body = entry[body_key];
        // An entry with a name but no body is still stored, with `body` empty, so code using the
        // list must test it.
        if (!absent(body)) named.body = read(body);
        into.push_back(std::move(named));
    }
}

// Called once per document with the same `into`: lists are appended in file order, which the
// lookups by name rely on. An empty document adds nothing.
void read_document(const YAML::Node& doc, Kubeconfig& into) {
    if (absent(doc)) return;
    need_map(doc, "kubeconfig");
    read_list<KubeClusterBody>(doc, "clusters", "cluster", cluster_body, into.clusters);
    read_list<KubeUserBody>(doc, "users", "user", user_body, into.users);
    read_list<KubeContextBody>(doc, "contexts", "context", context_body, into.contexts);
    // Read even when an earlier document has decided, so a current-context of the wrong type still
    // fails.
    std::optional<std::string> current = text_of(doc, "current-context");
    // The first document that names a current context decides; an empty name names none.
    if (!into.current_context && current && !current->empty()) into.current_context = std::move(current);
}

// Searches from the end, so the last of several entries with one name wins. The pointer leads into
// the list and holds only while the list is unchanged.
template <class Body>
const Named<Body>* last_named(const std::vector<Named<Body>>& list, std::string_view name) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->name == name) return &*it;
    return nullptr;
}

// Events are only counted: the first pass below only looks at how many documents come.
struct DocumentCounter final : YAML::EventHandler {
    // The handlers are empty because the interface demands them; the counting is done by the loop
    // in check_document_count.
    void OnDocumentStart(const YAML::Mark&) override {}
    void OnDocumentEnd() override {}
    void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
    void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
    void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
    void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                         YAML::EmitterStyle::value) override {}
    void OnSequenceEnd() override {}
    void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                    YAML::EmitterStyle::value) override {}
    void OnMapEnd() override {}
};

// yaml-cpp 0.7 reads a stray "," outside any flow collection as an endless run of empty
// documents. Every document after the first needs a marker of three bytes, so a text gives at
// most size / 3 + 1 of them: the parser is stopped there, before the documents are built.
void check_document_count(std::string_view text) {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    DocumentCounter counter;
    // A text of 10 bytes allows 10 / 3 + 1 = 4 documents, and a fifth throws. A lone "," allows
    // one, so the run ends at the second.
    const std::size_t most = text.size() / 3 + 1;
    for (std::size_t documents = 0; parser.HandleNextDocument(counter);)
        if (++documents > most) throw Fault{"a \",\" stands outside any list or mapping"};
}

}  // namespace

// The entry found may have no body, and an earlier one of the same name that has a body is not
// tried.
const Named<KubeClusterBody>* Kubeconfig::cluster(std::string_view name) const {
    return last_named(clusters, name);
}

const Named<KubeUserBody>* Kubeconfig::user(std::string_view name) const {
    return last_named(users, name);
}

// Unlike the two lookups above, this takes the first match and passes over entries without a body.
// Two complete "dev" contexts give the first; a bare "dev" before a complete one gives the second.
const KubeContextBody* Kubeconfig::context(std::string_view name) const {
    for (const auto& entry : contexts)
        if (entry.name == name && entry.body) return &*entry.body;
    return nullptr;
}

// One fault in any document fails the whole text, and nothing read so far is returned. An empty
// text succeeds with empty lists.
Result<Kubeconfig> read_kubeconfig(std::string_view text) {
    Kubeconfig config;
    try {
        // Must come before LoadAll, which would otherwise build documents without end for such a
        // text.
        check_document_count(text);
        const std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
        for (const YAML::Node& doc : documents) read_document(doc, config);
    } catch (const Fault& fault) {
        return make_error(Errc::invalid_argument, fault.text);
    } catch (const YAML::Exception& e) {
        return make_error(Errc::invalid_argument, e.what());
    }
    return config;
}

Result<KubeContexts> read_kube_contexts(std::string_view text) {
    Result<Kubeconfig> config = read_kubeconfig(text);
    if (!config)
        return make_error(Errc::invalid_argument, std::string(kNotKubeconfig) + config.error().message);
    std::map<std::string, std::string, std::less<>> servers;
    for (const auto& cluster : config->clusters) {
        std::string server = cluster.body ? cluster.body->server.value_or("") : std::string();
        // Overwriting makes the last cluster of a name win, in step with Kubeconfig::cluster. One
        // without a body or server is stored as an empty string.
        servers.insert_or_assign(cluster.name, std::move(server));
    }
    KubeContexts out;
    for (const auto& entry : config->contexts) {
        // Contexts sharing a name each get a row, although Kubeconfig::context would find only the
        // first of them.
        if (!entry.body) continue;
        ContextRow row;
        row.name = entry.name;
        row.cluster = entry.body->cluster;
        auto found = servers.find(row.cluster);
        // A context naming an unknown cluster still gets its row, with the server left at its
        // default.
        if (found != servers.end()) row.server = found->second;
        row.ns = entry.body->ns;
        row.user = entry.body->user.value_or("");
        out.contexts.push_back(std::move(row));
    }
    // Copied as read, with no check that a row of that name exists.
    out.current = config->current_context;
    return out;
}

}  // namespace quorv::k8s
