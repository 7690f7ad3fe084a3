// The OpenSSH host-key check against real files: keys, certificates, revocation lists and hashed
// known_hosts lines made by ssh-keygen, a KnownHostsCommand script, and the decision per
// StrictHostKeyChecking mode.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/hostkeys/host_key_check.hpp"
#include "ssh/hostkeys/host_key_order.hpp"
#include "support.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::hostkeys {
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of HostKeyDecision and not in the test namespace below. Without it a failed EXPECT_EQ on two
// whole decisions would not show their message and fingerprint. The kind is printed as its number.
void PrintTo(const HostKeyDecision& d, std::ostream* os) {
    *os << "{kind " << int(d.kind) << ", \"" << d.message << "\", " << d.fingerprint << "}";
}
}  // namespace quorv::ssh::hostkeys

namespace quorv::ssh::hostkeys::test {
namespace {

namespace fs = std::filesystem;
using Kind = HostKeyDecision::Kind;
using sshconf::StrictHostKeyChecking;

// Text without a line feed comes back whole: find then gives npos, and substr takes everything up
// to the end.
std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

// "type base64 comment" -> "type base64"
std::string key_part(const std::string& public_line) {
    // Extraction splits at whitespace, so the comment and the line feed are dropped. The result
    // can be put after any host pattern or marker to make a known_hosts line.
    std::istringstream in(public_line);
    std::string type, blob;
    in >> type >> blob;
    return type + " " + blob;
}

// Streamed into failed expectations, so that a wrong count shows what was logged instead.
std::string joined_lines() {
    std::string out;
    for (const auto& line : ProcessLog::get().lines()) out += line + "\n";
    return out;
}

// Takes plain keys and certificates alike, since both .pub lines have the form "type base64". For
// a certificate the result carries the certificate, while its key_type is that of the plain key
// inside, as the certificate tests assert.
ServerHostKey server_key_of(const std::string& public_line) {
    std::istringstream in(public_line);
    HostKey key;
    in >> key.key_type >> key.public_key_base64;
    return server_host_key_from(key);
}

// The return type must be void because ASSERT_EQ leaves the function with a bare return. A failure
// therefore ends this helper only, and the calling test runs on with the failure recorded.
void keygen(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ssh-keygen", "-q"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = testpeers::run(argv);
    ASSERT_EQ(r.status, 0) << r.output;
}

// Key material shared by the tests. The certificates are all made over ed_a's public key, so a
// check that falls back from a certificate to the plain key compares ed_a. The directory is
// declared first, so it exists before the constructor writes keys into it and outlives the other
// members.
struct Keys {
    testpeers::TempDir dir{"quorv-hostcheck-keys"};
    testpeers::KeyPair ed_a, ed_b, ecdsa, rsa2048, ca, other_ca;
    std::string host_cert;       // web* principals, signed by ca, valid now
    std::string user_cert;       // a user certificate of the same key
    std::string expired_cert;    // valid only in 2001
    std::string no_principals;   // a host certificate without principals
    std::string star_host_cert;  // principal "*", signed by ca
    std::string other_ca_cert;   // web*, signed by other_ca

    Keys() {
        ed_a = testpeers::make_key(dir.path(), "ed_a");
        ed_b = testpeers::make_key(dir.path(), "ed_b");
        ecdsa = testpeers::make_key(dir.path(), "ecdsa", "ecdsa");
        rsa2048 = testpeers::make_key(dir.path(), "rsa", "rsa");
        ca = testpeers::make_key(dir.path(), "ca");
        other_ca = testpeers::make_key(dir.path(), "other_ca");
        // "-h" makes a host certificate; without it ssh-keygen signs a user certificate, as in the
        // next call. "-n" gives the principals. No "-V" means no limit on the validity time.
        host_cert = certify("web", {"-h", "-n", "web*"}, ca);
        user_cert = certify("user", {"-n", "web7"}, ca);
        expired_cert = certify("expired", {"-h", "-n", "web*", "-V", "20010101:20011231"}, ca);
        star_host_cert = certify("star", {"-h", "-n", "*"}, ca);
        other_ca_cert = certify("other", {"-h", "-n", "web*"}, other_ca);
        // Signing without "-n" leaves the principals list empty, which the check must refuse and
        // not read as "any host".
        no_principals = certify("none", {"-h"}, ca);
    }

