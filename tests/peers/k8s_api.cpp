#include "peers/k8s_api.hpp"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace quorv::testpeers {

namespace fs = std::filesystem;

namespace {

fs::path server_script() {
    return fs::path(QUORV_SOURCE_DIR) / "tests" / "peers" / "k8s_api.py";
}

void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunResult run_result = run(argv);
    if (run_result.status != 0) throw std::runtime_error("openssl failed: " + run_result.output);
}

// A key and a certificate signed by the CA in `dir` (`ca`.pem, `ca`.key).
void signed_pair(const fs::path& dir, const std::string& name, const std::string& subject,
                 const std::string& ext) {
    const std::string d = dir.string() + "/";
    openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             d + name + ".key", "-out", d + name + ".csr", "-subj", subject});
    write_text(dir / (name + ".ext"), ext);
    openssl({"x509", "-req", "-in", d + name + ".csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
             "-CAcreateserial", "-out", d + name + ".pem", "-days", "2", "-extfile", d + name + ".ext"});
}

void make_ca(const fs::path& dir, const std::string& name) {
    const std::string d = dir.string() + "/";
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
             d + name + ".key", "-out", d + name + ".pem", "-days", "2", "-subj", "/CN=" + name});
}

}  // namespace

std::string kube_api_skip_reason() {
    if (!fs::exists("/usr/bin/python3")) return "/usr/bin/python3 is missing";
    if (run({"/usr/bin/python3", "-c", "import aiohttp"}).status != 0) return "python3-aiohttp is missing";
    if (run({"openssl", "version"}).status != 0) return "the openssl command is missing";
    return "";
}

std::string KubeApi::base64_file(const fs::path& file) {
    RunResult encoded = run({"openssl", "base64", "-A", "-in", file.string()});
    if (encoded.status != 0) throw std::runtime_error("openssl base64 failed");
    std::string text = encoded.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::unique_ptr<KubeApi> KubeApi::start() {
    std::unique_ptr<KubeApi> api(new KubeApi());
    api->dir_ = std::make_unique<TempDir>("quorv-k8s-api");
    const fs::path& dir = api->dir();
    make_ca(dir, "ca");
    make_ca(dir, "foreign-ca");
    signed_pair(
        dir, "server", "/CN=kube-apiserver",
        "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost,DNS:kube.test\nextendedKeyUsage=serverAuth\n");
    signed_pair(dir, "client", "/CN=alice", "extendedKeyUsage=clientAuth\n");
    api->set_world(R"({"tokens":["good"]})");
    api->port_ = free_port();
    api->child_ =
        Child::start({"/usr/bin/python3", server_script().string(), dir.string(), std::to_string(api->port_)},
                     {}, dir / "server.log");
    if (!wait_listening(api->port_))
        throw std::runtime_error("the API server did not start; see " + (dir / "server.log").string());
    return api;
}

KubeApi::~KubeApi() = default;

void KubeApi::set_world(const std::string& json) {
    const fs::path temp = dir() / "world.json.new";
    write_text(temp, json);
    fs::rename(temp, dir() / "world.json");
}

std::string KubeApi::world() const {
    std::ifstream in(dir() / "world.json", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string KubeApi::kubeconfig(const KubeconfigOptions& o) const {
    std::ostringstream out;
    const std::string server = o.server.empty() ? "https://127.0.0.1:" + std::to_string(port_) : o.server;
    out << "apiVersion: v1\nkind: Config\nclusters:\n- name: fake-cluster\n  cluster:\n    server: " << server
        << "\n";
    if (o.ca_as_file)
        out << "    certificate-authority: " << ca_file().string() << "\n";
    else
        out << "    certificate-authority-data: " << base64_file(ca_file()) << "\n";
    out << o.extra_cluster;
    out << "users:\n- name: fake-user\n  user:\n";
    if (o.token) out << "    token: " << *o.token << "\n";
    if (o.client_certificate) {
        out << "    client-certificate-data: " << base64_file(client_cert_file()) << "\n";
        out << "    client-key-data: " << base64_file(client_key_file()) << "\n";
    }
    if (!o.token && !o.client_certificate && o.extra_user.empty()) out << "    {}\n";
    out << o.extra_user;
    out << "contexts:\n- name: " << o.context
        << "\n  context:\n    cluster: fake-cluster\n    user: fake-user\n";
    if (o.namespace_) out << "    namespace: " << *o.namespace_ << "\n";
    out << "current-context: " << o.context << "\n";
    return out.str();
}

std::vector<std::string> KubeApi::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_text(dir() / "requests.jsonl"));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

void KubeApi::clear_requests() const {
    fs::remove(dir() / "requests.jsonl");
}

}  // namespace quorv::testpeers
