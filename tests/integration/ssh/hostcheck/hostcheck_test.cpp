// Connections whose options carry an OpenSSH host-key policy, against a real sshd that has RSA
// (2048 bits), ECDSA and Ed25519 host keys: the decision per StrictHostKeyChecking mode, hashed
// files, CheckHostIP, RevokedHostKeys, a KnownHostsCommand script, RequiredRSASize, a host known
// only by its RSA key, and concurrent recording.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../connect/fixture.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/base/error.hpp"
#include "ssh/sshconf/session_options.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::connect::test {
namespace {

namespace fs = std::filesystem;
using sshconf::StrictHostKeyChecking;

// Counts newlines, so a last line without one is not counted: "a\nb" gives 1.
std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// One sshd for the whole suite, with three host keys, and ssh-keyscan's line per key type.
struct Server {
    // Declared before sshd and therefore destroyed after it: the directory outlives the server
    // whose configuration names key files in it.
    testpeers::TempDir keys_dir{"quorv-hostcheck-hostkeys"};
    std::unique_ptr<testpeers::Sshd> sshd;
    std::map<std::string, std::string> scanned;  // "ssh-ed25519" -> "[127.0.0.1]:port ssh-ed25519 AAAA..."
    testpeers::KeyPair ecdsa, rsa;

    // Adds just the ECDSA and RSA keys; the Ed25519 key is the one the sshd peer brings itself.
    // The scan has to come after the start, because it needs the port and a listening server.
    Server() {
        ecdsa = testpeers::make_key(keys_dir.path(), "ecdsa_host", "ecdsa");
        rsa = testpeers::make_key(keys_dir.path(), "rsa_host", "rsa");  // 2048 bits
        auto options = testpeers::SshdOptions::root_with_passwords();
        options.extra_lines = {"HostKey " + ecdsa.private_key.string(),
                               "HostKey " + rsa.private_key.string()};
        sshd = testpeers::Sshd::start(options);
        auto r = testpeers::run(
            {"ssh-keyscan", "-p", std::to_string(sshd->port()), "-t", "rsa,ecdsa,ed25519", "127.0.0.1"});
        std::istringstream in(r.output);
        std::string line;
        while (std::getline(in, line)) {
            // ssh-keyscan mixes banner lines starting with '#' into its result; these are no keys.
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            std::string name, type;
            words >> name >> type;
            // The second word is the key type, and the whole line is kept under it, so tests can
            // write it to a known_hosts file unchanged.
            scanned[type] = line;
        }
        // A missing type would make later tests fail in confusing ways, so it stops here. The
        // exception leaves the static in server() uninitialised, and the next call tries again.
        if (scanned.size() != 3) throw std::runtime_error("ssh-keyscan gave: " + r.output);
    }
    // The bracketed form is how OpenSSH names a host on a port other than 22.
    std::string name() const { return "[127.0.0.1]:" + std::to_string(sshd->port()); }
    // The scanned line under another name.
    std::string line_for(const std::string& type, const std::string& host_name) const {
        const std::string& line = scanned.at(type);
        return host_name + line.substr(line.find(' ')) + "\n";
    }
};

// Tests change policy, dns and the front end's answers, then call connect(), which takes the
// settings as they are at that moment. The sshd is shared by the suite, while the directory, the
// policy and the recorded names belong to one test.
class HostCheckLiveTest : public ConnectTest {
  protected:
    // Built on the first call and kept until the process ends, so what a test does to the server,
    // such as authorizing a key, stays in force for the tests after it.
    static Server& server() {
        static Server s;
        return s;
    }
    void SetUp() override {
        ConnectTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone; without
        // this check the sshd would be started all the same.
        if (IsSkipped() || HasFatalFailure()) return;
        server();
        // The file is named but not created: a test that writes nothing starts with an unknown
        // host.
        policy.user_known_hosts_files = {(dir.path() / "known_hosts").string()};
        policy.known_hosts_check = true;
        policy.ca_signature_algorithms = {"ssh-ed25519", "rsa-sha2-512", "rsa-sha2-256"};
    }
    fs::path known_hosts() const { return dir.path() / "known_hosts"; }