    // Signs a copy of ed_a's public key; returns the certificate's .pub line.
    std::string certify(const std::string& name, std::vector<std::string> options,
                        const testpeers::KeyPair& by) {
        // ssh-keygen names its output after the input file: web.pub gives web-cert.pub. Each
        // certificate therefore needs its own copy of the key under a name of its own, or a later
        // one would overwrite an earlier one.
        const fs::path pub = dir.path() / (name + ".pub");
        fs::copy_file(ed_a.public_key, pub, fs::copy_options::overwrite_existing);
        std::vector<std::string> args{"-s", by.private_key.string(), "-I", name};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(pub.string());
        std::vector<std::string> argv{"ssh-keygen", "-q"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = testpeers::run(argv);
        // An exception and not an ASSERT, because this function returns a value and is called from
        // a constructor.
        if (r.status != 0) throw std::runtime_error(r.output);
        return first_line(quorv::test::read_file(dir.path() / (name + "-cert.pub")));
    }
};

// The keys are generated on the first call only and then kept for the life of the process, which
// spares each test the cost of ssh-keygen. Tests must treat them as read-only, since a change
// would carry over into later tests.
Keys& keys() {
    static Keys k;
    return k;
}

// GoogleTest builds a new fixture for each test, so the directory, policy and environment start
// fresh. Tests change the policy and the files and then call check, which runs the whole decision
// with them. Only the generated keys and the process log are shared between tests.
class HostKeyCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Called before anything else so that key generation is over before the log is cleared and
        // before a test measures time or memory.
        keys();
        // The log belongs to the process, and tests expect exact message counts, so lines left by
        // an earlier test would make them fail.
        ProcessLog::get().clear();
        // These are only paths: no file exists until a test writes it. A test that writes none
        // therefore checks against hosts that are all unknown.
        policy.user_known_hosts_files = {(dir.path() / "known_hosts").string(),
                                         (dir.path() / "known_hosts2").string()};
        policy.global_known_hosts_files = {(dir.path() / "ssh_known_hosts").string()};
        // The test CAs are Ed25519 keys, so their signatures need "ssh-ed25519" in this list. One
        // certificate test takes it out to see the refusal.
        policy.ca_signature_algorithms = {"ssh-ed25519", "rsa-sha2-512", "rsa-sha2-256"};
        policy.known_hosts_check = true;
        // The lambda holds `this` and reads `address` when it is called, so a test can set the
        // address after SetUp. An empty optional stands for a name without an address.
        env.resolver = [this](std::string_view, std::uint16_t) { return address; };
    }

    HostKeyDecision check(std::string_view host, std::uint16_t port, const ServerHostKey& key) {
        return check_host_key(policy, host, port, key, env);
    }
    void write_user(const std::string& text) { quorv::test::write_file(dir.path() / "known_hosts", text); }

