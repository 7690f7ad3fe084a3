/*
 * Runs a private Kerberos KDC as a child process. start() writes two configuration files into a
 * temporary folder, creates the principal database there, launches the daemon and waits for its
 * port. The Kerberos tools are run with env(), which points them at those two files and so at this
 * realm. Principals are added afterwards through kadmin.local, which works on the database files
 * directly, and kinit() needs a keytab whose principal already exists.
 */
#include "peers/kdc.hpp"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quorv::testpeers {

std::string kdc_skip_reason() {
    // The first missing program ends the search, so the reason names just one even when several
    // are absent.
    for (const char* program :
         {"/usr/sbin/krb5kdc", "/usr/sbin/kdb5_util", "/usr/sbin/kadmin.local", "/usr/bin/kinit"})
        if (!std::filesystem::exists(program))
            return std::string("the Kerberos peer tests need ") + program +
                   " (krb5-kdc, krb5-admin-server, krb5-user)";
    return {};
}

std::unique_ptr<Kdc> Kdc::start(std::size_t max_datagram_reply) {
    std::unique_ptr<Kdc> kdc(new Kdc());
    kdc->dir_ = std::make_unique<TempDir>("quorv-kdc");
    ::chmod(kdc->dir().c_str(), 0755);
    // The port is chosen before anything is written because both configuration files contain it.
    kdc->port_ = free_port();
    const std::string port = std::to_string(kdc->port_);
    const std::string d = kdc->dir().string();
    // No DNS anywhere: names are taken as written, and the realm is this one for every host.
    std::ofstream(kdc->krb5_conf()) << "[libdefaults]\n"
                                    << " default_realm = " << kRealm << "\n"
                                    << " dns_lookup_kdc = false\n dns_lookup_realm = false\n"
                                    << " dns_canonicalize_hostname = false\n rdns = false\n"
                                    << " udp_preference_limit = 1\n forwardable = true\n"
                                    << "[realms]\n " << kRealm << " = {\n  kdc = 127.0.0.1:" << port
                                    << "\n }\n";
    // With 0 the setting is left out altogether; with 1400 the line " kdc_max_dgram_reply_size =
    // 1400" lands in [kdcdefaults].
    const std::string datagram_limit =
        max_datagram_reply == 0 ? ""
                                : " kdc_max_dgram_reply_size = " + std::to_string(max_datagram_reply) + "\n";
    std::ofstream(kdc->kdc_conf()) << "[kdcdefaults]\n"
                                   << " kdc_listen = 127.0.0.1:" << port << "\n"
                                   << " kdc_tcp_listen = 127.0.0.1:" << port << "\n"
                                   << datagram_limit << "[realms]\n " << kRealm << " = {\n"
                                   << "  database_name = " << d << "/principal\n"
                                   << "  key_stash_file = " << d << "/stash\n"
                                   << "  acl_file = " << d << "/kadm5.acl\n"
                                   << "  kdc_listen = 127.0.0.1:" << port << "\n"
                                   << "  kdc_tcp_listen = 127.0.0.1:" << port << "\n }\n"
                                   << "[logging]\n kdc = FILE:" << d << "/kdc.log\n";
    // -s stores the master key in the stash file named in kdc.conf, so the daemon can open the
    // database without asking for a password.
    auto created = run({"kdb5_util", "create", "-s", "-r", kRealm, "-P", "quorv-master-key"}, kdc->env());
    if (created.status != 0) throw std::runtime_error("kdb5_util create failed: " + created.output);
    // -n keeps the daemon in the foreground. Without it the KDC would fork away and child_ would
    // hold the pid of a process that has already ended.
    kdc->child_ = Child::start({"/usr/sbin/krb5kdc", "-n", "-r", kRealm}, kdc->env(), kdc->dir() / "kdc.out");
    if (!wait_listening(kdc->port_)) {
        kdc->child_.stop();
        // The log is read while the object still exists; unwinding then destroys it together with
        // its folder.
        throw std::runtime_error("krb5kdc did not start: " + kdc->log());
    }
    return kdc;
}

std::map<std::string, std::string> Kdc::env() const {
    return {{"KRB5_CONFIG", krb5_conf().string()}, {"KRB5_KDC_PROFILE", kdc_conf().string()}};
}

void Kdc::admin(const std::string& query) {
    auto r = run({"kadmin.local", "-r", kRealm, "-q", query}, env());
    // kadmin.local can exit with 0 although the query failed, so its output is searched too.
    // "rror" matches both "Error" and "error".
    if (r.status != 0 || r.output.find("rror") != std::string::npos)
        throw std::runtime_error("kadmin.local " + query + " failed: " + r.output);
}

void Kdc::add_host(const std::string& name) {
    admin("addprinc -randkey host/" + name);
    // ktadd appends to an existing keytab, so the keys of several hosts collect in this one file.
    admin("ktadd -k " + host_keytab().string() + " host/" + name);
    ::chmod(host_keytab().c_str(), 0644);
}

std::filesystem::path Kdc::add_user(const std::string& name) {
    // With a random key there is no password to log in with; the keytab exported below is what
    // kinit uses.
    admin("addprinc -randkey " + name);
    auto keytab = dir() / (name + ".keytab");
    admin("ktadd -k " + keytab.string() + " " + name);
    return keytab;
}

void Kdc::kinit(const std::string& name, const std::filesystem::path& keytab,
                const std::filesystem::path& cache) {
    // env() returns a fresh map, so the cache name added here applies to this run alone.
    auto e = env();
    e["KRB5CCNAME"] = "FILE:" + cache.string();
    auto r = run({"kinit", "-k", "-t", keytab.string(), name}, e);
    if (r.status != 0) throw std::runtime_error("kinit failed: " + r.output);
}

std::string Kdc::log() const {
    std::ifstream in(dir() / "kdc.log");
    std::stringstream s;
    s << in.rdbuf() << std::ifstream(dir() / "kdc.out").rdbuf();
    return s.str();
}

Kdc::~Kdc() {
    // The daemon is stopped here, before the members are destroyed, so its folder is still present
    // while it shuts down.
    child_.stop();
}

}  // namespace quorv::testpeers