    Result<std::shared_ptr<client::Client>> connect(std::string host = "127.0.0.1") {
        auto o = options();
        // The connection gets its own constant copy, so later edits of policy affect the next
        // connect() and not one already made.
        o.host_keys = std::make_shared<const sshconf::HostKeyPolicy>(policy);
        auto e = env();
        // Replaces the environment's default check only when a test has set check_env.
        if (check_env) e.host_key_check = std::make_shared<const hostkeys::HostKeyCheckEnv>(*check_env);
        if (dns) {
            // Installed only when a test has set dns. It stands in for a real query: the name is
            // noted, and a copy of the answer is returned, so one answer serves several
            // connections. dns_names grows over all of them, and front_.clear() does not empty it.
            e.sshfp_lookup = [this](std::string name) -> boost::asio::awaitable<dnsfp::SshfpLookupOutcome> {
                dns_names.push_back(name);
                co_return *dns;
            };
        }
        auto login = password_login();
        return rt_.block_on(connect_via_proxy(e, std::move(host), server().sshd->user(), login, o,
                                              std::nullopt, std::nullopt, server().sshd->port(), false));
    }
    // The reasons the front end was told, in order of sending, since the last front_.clear().
    // Comparing the whole vector therefore also checks that there was exactly one refusal.
    std::vector<std::string> refusals() const {
        std::vector<std::string> out;
        for (const auto& e : front_.sent("ssh-hostkey-refused"))
            out.push_back(std::string(boost::json::parse(e.payload).as_object().at("reason").as_string()));
        return out;
    }
    std::size_t prompts_shown() const { return front_.sent("ssh-hostkey-prompt").size(); }
    // Counts lines, not occurrences: a line that holds the text twice counts once.
    std::size_t log_count(std::string_view text) const {
        auto lines = process_log_lines();
        return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(text) != std::string::npos;
        }));
    }

    testpeers::TempDir dir{"quorv-hostcheck-live"};
    sshconf::HostKeyPolicy policy;
    std::optional<hostkeys::HostKeyCheckEnv> check_env;
    std::optional<dnsfp::SshfpLookupOutcome> dns;  // set: the SSHFP lookup answers this
    std::vector<std::string> dns_names;            // the names it was asked for
};