    testpeers::TempDir dir{"quorv-hostcheck"};
    sshconf::HostKeyPolicy policy;
    HostKeyCheckEnv env;
    std::optional<std::string> address;
};

TEST_F(HostKeyCheckTest, NamesFollowThePortTheAliasAndCheckHostIp) {
    // The three parts of `expected` are the name looked up, the address looked up beside it, and
    // the alias with its port, which is filled in only for an alias on another port.
    struct Case {
        std::string host;
        std::uint16_t port;
        std::optional<std::string> alias;
        bool check_ip;
        bool proxy;
        HostKeyNames expected;
    };
    const std::vector<Case> cases{
        {"web1", 22, {}, false, false, {"web1", {}, {}}},
        {"web1", 2222, {}, false, false, {"[web1]:2222", {}, {}}},
        {"web1", 0, {}, false, false, {"web1", {}, {}}},
        {"WEB1", 22, {}, false, false, {"web1", {}, {}}},
        {"web1", 2222, "alias", true, false, {"alias", {}, "[alias]:2222"}},
        {"web1", 22, "alias", false, false, {"alias", {}, {}}},
        {"web1", 22, {}, true, false, {"web1", "192.0.2.7", {}}},
        {"web1", 2222, {}, true, false, {"[web1]:2222", "[192.0.2.7]:2222", {}}},
        {"web1", 22, {}, true, true, {"web1", {}, {}}},
        {"192.0.2.9", 22, {}, true, false, {"192.0.2.9", {}, {}}},
    };
    // Set for the whole table, so a row that expects no address shows that the policy left it out,
    // not that the resolver had none.
    address = "192.0.2.7";
    for (const auto& c : cases) {
        policy.host_key_alias = c.alias;
        policy.check_host_ip = c.check_ip;
        policy.proxy_in_use = c.proxy;
        EXPECT_EQ(host_key_names(policy, c.host, c.port, env.resolver), c.expected)
            << c.host << ":" << c.port;
    }
}

TEST_F(HostKeyCheckTest, ShortRsaKeyIsRefusedBeforeAnyFileIsRead) {
    // The key is known, so the first check accepts it. After that only the required size changes,
    // which makes the size the sole reason for the refusal: 2048 is less than 3072.
    write_user("web1 " + key_part(keys().rsa2048.public_line) + "\n");
    const auto key = server_key_of(keys().rsa2048.public_line);
    EXPECT_EQ(check("web1", 22, key).kind, Kind::accept);
    policy.required_rsa_size = 3072;
    EXPECT_EQ(
        check("web1", 22, key),
        HostKeyDecision::refused("The server's RSA host key has 2048 bits, fewer than RequiredRSASize 3072"));
    EXPECT_EQ(rsa_modulus_bits(key.key_blob), 2048u);
}

TEST_F(HostKeyCheckTest, RevokedHostKeysRefusesListedKeysAndListsItCannotRead) {
    // Both keys are known for web1, so without a revocation list either would be accepted. A
    // refusal below can come only from RevokedHostKeys.
    write_user("web1 " + key_part(keys().ed_a.public_line) + "\nweb1 " + key_part(keys().ed_b.public_line) +
               "\n");
    const fs::path krl = dir.path() / "revoked.krl";
    // "-k" writes a binary key revocation list holding ed_a. The same key goes into a plain text
    // list next, since both forms have to work.
    keygen({"-k", "-f", krl.string(), keys().ed_a.public_key.string()});
    const fs::path text = dir.path() / "revoked.txt";
    quorv::test::write_file(text, keys().ed_a.public_line + "\n");
    const fs::path damaged = dir.path() / "damaged.krl";
    std::string bytes = quorv::test::read_file(krl);
    bytes.resize(20);  // the magic and a header cut short
    quorv::test::write_file(damaged, bytes);
    const fs::path missing = dir.path() / "missing.krl";
    // Larger than any list of revoked keys: refused by its size, unread (a hole takes no disk).
    const fs::path huge = dir.path() / "huge.krl";
    quorv::test::write_file(huge, quorv::test::read_file(krl));
    // 65 MiB is one step above the 64 MiB limit. The file still starts with the bytes of a good
    // list, so its size is what has to stop it.
    fs::resize_file(huge, std::uintmax_t{65} << 20);

    const auto a = server_key_of(keys().ed_a.public_line);
    const auto b = server_key_of(keys().ed_b.public_line);
    // The key is a pointer to one of the two locals above, which outlive the table. A refusal of
    // nullopt means the key must be accepted.
    struct Case {
        fs::path list;
        const ServerHostKey* key;
        std::optional<std::string> refusal;
    };
    // The unreadable lists are tried with key b, which no list here revokes. Its refusal shows
    // that a list that cannot be read blocks the connection, even for a key that is otherwise
    // known and good.
    const std::vector<Case> cases{
        {krl, &a, "The server's host key is revoked in " + krl.string()},
        {krl, &b, std::nullopt},
        {text, &a, "The server's host key is revoked in " + text.string()},
        {text, &b, std::nullopt},
        {damaged, &b,
         "RevokedHostKeys " + damaged.string() + " cannot be read (bad KRL header); refusing, as ssh does"},
        {missing, &b,
         "RevokedHostKeys " + missing.string() +
             " cannot be read (No such file or directory); refusing, as ssh does"},
        {huge, &b,
         "RevokedHostKeys " + huge.string() +
             " cannot be read (it is larger than 64 MiB); refusing, as ssh does"},
    };
    for (const auto& c : cases) {
        policy.revoked_keys_files = {c.list.string()};
        const auto decision = check("web1", 22, *c.key);
        if (c.refusal) {
            EXPECT_EQ(decision, HostKeyDecision::refused(*c.refusal)) << c.list;
        } else {
            EXPECT_EQ(decision.kind, Kind::accept) << c.list << " " << decision.message;
        }
    }
}

TEST_F(HostKeyCheckTest, LoopbackLiteralsSkipTheFilesOnlyWhenExempted) {
    const auto key = server_key_of(keys().ed_a.public_line);
    // No known_hosts file exists here, so strict mode refuses any key in the ordinary check. An
    // acceptance therefore has to come from the localhost exemption.
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    for (const char* host : {"LocalHost", "127.0.0.1", "127.9.8.7", "::1"}) {
        policy.no_host_auth_for_localhost = false;
        EXPECT_EQ(check(host, 22, key).kind, Kind::refuse) << host;
        policy.no_host_auth_for_localhost = true;
        // The precheck gives a decision only when it can settle the matter without the files. An
        // empty result, as expected in the false cases, means that the full check has to go on.
        EXPECT_EQ(precheck_host_key(policy, host, key), HostKeyDecision::accepted()) << host;
        // An alias switches the exemption off even for a loopback host. It is reset before the
        // next round, which first needs the exemption to apply again.
        policy.host_key_alias = "alias";
        EXPECT_FALSE(precheck_host_key(policy, host, key)) << host;
        policy.host_key_alias.reset();
    }
    policy.no_host_auth_for_localhost = true;
    for (const char* host : {"localhost.localdomain", "128.0.0.1", "::2"})
        EXPECT_FALSE(precheck_host_key(policy, host, key)) << host;
}

TEST_F(HostKeyCheckTest, DecisionFollowsStrictHostKeyChecking) {
    const auto a = server_key_of(keys().ed_a.public_line);
    const std::string a_line = "web1 " + key_part(keys().ed_a.public_line) + "\n";
    const std::string b_line = "web1 " + key_part(keys().ed_b.public_line) + "\n";
    // The pattern "*" covers web1. In the cases this line stands before a plain line with the same
    // key, so the mark has to win over an ordinary match.
    const std::string revoked = "@revoked * " + key_part(keys().ed_a.public_line) + "\n";
    const std::string kh = (dir.path() / "known_hosts").string();
    const std::string changed =
        "The host key for web1 has CHANGED. Someone could be intercepting the connection, "
        "or the server was reinstalled. The known key is at " +
        kh + ":2; remove that line if the change is expected.";
    const std::string none = "No host key is known for web1 and StrictHostKeyChecking is on";
    const std::string marked = "The server's host key is marked @revoked (" + kh + ":1)";
    struct Case {
        std::string file;
        StrictHostKeyChecking mode;
        Kind kind;
        std::string message;
    };
    using M = StrictHostKeyChecking;
    // A changed key is refused in all modes but `no`, while a revoked key is refused there too.
    // For an unknown host, `yes` refuses, `accept_new` and `no` accept and record, and `ask`
    // leaves it to the user. Accepted and asked decisions carry no message.
    const std::vector<Case> cases{
        {a_line, M::yes, Kind::accept, ""},
        {a_line, M::accept_new, Kind::accept, ""},
        {a_line, M::no, Kind::accept, ""},
        {a_line, M::ask, Kind::accept, ""},
        {"# comment\n" + b_line, M::yes, Kind::refuse, changed},
        {"# comment\n" + b_line, M::accept_new, Kind::refuse, changed},
        {"# comment\n" + b_line, M::no, Kind::accept, ""},
        {"# comment\n" + b_line, M::ask, Kind::refuse, changed},
        {revoked + a_line, M::yes, Kind::refuse, marked},
        {revoked + a_line, M::no, Kind::refuse, marked},
        {revoked + a_line, M::ask, Kind::refuse, marked},
        {"other " + key_part(keys().ed_a.public_line) + "\n", M::yes, Kind::refuse, none},
        {"", M::accept_new, Kind::accept_and_record, ""},
        {"", M::no, Kind::accept_and_record, ""},
        {"", M::ask, Kind::ask, ""},
    };
    for (const auto& c : cases) {
        // Overwrites the file left by the previous case, so line numbers in the messages start at
        // 1 again.
        write_user(c.file);
        policy.strict_host_key_checking = c.mode;
        const auto decision = check("web1", 22, a);
        EXPECT_EQ(decision.kind, c.kind) << c.file << " mode " << int(c.mode) << ": " << decision.message;
        EXPECT_EQ(decision.message, c.message) << c.file;
    }
    policy.strict_host_key_checking = M::ask;
    write_user("");
    auto ask = check("web1", 22, a);
    EXPECT_EQ(ask.fingerprint, keys().ed_a.fingerprint);
    // The picture is left out unless VisualHostKey asks for it, so the caller must test the
    // optional before using it.
    EXPECT_FALSE(ask.randomart);
    policy.visual_host_key = true;
    ask = check("web1", 22, a);
    ASSERT_TRUE(ask.randomart);
    // The header carries the key type and its size in bits, which for Ed25519 is 256. Only the
    // header is compared, since the drawing differs with each generated key.
    EXPECT_TRUE(ask.randomart->starts_with("+--[ED25519 256]--+")) << *ask.randomart;
}

TEST_F(HostKeyCheckTest, BadLinesAreLoggedAndSkipped) {
    const std::string kh = (dir.path() / "known_hosts").string();
    write_user("web1 1024 65537 12345678901234567890\nweb1\nweb1 " + key_part(keys().ed_a.public_line) +
               "\n");
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
    EXPECT_EQ(ProcessLog::get().count("known_hosts: " + kh + ":1: SSH-1 RSA key, no longer supported"), 1u)
        << joined_lines();
    EXPECT_EQ(ProcessLog::get().count("known_hosts: " + kh + ":2: truncated line"), 1u) << joined_lines();
    // A file that is not text contributes nothing, without a message.
    write_user("web1 " + key_part(keys().ed_a.public_line) + "\n\xff\xfe\n");
    // The first check logged two lines with this prefix, which would spoil the count of zero
    // below.
    ProcessLog::get().clear();
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::refuse);
    EXPECT_EQ(ProcessLog::get().count("known_hosts: "), 0u);
}

