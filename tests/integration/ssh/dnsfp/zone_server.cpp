/*
 * Builds a throwaway DNS server and turns ssh-keygen output into the values the tests compare.
 * ZoneServer::start writes two zones into a temporary directory, signs one, reads the DS anchors,
 * writes nsd.conf, launches nsd and returns once both zones answer. The order matters: the signer
 * needs the zone file and keys, and nsd needs the signed file and the port. The resolver_config
 * methods then pass that port and an anchor to the resolver. Failures along the way throw
 * std::runtime_error, so dns_peer_skip_reason is worth asking first.
 */
#include "zone_server.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

#include "crypto/encoding.hpp"
#include "peers/process.hpp"

namespace quorv::ssh::dnsfp::test {

namespace {

using testpeers::read_file;

void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs argv and returns its output, throwing on a non-zero status. With a cwd, a small shell
// script changes directory first: the directory travels as $0 and the command as "$@", so neither
// needs quoting. A failed cd also ends in the exception.
std::string run_checked(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {}) {
    std::vector<std::string> command = argv;
    // This replaces the whole command, which is why argv is appended again right after.
    if (!cwd.empty()) command = {"sh", "-c", "cd \"$0\" && exec \"$@\"", cwd.string()};
    if (!cwd.empty()) command.insert(command.end(), argv.begin(), argv.end());
    auto r = testpeers::run(command);
    if (r.status != 0) throw std::runtime_error(argv.front() + " failed: " + r.output);
    return r.output;
}

// The zone must end in a dot, as in "plain.quorv.example.". Without it, names such as "ns." + zone
// would be relative and get the origin appended a second time.
std::string zone_head(const std::string& zone) {
    return "$ORIGIN " + zone + "\n$TTL 300\n@ IN SOA ns." + zone + " admin." + zone +
           " 1 3600 900 604800 300\n@ IN NS ns." + zone + "\nns IN A 127.0.0.1\n";
}

std::string first_word(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    return word;
}

// Waits until nsd answers on UDP: a query for the zone's SOA with drill.
bool wait_answering(std::uint16_t port, const std::string& zone) {
    // The pauses alone add up to 60 seconds (600 times 100 ms) before it gives up. The exit status
    // is not enough: the reply must also show NOERROR, which SERVFAIL or REFUSED would not.
    for (int i = 0; i < 600; ++i) {
        auto r = testpeers::run({"drill", "-p", std::to_string(port), "@127.0.0.1", zone, "SOA"});
        if (r.status == 0 && r.output.find("rcode: NOERROR") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> key_blob(const testpeers::KeyPair& key) {
    std::istringstream in(key.public_line);
    std::string type, base64;
    in >> type >> base64;
    // Only the second word of the line is decoded; in "ssh-ed25519 AAAA... comment" the type and
    // the comment play no part.
    auto blob = crypto::base64_decode(base64);
    if (!blob) throw std::runtime_error("bad public key line");
    return *blob;
}

std::string sshfp_lines(const std::string& name, const testpeers::KeyPair& key) {
    return run_checked({"ssh-keygen", "-r", name, "-f", key.public_key.string()});
}

std::vector<SshfpRecord> parse_sshfp_lines(const std::string& lines) {
    std::vector<SshfpRecord> records;
    std::istringstream in(lines);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, cls, type, hex;
        // Read as unsigned because extracting into a std::uint8_t would take one character: "4"
        // would become 52, its character code.
        unsigned algorithm = 0, fingerprint_type = 0;
        // Lines with too few fields or another record type are skipped, while an SSHFP line with
        // bad hex throws.
        if (!(fields >> name >> cls >> type >> algorithm >> fingerprint_type >> hex) || type != "SSHFP")
            continue;
        auto digest = crypto::hex_decode(hex);
        if (!digest) throw std::runtime_error("bad SSHFP line: " + line);
        records.push_back(SshfpRecord{.algorithm = static_cast<std::uint8_t>(algorithm),
                                      .fingerprint_type = static_cast<std::uint8_t>(fingerprint_type),
                                      .fingerprint = *digest});
    }
    return records;
}

std::string dns_peer_skip_reason() {
    // Tools are checked in this order, and the first that cannot be executed is the one reported.
    for (const char* tool : {"/usr/sbin/nsd", "/usr/bin/ldns-keygen", "/usr/bin/ldns-signzone",
                             "/usr/bin/drill", "/usr/bin/ssh-keygen"}) {
        if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed";
    }
    return {};
}

std::unique_ptr<ZoneServer> ZoneServer::start(const std::string& signed_records,
                                              const std::string& unsigned_records) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<ZoneServer> server(new ZoneServer());
    server->dir_ = std::make_unique<testpeers::TempDir>("quorv-dnsfp");
    const auto& dir = server->dir_->path();
    const std::string signed_zone = kSignedZone;
    const std::string unsigned_zone = kUnsignedZone;

    write_file(dir / "signed.zone", zone_head(signed_zone) + signed_records);
    write_file(dir / "plain.zone", zone_head(unsigned_zone) + unsigned_records);
    // ldns-keygen prints the base name of the key files it writes into the working directory. The
    // signer takes that name, and adding ".ds" gives the DS file.
    const std::string zsk =
        first_word(run_checked({"ldns-keygen", "-a", "ECDSAP256SHA256", signed_zone}, dir));
    const std::string ksk =
        first_word(run_checked({"ldns-keygen", "-k", "-a", "ECDSAP256SHA256", signed_zone}, dir));
    // Writes signed.zone.signed, the name nsd.conf refers to below. The -n option selects NSEC3
    // for denial of existence.
    run_checked({"ldns-signzone", "-n", "-o", signed_zone, "signed.zone", zsk, ksk}, dir);
    // The DS text must start with the zone's own name; the whole text, not just that word, becomes
    // the anchor.
    server->trust_anchor_ = first_word(read_file(dir / (ksk + ".ds"))) == signed_zone
                                ? read_file(dir / (ksk + ".ds"))
                                : throw std::runtime_error("unexpected DS file");

    // The DS of a key the zone was not signed with: an anchor under which every answer is bogus.
    const std::string stranger =
        first_word(run_checked({"ldns-keygen", "-k", "-a", "ECDSAP256SHA256", signed_zone}, dir));
    // It names the same zone as the right anchor, so it applies to the same answers but fits none
    // of the zone's keys.
    server->wrong_trust_anchor_ = read_file(dir / (stranger + ".ds"));

    server->port_ = testpeers::free_port();
    const std::string port = std::to_string(server->port_);
    // The pid, state and zone list files all go into the temporary directory, and the zone files
    // are named relative to zonesdir.
    write_file(dir / "nsd.conf",
               "server:\n"
               "  ip-address: 127.0.0.1\n"
               "  port: " +
                   port +
                   "\n"
                   "  username: \"\"\n"
                   "  chroot: \"\"\n"
                   "  zonesdir: \"" +
                   dir.string() +
                   "\"\n"
                   "  pidfile: \"" +
                   (dir / "nsd.pid").string() +
                   "\"\n"
                   "  xfrdfile: \"" +
                   (dir / "xfrd.state").string() +
                   "\"\n"
                   "  zonelistfile: \"" +
                   (dir / "zone.list").string() +
                   "\"\n"
                   "  xfrdir: \"" +
                   dir.string() +
                   "\"\n"
                   "  database: \"\"\n"
                   "  server-count: 1\n"
                   "  verbosity: 1\n"
                   "remote-control:\n"
                   "  control-enable: no\n"
                   "zone:\n"
                   "  name: " +
                   signed_zone +
                   "\n"
                   "  zonefile: signed.zone.signed\n"
                   "zone:\n"
                   "  name: " +
                   unsigned_zone +
                   "\n"
                   "  zonefile: plain.zone\n");
    // With -d nsd stays in the foreground, so the Child holds the server process itself and can
    // stop it.
    server->nsd_ = testpeers::Child::start({"/usr/sbin/nsd", "-d", "-c", (dir / "nsd.conf").string()}, {},
                                           dir / "nsd.log");
    // If this throws, the unwinding destroys server, which stops nsd.
    if (!wait_answering(server->port_, signed_zone) || !wait_answering(server->port_, unsigned_zone))
        throw std::runtime_error("nsd does not answer: " + read_file(dir / "nsd.log"));
    return server;
}

// nsd is stopped before dir_ is destroyed. This also runs when start throws early, so stop can be
// called on a child that was not started.
ZoneServer::~ZoneServer() {
    nsd_.stop();
}

ResolverConfig ZoneServer::resolver_config() const {
    ResolverConfig config;
    const std::string address = "127.0.0.1@" + std::to_string(port_);
    config.stub_zones = {StubZone{kSignedZone, {address}}, StubZone{kUnsignedZone, {address}}};
    config.trust_anchors = {trust_anchor_};
    return config;
}

ResolverConfig ZoneServer::resolver_config_with_wrong_anchor() const {
    ResolverConfig config = resolver_config();
    // The list is replaced, not extended: with the right anchor still in it, the signed zone would
    // validate.
    config.trust_anchors = {wrong_trust_anchor_};
    return config;
}

}  // namespace quorv::ssh::dnsfp::test