// The SSHFP records ssh-keygen -r gives for the server's scanned keys (`types`), optionally with
// one digest altered.
std::vector<dnsfp::SshfpRecord> sshfp_records(const Server& s, const std::vector<std::string>& types,
                                              const fs::path& dir) {
    std::vector<dnsfp::SshfpRecord> out;
    for (const auto& type : types) {
        const std::string& line = s.scanned.at(type);
        const fs::path pub = dir / ("sshfp-" + type + ".pub");
        // Dropping the host name from a scanned line leaves "type blob", which is the format of a
        // .pub file that ssh-keygen reads.
        quorv::test::write_file(pub, line.substr(line.find(' ') + 1) + "\n");
        // The name given here is just the owner name of the printed records; the parser below
        // reads it and drops it.
        auto r = testpeers::run({"ssh-keygen", "-r", "localhost", "-f", pub.string()});
        std::istringstream in(r.output);
        std::string name, in_word, sshfp;
        int algorithm = 0, fp_type = 0;
        std::string hex;
        // Each record is six words, for example "localhost IN SSHFP 4 2 ab12...". One key can
        // yield several records, one per digest type, so the result may be longer than types.
        // Output that does not have this shape ends the loop.
        while (in >> name >> in_word >> sshfp >> algorithm >> fp_type >> hex) {
            dnsfp::SshfpRecord record;
            record.algorithm = static_cast<std::uint8_t>(algorithm);
            record.fingerprint_type = static_cast<std::uint8_t>(fp_type);
            // Two hex digits make one byte, so "1f0a" becomes 31 and 10. The bound i + 1 keeps
            // substr from taking a lone last digit.
            for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                record.fingerprint.push_back(
                    static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            out.push_back(std::move(record));
        }
    }
    return out;
}

// The order is fixed, so a test can write this text and later compare the file with it byte for
// byte.
std::string all_lines(const Server& s) {
    return s.scanned.at("ssh-rsa") + "\n" + s.scanned.at("ecdsa-sha2-nistp256") + "\n" +
           s.scanned.at("ssh-ed25519") + "\n";
}

TEST_F(HostCheckLiveTest, KnownKeysConnectInEveryModeWithoutAQuestion) {
    quorv::test::write_file(known_hosts(), all_lines(server()));
    // If a question were asked after all, it would be declined and the connection would fail.
    front_.answer_host_keys_with(false);
    for (auto mode : {StrictHostKeyChecking::yes, StrictHostKeyChecking::accept_new,
                      StrictHostKeyChecking::no, StrictHostKeyChecking::ask}) {
        policy.strict_host_key_checking = mode;
        auto connection = connect();
        ASSERT_TRUE(connection) << int(mode) << ": " << connection.error().message;
        EXPECT_EQ(prompts_shown(), 0u);
    }
    // No mode may add, reorder or rewrite a line when the key is already known.
    EXPECT_EQ(quorv::test::read_file(known_hosts()), all_lines(server()));
}

TEST_F(HostCheckLiveTest, ChangedKeyRefusesUnlessModeIsNo) {
    testpeers::TempDir other_dir;
    auto other = testpeers::make_key(other_dir.path(), "other");
    // A public key line is "type blob", possibly followed by a comment; only the first two words
    // belong in known_hosts.
    std::istringstream words(other.public_line);
    std::string type, blob;
    words >> type >> blob;
    quorv::test::write_file(known_hosts(),
                            "# the server's old key\n" + server().name() + " " + type + " " + blob + "\n");
    const std::string changed =
        "The host key for " + server().name() +
        " has CHANGED. Someone could be intercepting the connection, or the server was "
        "reinstalled. The known key is at " +
        known_hosts().string() + ":2; remove that line if the change is expected.";
    // Accepting every question makes the test strict: if a changed key led to a prompt, the
    // connection would succeed and the ASSERT_FALSE would catch it.
    front_.answer_host_keys_with(true);
    for (auto mode :
         {StrictHostKeyChecking::yes, StrictHostKeyChecking::accept_new, StrictHostKeyChecking::ask}) {
        // Without this the refusals of earlier modes would add up, and the comparison with a
        // single entry would fail from the second mode on.
        front_.clear();
        policy.strict_host_key_checking = mode;
        auto connection = connect();
        ASSERT_FALSE(connection) << int(mode);
        EXPECT_NE(connection.error().message.find(changed), std::string::npos) << connection.error().message;
        EXPECT_EQ(refusals(), std::vector<std::string>{changed});
        EXPECT_EQ(prompts_shown(), 0u);
    }
    policy.strict_host_key_checking = StrictHostKeyChecking::no;
    // The expected count of 1 should come from this connection alone.
    clear_process_log();
    auto connection = connect();
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(log_count("Host key for " + server().name() +
                        " CHANGED; connecting anyway (StrictHostKeyChecking no)"),
              1u);
    // Still the comment and the old key: connecting anyway does not record the new key.
    EXPECT_EQ(line_count(quorv::test::read_file(known_hosts())), 2u);
}

TEST_F(HostCheckLiveTest, UnknownHostFollowsTheMode) {
    const std::string none =
        "No host key is known for " + server().name() + " and StrictHostKeyChecking is on";
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    auto refused = connect();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refusals(), std::vector<std::string>{none});
    // A refusal must not even create an empty file.
    EXPECT_FALSE(fs::exists(known_hosts()));

    // ask, declined: no line, no refusal event.
    front_.clear();
    policy.strict_host_key_checking = StrictHostKeyChecking::ask;
    front_.answer_host_keys_with(false);
    ASSERT_FALSE(connect());
    // Declining is the user's own decision, so it shows as one prompt and a failed connection,
    // without a refusal event.
    EXPECT_EQ(prompts_shown(), 1u);
    EXPECT_TRUE(refusals().empty());
    EXPECT_FALSE(fs::exists(known_hosts()));

    // ask, accepted: the line is written before the connection goes on, and is found next time.
    front_.clear();
    front_.answer_host_keys_with(true);
    ASSERT_TRUE(connect());
    const auto prompt = boost::json::parse(front_.sent("ssh-hostkey-prompt").at(0).payload).as_object();
    EXPECT_TRUE(prompt.at("fingerprint").as_string().starts_with("SHA256:"));
    const std::string recorded = quorv::test::read_file(known_hosts());
    EXPECT_EQ(line_count(recorded), 1u);
    EXPECT_EQ(recorded.rfind(server().name() + " ", 0), 0u) << recorded;
    // In this mode an unknown host is refused without a question, so a successful connection
    // proves that the recorded line is enough.
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    front_.clear();
    ASSERT_TRUE(connect());
    EXPECT_EQ(prompts_shown(), 0u);

    // accept-new records without asking.
    fs::remove(known_hosts());
    // The removed file makes the host unknown again; otherwise the connection would succeed
    // without recording anything.
    policy.strict_host_key_checking = StrictHostKeyChecking::accept_new;
    ASSERT_TRUE(connect());
    EXPECT_EQ(prompts_shown(), 0u);
    EXPECT_EQ(line_count(quorv::test::read_file(known_hosts())), 1u);
}