TEST_F(HostKeyCheckTest, GlobalFilesCountAndChangesNameTheirLine) {
    quorv::test::write_file(dir.path() / "ssh_known_hosts",
                            "[web1]:2222 " + key_part(keys().ed_b.public_line) + "\n");
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    const auto decision = check("web1", 2222, server_key_of(keys().ed_a.public_line));
    EXPECT_EQ(decision.kind, Kind::refuse);
    EXPECT_NE(decision.message.find((dir.path() / "ssh_known_hosts").string() + ":1;"), std::string::npos)
        << decision.message;
    // The global file still holds the other key. A matching line in any of the files is enough, so
    // a key that counted as changed a moment ago is now accepted.
    quorv::test::write_file(dir.path() / "known_hosts2",
                            "[web1]:2222 " + key_part(keys().ed_a.public_line) + "\n");
    EXPECT_EQ(check("web1", 2222, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
}

TEST_F(HostKeyCheckTest, HashedLinesFromSshKeygenAreFound) {
    const fs::path kh = dir.path() / "known_hosts";
    write_user("web1 " + key_part(keys().ed_a.public_line) + "\n[web1]:2222 " +
               key_part(keys().ecdsa.public_line) + "\n");
    // "-H" rewrites the file in place with hashed host names, so the lines read below are
    // ssh-keygen's own work.
    keygen({"-H", "-f", kh.string()});
    // rfind from position 0 tests for a prefix only. Every hashed name starts with "|1|", so this
    // proves the file was converted before the lookups rely on it.
    ASSERT_EQ(quorv::test::read_file(kh).rfind("|1|", 0), 0u) << quorv::test::read_file(kh);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
    // A hash depends on the exact bytes, so the lookup must hash "[web1]:2222", lower case and
    // with the port, to find the line. A hash of "WEB1" would miss it.
    EXPECT_EQ(check("WEB1", 2222, server_key_of(keys().ecdsa.public_line)).kind, Kind::accept);
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_b.public_line)).kind, Kind::refuse);
    EXPECT_EQ(check("web2", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::refuse);
}