TEST_F(HostCheckLiveTest, HashedFilesAreReadAndWritten) {
    quorv::test::write_file(known_hosts(), all_lines(server()));
    // ssh-keygen -H rewrites the file in place. The check that the address no longer appears in it
    // ensures that the next connection can match through the hash alone.
    auto hashed = testpeers::run({"ssh-keygen", "-H", "-f", known_hosts().string()});
    ASSERT_EQ(hashed.status, 0) << hashed.output;
    ASSERT_EQ(quorv::test::read_file(known_hosts()).find("127.0.0.1"), std::string::npos);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    ASSERT_TRUE(connect());

    fs::remove(known_hosts());
    policy.strict_host_key_checking = StrictHostKeyChecking::accept_new;
    policy.hash_known_hosts = true;
    ASSERT_TRUE(connect());
    const std::string written = quorv::test::read_file(known_hosts());
    // "|1|" is the marker OpenSSH puts before a hashed host name. ssh-keygen -F then looks the
    // plain name up, which succeeds only if salt and hash were computed its way.
    EXPECT_EQ(written.rfind("|1|", 0), 0u) << written;
    auto found = testpeers::run({"ssh-keygen", "-F", server().name(), "-f", known_hosts().string()});
    EXPECT_EQ(found.status, 0) << found.output;
}

TEST_F(HostCheckLiveTest, CheckHostIpComparesAndRecordsTheAddress) {
    const std::string port = std::to_string(server().sshd->port());
    testpeers::TempDir other_dir;
    auto other = testpeers::make_key(other_dir.path(), "other");
    std::istringstream words(other.public_line);
    std::string type, blob;
    words >> type >> blob;
    policy.check_host_ip = true;
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    hostkeys::HostKeyCheckEnv seam;
    // The resolver is asked here because localhost may give an IPv4 or an IPv6 address, and the
    // file has to name the one the connection check will see.
    seam.resolver = hostkeys::system_address_resolver();
    const auto address = seam.resolver("localhost", server().sshd->port());
    ASSERT_TRUE(address);
    // Two lines that contradict each other: the server's real key under the host name, and a
    // foreign key under the address.
    quorv::test::write_file(known_hosts(), server().line_for("ssh-ed25519", "[localhost]:" + port) + "[" +
                                               *address + "]:" + port + " " + type + " " + blob + "\n");
    // The name decides: even under "yes" the differing address key leads to a log line and not to
    // a refusal.
    auto connection = connect("localhost");
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(log_count("The host key for [localhost]:" + port + " differs from the key for the address [" +
                        *address + "]:" + port),
              1u);

    fs::remove(known_hosts());
    policy.strict_host_key_checking = StrictHostKeyChecking::accept_new;
    ASSERT_TRUE(connect("localhost"));
    const std::string written = quorv::test::read_file(known_hosts());
    EXPECT_EQ(written.rfind("[localhost]:" + port + ",[" + *address + "]:" + port + " ", 0), 0u) << written;
}

TEST_F(HostCheckLiveTest, RevokedHostKeysRefusesBeforeTheFiles) {
    // Every host key is known here, and the mode below is the most lenient one, so a refusal can
    // come only from the revocation list.
    quorv::test::write_file(known_hosts(), all_lines(server()));
    const fs::path pub = dir.path() / "host.pub";
    quorv::test::write_file(
        pub,
        server().scanned.at("ssh-ed25519").substr(server().scanned.at("ssh-ed25519").find(' ') + 1) + "\n");
    const fs::path krl = dir.path() / "revoked.krl";
    auto made = testpeers::run({"ssh-keygen", "-k", "-f", krl.string(), pub.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    std::string damaged_bytes = quorv::test::read_file(krl);
    // Cutting the KRL to its first 20 bytes leaves an incomplete header.
    damaged_bytes.resize(20);
    const fs::path damaged = dir.path() / "damaged.krl";
    quorv::test::write_file(damaged, damaged_bytes);
    const fs::path missing = dir.path() / "missing.krl";
    struct Case {
        fs::path list;
        std::string refusal;
    };
    // A list may be a binary KRL or plain public keys. One that is damaged or absent refuses as
    // well, because a revoked key could then not be recognised.
    const std::vector<Case> cases{
        {krl, "The server's host key is revoked in " + krl.string()},
        {pub, "The server's host key is revoked in " + pub.string()},
        {damaged,
         "RevokedHostKeys " + damaged.string() + " cannot be read (bad KRL header); refusing, as ssh does"},
        {missing, "RevokedHostKeys " + missing.string() +
                      " cannot be read (No such file or directory); refusing, as ssh does"},
    };
    policy.strict_host_key_checking = StrictHostKeyChecking::no;
    for (const auto& c : cases) {
        front_.clear();
        policy.revoked_keys_files = {c.list.string()};
        auto connection = connect();
        ASSERT_FALSE(connection) << c.list;
        EXPECT_EQ(refusals(), std::vector<std::string>{c.refusal});
    }
    // The same list refuses also when the own store would decide.
    front_.clear();
    // Turns the known_hosts files off, so the decision would fall to the application's own store;
    // the revocation check must still come first.
    policy.known_hosts_check = false;
    policy.revoked_keys_files = {krl.string()};
    ASSERT_FALSE(connect());
    EXPECT_EQ(refusals(), std::vector<std::string>{cases[0].refusal});
}

TEST_F(HostCheckLiveTest, KnownHostsCommandScriptSuppliesTheLine) {
    const fs::path script = dir.path() / "known-hosts-command.sh";
    const fs::path args = dir.path() / "args";
    // The script appends its arguments to a file and prints a known_hosts line whose host name is
    // its first argument. "$1" is passed to line_for as the name and is expanded later by the
    // shell. The substr removes the newline line_for adds, since printf writes its own.
    quorv::test::write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + args.string() +
                                        "\nprintf '%s\\n' \"" +
                                        server()
                                            .line_for("ssh-ed25519", "$1")
                                            .substr(0, server().line_for("ssh-ed25519", "$1").size() - 1) +
                                        "\"\n");
    ::chmod(script.c_str(), 0755);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    policy.known_hosts_command = script.string() + " %H %I %t %r";
    auto connection = connect();
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(quorv::test::read_file(args),
              server().name() + " HOSTNAME ssh-ed25519 " + server().sshd->user() + "\n");
    // A key that came from the command is used but not recorded.
    EXPECT_FALSE(fs::exists(known_hosts()));
}

TEST_F(HostCheckLiveTest, HostKnownOnlyByRsaIsAskedForItsRsaKey) {
    // The server offers three key types and the file knows one. Under "yes" the connection can
    // succeed only if the known type is preferred when the host key algorithm is negotiated.
    quorv::test::write_file(known_hosts(), server().scanned.at("ssh-rsa") + "\n");
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    auto connection = connect();
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ((*connection)->host_key().key_type, "ssh-rsa");

    // The second type rules out that RSA was simply the default choice.
    quorv::test::write_file(known_hosts(), server().scanned.at("ecdsa-sha2-nistp256") + "\n");
    connection = connect();
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ((*connection)->host_key().key_type, "ecdsa-sha2-nistp256");
}

TEST_F(HostCheckLiveTest, ShortRsaHostKeyIsRefusedUnderRequiredRsaSize) {
    // The key is known, so its size is the one reason left to refuse. A file with nothing but the
    // RSA line also leads the server to present that key, as in the test above.
    quorv::test::write_file(known_hosts(), server().scanned.at("ssh-rsa") + "\n");
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    policy.required_rsa_size = 3072;
    auto connection = connect();
    ASSERT_FALSE(connection);
    EXPECT_EQ(refusals(), std::vector<std::string>{
                              "The server's RSA host key has 2048 bits, fewer than RequiredRSASize 3072"});
}

TEST_F(HostCheckLiveTest, ConcurrentAcceptsLoseNoLine) {
    policy.strict_host_key_checking = StrictHostKeyChecking::accept_new;
    constexpr int kConnections = 6;
    std::vector<std::future<bool>> results;
    for (int i = 0; i < kConnections; ++i) {
        // Each connection has its own alias and so finds no line of another one: all six must
        // append to the same file. The copy is captured by value because it ends with the loop
        // round, and the fixture's connect() is not used since it reads the shared policy.
        auto copy = policy;
        copy.host_key_alias = "alias" + std::to_string(i);
        results.push_back(std::async(std::launch::async, [this, copy] {
            auto o = options();
            o.host_keys = std::make_shared<const sshconf::HostKeyPolicy>(copy);
            auto login = password_login();
            auto connection =
                rt_.block_on(connect_via_proxy(env(), "127.0.0.1", server().sshd->user(), login, o,
                                               std::nullopt, std::nullopt, server().sshd->port(), false));
            return static_cast<bool>(connection);
        }));
    }
    // get() waits for each connection, so the file is read only after the last one has finished.
    for (auto& r : results) EXPECT_TRUE(r.get());
    const std::string written = quorv::test::read_file(known_hosts());
    // If one writer overwrote another's work, there would be fewer than 6 lines; the loop then
    // checks that each alias is present.
    EXPECT_EQ(line_count(written), static_cast<std::size_t>(kConnections)) << written;
    for (int i = 0; i < kConnections; ++i)
        EXPECT_NE(written.find("alias" + std::to_string(i) + " "), std::string::npos) << written;
}

// OpenSSH's client, logged in with `key`, checking the host key against `known_hosts` under
// `HostKeyAlias webalias` in the given mode; standard output and error together.
testpeers::RunResult run_openssh(const Server& s, const testpeers::KeyPair& key, const fs::path& known_hosts,
                                 const std::string& strict) {
    // Keeps the machine's own settings out: no configuration file, no global known_hosts and no
    // other identities. BatchMode turns a question into a failure instead of a hang, and
    // CheckHostIP=no leaves the alias as the one name looked up.
    return testpeers::run({"ssh",
                           "-F",
                           "/dev/null",
                           "-i",
                           key.private_key.string(),
                           "-o",
                           "IdentitiesOnly=yes",
                           "-o",
                           "BatchMode=yes",
                           "-o",
                           "HostKeyAlias=webalias",
                           "-o",
                           "StrictHostKeyChecking=" + strict,
                           "-o",
                           "UserKnownHostsFile=" + known_hosts.string(),
                           "-o",
                           "GlobalKnownHostsFile=/dev/null",
                           "-o",
                           "CheckHostIP=no",
                           "-p",
                           std::to_string(s.sshd->port()),
                           "-l",
                           s.sshd->user(),
                           "127.0.0.1",
                           "echo in"});
}

TEST_F(HostCheckLiveTest, AliasOnAnotherPortIsSharedWithOpenSsh) {
    // On port 22 the name has no "[alias]:port" form, so the test could not tell the two ways of
    // recording apart.
    ASSERT_NE(server().sshd->port(), 22);
    testpeers::TempDir key_dir{"quorv-hostcheck-client"};
    const auto key = testpeers::make_key(key_dir.path(), "client");
    // BatchMode rules out a password, so ssh needs a key the server accepts.
    server().sshd->authorize(key);
    policy.host_key_alias = "webalias";

    // ssh records the key under the bare alias; we find it there.
    auto recorded = run_openssh(server(), key, known_hosts(), "accept-new");
    ASSERT_EQ(recorded.status, 0) << recorded.output;
    const std::string by_ssh = quorv::test::read_file(known_hosts());
    ASSERT_EQ(by_ssh.rfind("webalias ", 0), 0u) << by_ssh;
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    front_.answer_host_keys_with(false);
    auto ours = connect();
    ASSERT_TRUE(ours) << ours.error().message;
    EXPECT_EQ(prompts_shown(), 0u);
    // The line was found as ssh wrote it, and nothing was added beside it.
    EXPECT_EQ(quorv::test::read_file(known_hosts()), by_ssh);

    // We record it the same way; ssh finds it under StrictHostKeyChecking yes.
    fs::remove(known_hosts());
    policy.strict_host_key_checking = StrictHostKeyChecking::accept_new;
    ASSERT_TRUE(connect());
    const std::string by_us = quorv::test::read_file(known_hosts());
    EXPECT_EQ(by_us.rfind("webalias ", 0), 0u) << by_us;
    // Under "yes" ssh accepts just a key it finds in the file, so a successful login confirms the
    // format of our line.
    auto checked = run_openssh(server(), key, known_hosts(), "yes");
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_NE(checked.output.find("in"), std::string::npos) << checked.output;

    // A line stored earlier as "[alias]:port" is still found.
    const std::string port = std::to_string(server().sshd->port());
    std::string earlier;
    // All three types are written, so the stored key matches whichever one the server presents.
    for (const auto& type : {"ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519"})
        earlier += server().line_for(type, "[webalias]:" + port);
    quorv::test::write_file(known_hosts(), earlier);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    front_.clear();
    auto again = connect();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_TRUE(refusals().empty());
    // Finding the older form does not convert it to the bare alias.
    EXPECT_EQ(quorv::test::read_file(known_hosts()), earlier);
}

TEST_F(HostCheckLiveTest, SecureSshfpMatchAcceptsUnderYesWithoutTheFiles) {
    const std::string port = std::to_string(server().sshd->port());
    testpeers::TempDir other_dir;
    auto other = testpeers::make_key(other_dir.path(), "other");
    std::istringstream words(other.public_line);
    std::string type, blob;
    words >> type >> blob;
    // A foreign key for localhost: by the file alone this would be a changed key and a refusal, so
    // the connection below can succeed only through the DNS answer.
    const std::string file = "[localhost]:" + port + " " + type + " " + blob + "\n";
    quorv::test::write_file(known_hosts(), file);
    const auto records =
        sshfp_records(server(), {"ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519"}, dir.path());
    // The flag says whether the answer was secured by DNSSEC. The records cover all three keys, so
    // the negotiated type does not matter.
    dns = dnsfp::SshfpAnswer{records, true};
    policy.verify_host_key_dns = 1;
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    auto connection = connect("localhost");
    ASSERT_TRUE(connection) << connection.error().message;
    // The name is queried with a final dot, as a fully qualified one, and just once.
    EXPECT_EQ(dns_names, std::vector<std::string>{"localhost."});
    EXPECT_EQ(log_count("Host key for localhost verified by DNSSEC-secured SSHFP records"), 1u);
    EXPECT_EQ(quorv::test::read_file(known_hosts()), file);
    EXPECT_EQ(prompts_shown(), 0u);

    // Under "ask" the same answer only tells the question.
    policy.verify_host_key_dns = 2;
    policy.strict_host_key_checking = StrictHostKeyChecking::ask;
    // The foreign key has to go, because a changed key is refused without a question.
    fs::remove(known_hosts());
    front_.answer_host_keys_with(true);
    ASSERT_TRUE(connect("localhost"));
    ASSERT_EQ(prompts_shown(), 1u);
    auto prompt = boost::json::parse(front_.sent("ssh-hostkey-prompt").at(0).payload).as_object();
    EXPECT_EQ(prompt.at("dnsMatch"), true);

    // Not secured by DNSSEC: never accepts by itself.
    front_.clear();
    // The prompt accepted above recorded the key; with that line in place no question would come.
    fs::remove(known_hosts());
    policy.verify_host_key_dns = 1;
    // Same records, but unsecured. Although the setting is 1 again, the user is asked, and the
    // connection succeeds because the answer given earlier still stands.
    dns = dnsfp::SshfpAnswer{records, false};
    ASSERT_TRUE(connect("localhost"));
    ASSERT_EQ(prompts_shown(), 1u);
    prompt = boost::json::parse(front_.sent("ssh-hostkey-prompt").at(0).payload).as_object();
    EXPECT_EQ(prompt.at("dnsMatch"), true);
}

TEST_F(HostCheckLiveTest, SshfpRecordsOfOtherKeysWarnAndTellTheQuestion) {
    // Only the RSA key has records and no known_hosts line steers the choice of key, so the server
    // presents a key of another type and the secured answer does not match it.
    dns = dnsfp::SshfpAnswer{sshfp_records(server(), {"ssh-rsa"}, dir.path()), true};
    policy.verify_host_key_dns = 1;
    policy.strict_host_key_checking = StrictHostKeyChecking::ask;
    front_.answer_host_keys_with(false);
    ASSERT_FALSE(connect("localhost"));
    EXPECT_EQ(
        log_count("The host key for localhost does not match its SSHFP records in DNS; update the SSHFP RR "
                  "with the new host key"),
        1u);
    ASSERT_EQ(prompts_shown(), 1u);
    auto prompt = boost::json::parse(front_.sent("ssh-hostkey-prompt").at(0).payload).as_object();
    // The mismatch is a warning and a hint in the question, not a refusal; the connection fails
    // here because the user declines.
    EXPECT_EQ(prompt.at("dnsMatch"), false);
    EXPECT_TRUE(refusals().empty());
}

TEST_F(HostCheckLiveTest, RevokedKeyIsRefusedBeforeAnyDnsQuery) {
    const std::string& ed = server().scanned.at("ssh-ed25519");
    const fs::path list = dir.path() / "revoked.txt";
    quorv::test::write_file(list, ed.substr(ed.find(' ') + 1) + "\n");
    // These records would match and are secured, so the key would be accepted if DNS were
    // consulted first. The empty dns_names proves that the lookup was not even started.
    dns = dnsfp::SshfpAnswer{sshfp_records(server(), {"ssh-ed25519"}, dir.path()), true};
    policy.verify_host_key_dns = 1;
    policy.revoked_keys_files = {list.string()};
    ASSERT_FALSE(connect("localhost"));
    EXPECT_TRUE(dns_names.empty());
    EXPECT_EQ(refusals(), std::vector<std::string>{"The server's host key is revoked in " + list.string()});
}

TEST_F(HostCheckLiveTest, WithoutKnownHostsFilesTheOwnStoreFollowsTheMode) {
    // With the files off, the application's own store decides. Its message names the host as
    // address:port, without the brackets of known_hosts.
    policy.known_hosts_check = false;
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    ASSERT_FALSE(connect());
    EXPECT_EQ(refusals(), std::vector<std::string>{
                              "No host key is known for 127.0.0.1:" + std::to_string(server().sshd->port()) +
                              " and StrictHostKeyChecking is on"});
    policy.strict_host_key_checking = StrictHostKeyChecking::accept_new;
    ASSERT_TRUE(connect());
    EXPECT_EQ(prompts_shown(), 0u);
    EXPECT_FALSE(fs::exists(known_hosts()));
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    // The same mode that refused at the start now connects, so accept-new did record the key, and
    // in the own store, as no known_hosts file exists.
    ASSERT_TRUE(connect());

    // The own store's question tells what SSHFP records said.
    front_.clear();
    policy.strict_host_key_checking = StrictHostKeyChecking::ask;
    policy.verify_host_key_dns = 2;
    dns = dnsfp::SshfpAnswer{
        sshfp_records(server(), {"ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519"}, dir.path()), true};
    front_.answer_host_keys_with(true);
    ASSERT_TRUE(connect("localhost"));
    ASSERT_EQ(prompts_shown(), 1u);
    auto prompt = boost::json::parse(front_.sent("ssh-hostkey-prompt").at(0).payload).as_object();
    EXPECT_EQ(prompt.at("dnsMatch"), true);
}

}  // namespace
}  // namespace quorv::ssh::connect::test