TEST_F(HostKeyCheckTest, RecordedKeysAreHashedWhenAskedAndFoundBySshKeygen) {
    const fs::path kh = dir.path() / "known_hosts";
    policy.hash_known_hosts = true;
    policy.check_host_ip = true;
    address = "192.0.2.7";
    // With CheckHostIP the address is recorded beside the name. A hash can stand for one name
    // only, hence two lines in the file where a plain entry could list both names on one.
    add_host_key(policy, "Web1", 2222, server_key_of(keys().ed_a.public_line), env);
    const std::string text = quorv::test::read_file(kh);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    // The name was given as "Web1" and is lowered before use, so a name written in the clear would
    // show up here as "web1".
    EXPECT_EQ(text.find("web1"), std::string::npos) << text;
    for (const char* name : {"[web1]:2222", "[192.0.2.7]:2222"}) {
        // "-F" ends with status 0 only if the name is found, so this checks the hashes against an
        // independent reader.
        auto found = testpeers::run({"ssh-keygen", "-F", name, "-f", kh.string()});
        EXPECT_EQ(found.status, 0) << name << found.output;
    }
    EXPECT_EQ(ProcessLog::get().count("Added the host key of [web1]:2222,[192.0.2.7]:2222 to " + kh.string()),
              1u);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    EXPECT_EQ(check("web1", 2222, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);

    fs::create_directories(dir.path() / "ro");
    quorv::test::write_file(dir.path() / "ro" / "file", "x");
    // A parent that is a regular file makes the path impossible to create, even for root, whom
    // missing write permission would not stop. The failure is expected as one log line, and
    // add_host_key returns normally.
    policy.user_known_hosts_files = {(dir.path() / "ro" / "file" / "known_hosts").string()};
    add_host_key(policy, "web1", 22, server_key_of(keys().ed_a.public_line), env);
    EXPECT_EQ(ProcessLog::get().count("Could not add the host key to " + policy.user_known_hosts_files[0]),
              1u);
}

TEST_F(HostKeyCheckTest, CheckHostIpWarnsWhenTheAddressHoldsAnotherKey) {
    // The name holds the offered key and the address holds another one. The name decides, even in
    // strict mode, and the address only brings a warning. With CheckHostIP off the address is not
    // compared at all.
    write_user("web1 " + key_part(keys().ed_a.public_line) + "\n192.0.2.7 " +
               key_part(keys().ed_b.public_line) + "\n");
    policy.check_host_ip = true;
    address = "192.0.2.7";
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
    EXPECT_EQ(ProcessLog::get().count("The host key for web1 differs from the key for the address 192.0.2.7"),
              1u);
    ProcessLog::get().clear();
    policy.check_host_ip = false;
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
    EXPECT_EQ(ProcessLog::get().count("differs from the key for the address"), 0u);
}

TEST_F(HostKeyCheckTest, KnownHostsCommandLinesCountAfterTheFiles) {
    const fs::path script = dir.path() / "lines.sh";
    const fs::path args = dir.path() / "args";
    // The script appends its arguments to a file, one line for each run, so the file shows how
    // often and in what order it was called. It prints a key line only when its second argument is
    // HOSTNAME, and uses the first argument as the host name of that line.
    quorv::test::write_file(script, "#!/bin/sh\necho \"$@\" >> " + args.string() +
                                        "\nif [ \"$2\" = HOSTNAME ]; then echo \"$1 " +
                                        key_part(keys().ed_a.public_line) + "\"; fi\n");
    ::chmod(script.c_str(), 0755);
    const auto a = server_key_of(keys().ed_a.public_line);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    // The tokens become the looked-up name, the reason for the call, the offered key's type and
    // its fingerprint. No known_hosts file exists yet, so acceptance can come only from the
    // command's output.
    policy.known_hosts_command = script.string() + " %H %I %t %f";
    EXPECT_EQ(check("web1", 2222, a).kind, Kind::accept);
    EXPECT_EQ(quorv::test::read_file(args),
              "[web1]:2222 HOSTNAME ssh-ed25519 " + keys().ed_a.fingerprint + "\n");

    // Both pairs with CheckHostIP; the command's line counts beside the file's line for another key.
    fs::remove(args);
    policy.check_host_ip = true;
    address = "192.0.2.7";
    // The file now knows a different key, which alone would mean a changed key. The command's
    // matching line is enough to accept, and the run for the address prints nothing.
    write_user("[web1]:2222 " + key_part(keys().ed_b.public_line) + "\n");
    EXPECT_EQ(check("web1", 2222, a).kind, Kind::accept);
    // The command runs twice, first for the name and then for the address, and both runs get the
    // bracketed form with the port.
    EXPECT_EQ(quorv::test::read_file(args), "[web1]:2222 HOSTNAME ssh-ed25519 " + keys().ed_a.fingerprint +
                                                "\n[192.0.2.7]:2222 ADDRESS ssh-ed25519 " +
                                                keys().ed_a.fingerprint + "\n");
}

TEST_F(HostKeyCheckTest, KnownHostsCommandGetsNoDescriptorOfOurs) {
    const int ours = ::open("/dev/null", O_RDONLY);  // without close-on-exec, as a library might leave one
    ASSERT_GE(ours, 0);
    // A fixed high number lets the script ask for this very descriptor. A copy made by dup2 has no
    // close-on-exec flag, so it would pass into the child unless the start of the command closes
    // it.
    ASSERT_EQ(::dup2(ours, 57), 57);
    const fs::path script = dir.path() / "fds.sh";
    const fs::path seen = dir.path() / "seen";
    // The script looks for 57 in its own descriptor table and then tries to read a line. Standard
    // input at its end makes `read` fail and adds nothing, so the exact text "closed" proves both
    // points. The final `exit 0` keeps that failed read from becoming the script's status.
    quorv::test::write_file(
        script, "#!/bin/sh\nif [ -e /proc/$$/fd/57 ]; then echo leaked; else echo closed; fi > " +
                    seen.string() + "\nread line && echo stdin-not-empty >> " + seen.string() + "\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    policy.known_hosts_command = script.string();
    check("web1", 22, server_key_of(keys().ed_a.public_line));
    ::close(57);
    ::close(ours);
    EXPECT_EQ(quorv::test::read_file(seen), "closed\n");
}

TEST_F(HostKeyCheckTest, KnownHostsCommandStartsInAGroupOfItsOwnWithEverySignalAtItsDefault) {
    // An ignored signal a careless start would hand on; the C library's own two internal signals
    // (32 and 33) are left out of the ignored set.
    const sighandler_t old_usr2 = ::signal(SIGUSR2, SIG_IGN);
    // The script reports on its own process: its id beside its process group, then the blocked
    // signals, then the ignored ones. In these masks signal n is bit n-1, so 0x180000000 covers
    // bits 31 and 32, which are signals 32 and 33.
    const fs::path script = dir.path() / "signals.sh";
    const fs::path seen = dir.path() / "seen";
    quorv::test::write_file(
        script,
        "#!/bin/sh\n{ echo \"$$ $(ps -o pgid= -p $$ | tr -d ' ')\"; grep '^SigBlk:' /proc/self/status\n"
        "  echo \"ignored $(( 0x$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/self/status) & "
        "~0x180000000 ))\"; } > " +
            seen.string() + "\nexit 0\n");
    ::chmod(script.c_str(), 0755);
    policy.known_hosts_command = script.string();
    check("web1", 22, server_key_of(keys().ed_a.public_line));
    ::signal(SIGUSR2, old_usr2);
    const std::string got = quorv::test::read_file(seen);
    // The id cannot be known in advance, so it is taken from the output. The same number as the
    // process group means that the script leads a group of its own, which allows the whole group
    // to be signalled without reaching the test.
    const std::string pid = got.substr(0, got.find(' '));
    EXPECT_EQ(got, pid + " " + pid + "\nSigBlk:\t0000000000000000\nignored 0\n");
}

TEST_F(HostKeyCheckTest, KnownHostsCommandProblemsAreWarningsOnly) {
    const auto a = server_key_of(keys().ed_a.public_line);
    const fs::path fails = dir.path() / "fails.sh";
    quorv::test::write_file(fails, "#!/bin/sh\nexit 3\n");
    ::chmod(fails.c_str(), 0755);
    const fs::path slow = dir.path() / "slow.sh";
    quorv::test::write_file(slow, "#!/bin/sh\nsleep 20\n");
    ::chmod(slow.c_str(), 0755);
    // Far below the script's 20 seconds of sleep. The bound of 5 seconds in the loop leaves room
    // for a slow machine and still fails if the check waits for the script to finish.
    env.command_limit = std::chrono::milliseconds(300);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    struct Case {
        std::string command;
        std::string warning;
    };
    // The cases cover quoting, the exit status, a missing program, the time limit and an unknown
    // token. The last one uses a script that exits with 3, so the warning about %Z shows that the
    // line is rejected before anything runs.
    const std::vector<Case> cases{
        {"   ", "KnownHostsCommand \"   \" contains invalid quotes or nothing to run"},
        {"\"unclosed", "contains invalid quotes or nothing to run"},
        {fails.string(), "KnownHostsCommand: exited with exit code: 3"},
        {(dir.path() / "nothing-here").string(),
         "KnownHostsCommand: " + (dir.path() / "nothing-here").string() + ": No such file or directory"},
        {slow.string(), "KnownHostsCommand: did not end within 0.3 seconds"},
        {fails.string() + " %Z", "KnownHostsCommand: unknown key %Z"},
    };
    for (const auto& c : cases) {
        ProcessLog::get().clear();
        policy.known_hosts_command = c.command;
        const auto started = std::chrono::steady_clock::now();
        // The refusal comes from strict mode and the lack of a known key. The command's failure
        // adds no lines and does not itself decide anything.
        EXPECT_EQ(check("web1", 22, a).kind, Kind::refuse) << c.command;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.command;
        EXPECT_EQ(ProcessLog::get().count(c.warning), 1u) << c.command << "\n" << joined_lines();
    }
}

// A command that prints without end is cut off at the output bound, killed, and counted as
// failed, long before its time limit: the check's memory stays bounded by that bound.
TEST_F(HostKeyCheckTest, KnownHostsCommandOutputIsBounded) {
    const fs::path flood = dir.path() / "flood.sh";
    // `exec` puts `yes` in the place of the shell, so the process that was started is the one that
    // prints.
    quorv::test::write_file(flood, "#!/bin/sh\nexec yes '[web1]:2222 ssh-ed25519 AAAA'\n");
    ::chmod(flood.c_str(), 0755);
    // Ten minutes, so that the time limit cannot be what ends the command and the output bound has
    // to do it.
    env.command_limit = std::chrono::seconds(600);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    policy.known_hosts_command = flood.string();
    ProcessLog::get().clear();
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::refuse);
    EXPECT_EQ(
        ProcessLog::get().count("KnownHostsCommand: printed more than 64 MiB, far more than the lines of "
                                "one host"),
        1u)
        << joined_lines();
}

TEST_F(HostKeyCheckTest, TrustedHostCertificatesAreCheckedWithoutFallingBack) {
    const std::string ca_line = key_part(keys().ca.public_line);
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    // The CA is trusted for every host, so the refusal for db7 below comes from the principals
    // "web*" in the certificate and not from the pattern on this line.
    write_user("@cert-authority * " + ca_line + "\n");
    const auto cert = server_key_of(keys().host_cert);
    ASSERT_TRUE(cert.certificate);
    EXPECT_EQ(cert.key_type, "ssh-ed25519");
    EXPECT_EQ(check("web7", 22, cert).kind, Kind::accept);
    EXPECT_EQ(check("db7", 22, cert),
              HostKeyDecision::refused("The server's host certificate is not for db7"));
    // With an alias the principals are compared with the alias: "webalias" matches "web*", so the
    // certificate rejected for db7 just before is now accepted.
    policy.host_key_alias = "webalias";
    EXPECT_EQ(check("db7", 22, cert).kind, Kind::accept);
    policy.host_key_alias.reset();

    struct Case {
        std::string certificate;
        std::string refusal;
    };
    std::string tampered = keys().host_cert;
    {
        std::istringstream in(tampered);
        std::string type, b64;
        in >> type >> b64;
        // Flip a bit inside the signature (near the end of the blob).
        char& c = b64[b64.size() - 10];
        // Picks a letter that is sure to differ from the present one, so the blob always changes
        // while its base64 stays well formed.
        c = c == 'A' ? 'B' : 'A';
        tampered = type + " " + b64;
    }
    // The first three are signed by the trusted CA and the fourth is a damaged copy of such a
    // certificate. All four end in a refusal, without a fallback to the plain key.
    const std::vector<Case> cases{
        {keys().user_cert, "The server presented a user certificate as its host key"},
        {keys().expired_cert, "The server's host certificate is not valid now"},
        {keys().no_principals, "The server's host certificate lists no principals"},
        {tampered, "The server's host key cannot be read: bad certificate"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(check("web7", 22, server_key_of(c.certificate)), HostKeyDecision::refused(c.refusal));

    // The CA signs with Ed25519, which this list leaves out. The certificate is otherwise good, as
    // the first check showed.
    policy.ca_signature_algorithms = {"rsa-sha2-512"};
    EXPECT_EQ(check("web7", 22, cert),
              HostKeyDecision::refused(
                  "The host certificate is signed with ssh-ed25519, not in CASignatureAlgorithms"));
    policy.ca_signature_algorithms = {"ssh-ed25519"};

    // The revoked line names the plain key and not the certificate. The key inside the certificate
    // has to be looked up too, or a certificate would bring a revoked key back into use.
    write_user("@cert-authority * " + ca_line + "\n@revoked * " + key_part(keys().ed_a.public_line) + "\n");
    EXPECT_EQ(check("web7", 22, cert), HostKeyDecision::refused("The certified host key is revoked"));
}

TEST_F(HostKeyCheckTest, UntrustedCertificateFallsBackToItsPlainKey) {
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    // Web7 has both a trusted CA and the plain key ed_a. The certificate offered next comes from
    // another CA but holds ed_a, so it is treated as the plain key and accepted, with a log line
    // to tell why.
    write_user("@cert-authority web* " + key_part(keys().ca.public_line) + "\nweb7 " +
               key_part(keys().ed_a.public_line) + "\n");
    const auto other = server_key_of(keys().other_ca_cert);
    EXPECT_EQ(check("web7", 22, other).kind, Kind::accept);
    EXPECT_EQ(
        ProcessLog::get().count("No trusted CA for the host certificate of web7; checking the plain key"),
        1u);
    // The CA line is for web* only: db7 is checked by its plain key, which is not known.
    EXPECT_EQ(check("db7", 22, server_key_of(keys().host_cert)).kind, Kind::refuse);
}

TEST(HostKeyOrder, RecordedKeyTypesComeFirst) {
    const std::string all = "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,rsa-sha2-512,rsa-sha2-256";
    EXPECT_EQ(order_host_key_algorithms(all, {}), all);
    // A recorded type is a key type, not a signature algorithm: "ssh-rsa" moves both rsa-sha2
    // entries to the front. They keep their order among themselves, as do the entries left behind
    // them.
    EXPECT_EQ(order_host_key_algorithms(all, {"ssh-rsa"}),
              "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384");
    EXPECT_EQ(order_host_key_algorithms(all, {"ecdsa-sha2-nistp384", "ssh-rsa"}),
              "ecdsa-sha2-nistp384,rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp256");
    EXPECT_EQ(host_key_algorithm_key_type("ssh-ed25519-cert-v01@openssh.com"), "ssh-ed25519");
    // The security key type has "@openssh.com" in its plain name as well, so only "-cert-v01" may
    // go. For ssh-ed25519 the domain goes too.
    EXPECT_EQ(host_key_algorithm_key_type("sk-ssh-ed25519-cert-v01@openssh.com"),
              "sk-ssh-ed25519@openssh.com");
    EXPECT_EQ(host_key_algorithm_key_type("rsa-sha2-256-cert-v01@openssh.com"), "ssh-rsa");
}

TEST_F(HostKeyCheckTest, RecordedTypesAreThoseOfTheHostsPlainLines) {
    // Four lines that must be told apart: the host on port 22, the same host on 2222, a CA line
    // for it and another host. The CA's type is left out because it says nothing about the type of
    // the host's own key.
    write_user("web1 " + key_part(keys().rsa2048.public_line) + "\n[web1]:2222 " +
               key_part(keys().ecdsa.public_line) + "\n@cert-authority web1 " +
               key_part(keys().ca.public_line) + "\nother " + key_part(keys().ed_a.public_line) + "\n");
    EXPECT_EQ(recorded_host_key_types(policy, "WEB1", 22), std::vector<std::string>{"ssh-rsa"});
    EXPECT_EQ(recorded_host_key_types(policy, "web1", 2222), std::vector<std::string>{"ecdsa-sha2-nistp256"});
    EXPECT_TRUE(recorded_host_key_types(policy, "web9", 22).empty());
}

// The most this process has held at once, in KiB.
long peak_kib() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux this is in KiB and never falls during the life of the process. A difference between
    // two readings therefore shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

// `count` bytes of `c`, written in pieces so that the test itself holds little.
void append_run(std::ofstream& out, char c, std::size_t count) {
    // Pieces of 1 MiB. A count of 200 MiB takes 200 rounds and leaves 0, for which the last write
    // is empty.
    const std::string piece(1 << 20, c);
    for (; count >= piece.size(); count -= piece.size()) out << piece;
    out << piece.substr(0, count);
}

// A line that does not end (200 MiB without a line feed, before other lines or up to the file's
// end) is passed over without being held, told as the line it is, and the lines after it count
// with their own numbers.
TEST_F(HostKeyCheckTest, AnEndlessLineIsPassedOverWithASentenceAndNotHeld) {
    const fs::path kh = dir.path() / "known_hosts";
    {
        std::ofstream out(kh, std::ios::binary);
        out << "web9 " << key_part(keys().ed_a.public_line) << "\n";
        append_run(out, 'x', std::size_t{200} << 20);
        out << "\nweb1 " << key_part(keys().ed_b.public_line) << "\n";
    }
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    // Read after the file is written, so that memory used for writing it is already part of the
    // baseline.
    const long before = peak_kib();
    const auto changed = check("web1", 22, server_key_of(keys().ed_a.public_line));
    // 32 * 1024 KiB is 32 MiB, far less than the 200 MiB line, so a reader that held the line
    // would go over it.
    EXPECT_LT(peak_kib() - before, 32 * 1024) << "KiB held more than before the check";
    EXPECT_EQ(changed.kind, Kind::refuse);
    EXPECT_NE(changed.message.find(kh.string() + ":3;"), std::string::npos) << changed.message;
    EXPECT_EQ(ProcessLog::get().count("known_hosts: " + kh.string() +
                                      ":2: the line is longer than 65536 bytes and was not read"),
              1u)
        << joined_lines();

    {
        std::ofstream out(kh, std::ios::binary | std::ios::trunc);
        out << "web1 " << key_part(keys().ed_a.public_line) << "\n";
        // No line feed follows, so the long line ends with the file. It must still be logged once,
        // and the good line before it must still count.
        append_run(out, 'y', std::size_t{200} << 20);
    }
    ProcessLog::get().clear();
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
    EXPECT_EQ(ProcessLog::get().count("known_hosts: " + kh.string() +
                                      ":2: the line is longer than 65536 bytes and was not read"),
              1u)
        << joined_lines();
}

// A line of exactly the limit is still read.
TEST_F(HostKeyCheckTest, ALineOfTheLimitIsRead) {
    // The space at the end opens the comment field. The filler goes there, so the line grows to
    // the limit while its host and key stay valid.
    std::string line = "web1 " + key_part(keys().ed_a.public_line) + " ";
    line += std::string(knownhosts::kKnownHostsLineMax - line.size(), 'c');
    ASSERT_EQ(line.size(), knownhosts::kKnownHostsLineMax);
    write_user(line + "\n");
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
    // One byte more and the line is dropped, which leaves the host unknown. The line feed is not
    // part of the count, since the line accepted above had one as well.
    write_user(line + "c\n");
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::refuse);
}

// A known_hosts path that is a pipe or a device is not read (it may never end): the check goes on
// with the other files.
TEST_F(HostKeyCheckTest, APipeOrADeviceIsNotRead) {
    const fs::path fifo = dir.path() / "known_hosts";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally waits for a writer, and /dev/zero has no end, so reading
    // either would hang the test. The key stands only in the third file, and acceptance proves
    // that the check got there.
    policy.user_known_hosts_files = {fifo.string(), "/dev/zero", (dir.path() / "known_hosts2").string()};
    quorv::test::write_file(dir.path() / "known_hosts2", "web1 " + key_part(keys().ed_a.public_line) + "\n");
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    EXPECT_EQ(check("web1", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
}

// A file of a million lines whose host is on the last one: found, and the lines before it are
// not kept.
TEST_F(HostKeyCheckTest, AMillionLinesWithTheHostLast) {
    const fs::path kh = dir.path() / "known_hosts";
    const std::string other = " " + key_part(keys().ed_b.public_line) + "\n";
    {
        std::ofstream out(kh, std::ios::binary);
        std::string block;
        for (int i = 0; i < 999999; ++i) {
            block += "host" + std::to_string(i) + ".example.test" + other;
            // Written out in blocks of about 1 MiB, which avoids both a million small writes and
            // holding the whole file. What is left goes out after the loop.
            if (block.size() > (1 << 20)) {
                out << block;
                block.clear();
            }
        }
        out << block << "last.example.test " << key_part(keys().ed_a.public_line) << "\n";
    }
    policy.strict_host_key_checking = StrictHostKeyChecking::yes;
    EXPECT_EQ(check("last.example.test", 22, server_key_of(keys().ed_a.public_line)).kind, Kind::accept);
    EXPECT_EQ(check("host999998.example.test", 22, server_key_of(keys().ed_b.public_line)).kind,
              Kind::accept);
    // The first line with a wrong key must still be reported with its own number, although nearly
    // a million lines follow it.
    const auto changed = check("host0.example.test", 22, server_key_of(keys().ed_a.public_line));
    EXPECT_EQ(changed.kind, Kind::refuse);
    EXPECT_NE(changed.message.find(kh.string() + ":1;"), std::string::npos) << changed.message;
}

}  // namespace
}  // namespace quorv::ssh::hostkeys::test
