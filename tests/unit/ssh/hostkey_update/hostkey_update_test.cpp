// Host-key rotation against real known_hosts files and keys made by ssh-keygen, driven by
// synthetic announcements (libssh 0.10 answers real ones inside itself).
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../../logging/capture_sink.hpp"
#include "crypto/encoding.hpp"
#include "logging/filter.hpp"
#include "logging/subscriber.hpp"
#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/hostkey_update/hostkey_update.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::hostkey_update {
namespace {

namespace fs = std::filesystem;
namespace kh = knownhosts;
using Action = AnnouncementOutcome::Action;

// Every line the process logs from debug up.
class Log {
  public:
    // The first call installs the capturing subscriber for the whole process and later calls reuse
    // it. Lines logged before that first call are not captured.
    static Log& get() {
        static Log log;
        return log;
    }
    // The captured lines are shared by all tests here, so a test that counts lines has to start
    // from an empty list.
    void clear() {
        std::lock_guard lock(lines_->mutex);
        lines_->lines.clear();
    }
    // Counts lines that contain `text`, not occurrences: a line holding it twice counts once.
    std::size_t count(std::string_view text) const {
        std::lock_guard lock(lines_->mutex);
        return static_cast<std::size_t>(
            std::count_if(lines_->lines.begin(), lines_->lines.end(),
                          [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }
    // How many lines end with `text`.
    std::size_t ending(std::string_view text) const {
        std::lock_guard lock(lines_->mutex);
        return static_cast<std::size_t>(
            std::count_if(lines_->lines.begin(), lines_->lines.end(), [&](std::string_view l) {
                while (l.ends_with('\n')) l.remove_suffix(1);
                // Trailing newlines are cut from the view first, as they would defeat the
                // comparison; the stored line is not changed.
                return l.ends_with(text);
            }));
    }
    std::string all() const {
        std::lock_guard lock(lines_->mutex);
        std::string out;
        for (const auto& l : lines_->lines) out += l + "\n";
        return out;
    }

  private:
    // The line store is shared with the sink, which the subscriber owns: the sink appends while
    // this class reads, so both go through the mutex kept in the store.
    Log() : lines_(std::make_shared<quorv::test::CapturedLines>()) {
        auto subscriber = std::make_shared<logging::Subscriber>();
        subscriber->add_output(logging::Filter::from_value("debug"), false,
                               std::make_unique<quorv::test::CaptureSink>(lines_));
        logging::install_global(subscriber);
    }
    std::shared_ptr<quorv::test::CapturedLines> lines_;
};

// One key in the forms the tests need: text for known_hosts files, fingerprint for expected log
// lines, `parsed` for announcements and `server` for the key a connection was made with.
struct Key {
    std::string line;  // "type base64"
    std::string fingerprint;
    kh::ParsedPublicKey parsed;
    hostkeys::ServerHostKey server;
};

// Only the first two words of the public line are kept, so a trailing key comment never reaches
// the expected file contents. `parsed` is built from the decoded bytes and `server` from the
// base64 text of the same key.
Key make(const fs::path& dir, const std::string& name, const std::string& type) {
    auto pair = testpeers::make_key(dir, name, type);
    std::istringstream in(pair.public_line);
    std::string t, b64;
    in >> t >> b64;
    Key key;
    key.line = t + " " + b64;
    key.fingerprint = pair.fingerprint;
    auto blob = crypto::base64_decode(b64);
    key.parsed = kh::parse_public_key(*blob, true).value();
    key.server = hostkeys::server_host_key_from(HostKey{"", 22, t, "", b64, {}});
    return key;
}

struct Keys {
    // Must stay the first member: members are initialised in declaration order, and each key below
    // is written into this directory.
    testpeers::TempDir dir{"quorv-rotation-keys"};
    Key ed_a = make(dir.path(), "ed_a", "ed25519");
    Key ed_b = make(dir.path(), "ed_b", "ed25519");
    Key ecdsa = make(dir.path(), "ecdsa", "ecdsa");
    Key rsa = make(dir.path(), "rsa", "rsa");
};

// The keys are made once, on first use, and shared by all tests, so a test must not change them.
Keys& keys() {
    static Keys k;
    return k;
}

// Returns when the coroutine has finished, because the context then has no work left. `detached`
// discards an exception that leaves the task, so callers judge the result by files and log lines.
void run(boost::asio::awaitable<void> task) {
    boost::asio::io_context io;
    boost::asio::co_spawn(io, std::move(task), boost::asio::detached);
    io.run();
}

class RotationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Makes the shared keys before the log is cleared, so nothing logged while making them is
        // counted by the first test.
        keys();
        Log::get().clear();
        policy.user_known_hosts_files = {first().string(), second().string()};
        policy.global_known_hosts_files = {(dir.path() / "global").string()};
        policy.host_key_algorithms = {"ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512", "rsa-sha2-256"};
        policy.known_hosts_check = true;
        // The tests use three values: 0 turns updates off, 1 applies them without a question, 2
        // asks the user first.
        policy.update_host_keys = 1;
        // Reads `address` at the time of the call, so a test can set it after SetUp; unset means
        // that the host has no known address.
        resolver = [this](std::string_view, std::uint16_t) { return address; };
        state.enabled = true;
    }
    fs::path first() const { return dir.path() / "known_hosts"; }
    fs::path second() const { return dir.path() / "known_hosts2"; }
    // Calls within one test share `state`, so a second call acts as a second announcement on the
    // same connection unless the test resets it.
    AnnouncementOutcome announce(const std::vector<Key>& announced, std::string host = "web1",
                                 std::uint16_t port = 22) {
        std::vector<kh::ParsedPublicKey> parsed;
        for (const auto& k : announced) parsed.push_back(k.parsed);
        return receive_server_host_keys(state, policy, host, port, parsed, resolver);
    }
    UpdateTask task(HostKeyUpdate update) {
        UpdateTask t;
        // The task gets its own copy of the policy, so a later change to `policy` does not reach a
        // task already built. `confirm` stays empty unless the test sets it.
        t.policy = std::make_shared<const sshconf::HostKeyPolicy>(policy);
        t.host = "web1";
        t.update = std::move(update);
        return t;
    }

    testpeers::TempDir dir{"quorv-rotation"};
    sshconf::HostKeyPolicy policy;
    HostKeyUpdateState state;
    hostkeys::AddressResolver resolver;
    std::optional<std::string> address;
};

TEST_F(RotationTest, TakingPartNeedsTheKeyInTheUserFile) {
    const auto& a = keys().ed_a;
    quorv::test::write_file(first(), "web1 " + a.line + "\n");
    EXPECT_TRUE(allow_host_key_updates(policy, "web1", 22, a.server, false, resolver));
    // Each switch is turned off alone and then restored, so each refusal has one cause.
    policy.update_host_keys = 0;
    EXPECT_FALSE(allow_host_key_updates(policy, "web1", 22, a.server, false, resolver));
    policy.update_host_keys = 1;
    policy.known_hosts_check = false;
    EXPECT_FALSE(allow_host_key_updates(policy, "web1", 22, a.server, false, resolver));
    policy.known_hosts_check = true;

    // The key is now known only from the global file, which is not enough. Below, the same call
    // passes when just its fifth argument changes to true.
    fs::remove(first());
    quorv::test::write_file(dir.path() / "global", "web1 " + a.line + "\n");
    EXPECT_FALSE(allow_host_key_updates(policy, "web1", 22, a.server, false, resolver));
    EXPECT_EQ(Log::get().count("host key not in UserKnownHostsFile; disabling UpdateHostKeys"), 1u);
    EXPECT_TRUE(allow_host_key_updates(policy, "web1", 22, a.server, true, resolver));

    policy.check_host_ip = true;
    address = "192.0.2.7";
    quorv::test::write_file(first(), "web1 " + a.line + "\n");
    quorv::test::write_file(dir.path() / "global", "192.0.2.7 " + a.line + "\n");
    EXPECT_FALSE(allow_host_key_updates(policy, "web1", 22, a.server, false, resolver));
    EXPECT_EQ(Log::get().count("host key found in GlobalKnownHostsFile; disabling UpdateHostKeys"), 1u);
    quorv::test::write_file(first(), "web1 " + a.line + "\n192.0.2.7 " + a.line + "\n");
    EXPECT_TRUE(allow_host_key_updates(policy, "web1", 22, a.server, false, resolver));
    // The fifth argument, which let a key through above, does not override the minimum RSA size.
    // The test relies on the generated key being shorter than 4096 bits.
    policy.required_rsa_size = 4096;
    EXPECT_FALSE(allow_host_key_updates(policy, "web1", 22, keys().rsa.server, true, resolver));
}

TEST_F(RotationTest, AnnouncementsAreTakenOnceAndOnlyWhenEnabled) {
    quorv::test::write_file(first(), "web1 " + keys().ed_a.line + "\n");
    // While updates are disabled, announcements are ignored without setting `seen`, so repeating
    // them is no error and the first one after enabling is still accepted.
    state.enabled = false;
    EXPECT_EQ(announce({keys().ed_a}).action, Action::done);
    EXPECT_EQ(announce({keys().ed_a}).action, Action::done);
    EXPECT_FALSE(state.seen);
    state.enabled = true;
    EXPECT_EQ(announce({keys().ed_a}).action, Action::done);
    EXPECT_EQ(Log::get().count("no new or deprecated keys from server"), 1u);
    // The previous announcement changed nothing but still used up the single one allowed, so this
    // repeat is a protocol error.
    EXPECT_EQ(announce({keys().ed_a}).action, Action::protocol_error);
    EXPECT_EQ(Log::get().count("web1:22: server already sent hostkeys"), 1u);
}

TEST_F(RotationTest, DuplicatedOrNotPermittedKeys) {
    quorv::test::write_file(first(), "web1 " + keys().ed_a.line + "\n");
    // One duplicate discards the whole announcement: ed_b is new and would otherwise need a proof,
    // yet the server is not asked.
    EXPECT_EQ(announce({keys().ed_b, keys().rsa, keys().rsa}).action, Action::done);
    EXPECT_EQ(Log::get().count("received duplicated ssh-rsa host key"), 1u);
    EXPECT_EQ(Log::get().count("asking server"), 0u);

    // Enabled and not yet seen, as on a new connection; without the reset the next call would be
    // refused as a repeat.
    state = {true, false};
    // The list holds signature algorithms, while the key's own type is ssh-rsa: "rsa-sha2-512" has
    // to admit the RSA key. The Ed25519 key is filtered out, which leaves one key to prove.
    policy.host_key_algorithms = {"rsa-sha2-512"};
    auto outcome = announce({keys().ed_b, keys().rsa});
    EXPECT_EQ(Log::get().count("ssh-ed25519 key not permitted by HostkeyAlgorithms"), 1u);
    ASSERT_EQ(outcome.action, Action::prove_and_update);
    ASSERT_EQ(outcome.to_prove.size(), 1u);
    EXPECT_EQ(outcome.to_prove[0].plain_blob, keys().rsa.parsed.plain_blob);
    state = {true, false};
    // An empty list permits no key rather than all of them, so the announcement counts as having
    // none.
    policy.host_key_algorithms.clear();
    EXPECT_EQ(announce({keys().ed_b}).action, Action::done);
    EXPECT_EQ(Log::get().count("server sent no hostkeys"), 1u);
}

TEST_F(RotationTest, LinesItCannotRewriteStopTheUpdate) {
    const std::string a = keys().ed_a.line;
    struct Case {
        std::string file;
        std::optional<std::string> address;
        std::string message;
    };
    const std::string complex =
        "CA/revocation marker, manual host list or wildcard host pattern found, skipping UserKnownHostsFile "
        "update";
    const std::vector<Case> cases{
        {"web1,web2,web3 " + a + "\n", {}, complex},
        {"web* " + a + "\n", {}, complex},
        {"web1 " + a + "\n@revoked web1 " + keys().ecdsa.line + "\n", {}, complex},
        {"web1,192.0.2.9 " + a + "\n", "192.0.2.7",
         "host key found matching a different name/address, skipping UserKnownHostsFile update"},
        {"web1 " + a + "\nweb1 " + keys().ecdsa.line + "\nother " + keys().ecdsa.line + "\n",
         {},
         "key(s) for web1 exist under other names; skipping UserKnownHostsFile update"},
    };
    for (const auto& c : cases) {
        Log::get().clear();
        state = {true, false};
        quorv::test::write_file(first(), c.file);
        policy.check_host_ip = c.address.has_value();
        address = c.address;
        // ed_b is new in each case, so without the blocking line the outcome would be a request
        // for proof; `done` shows that the update stopped.
        EXPECT_EQ(announce({keys().ed_a, keys().ed_b}).action, Action::done) << c.file;
        EXPECT_EQ(Log::get().count(c.message), 1u) << c.file << Log::get().all();
    }
}

TEST_F(RotationTest, NewKeysAskForAProofAndLoopbackAddressesAreDropped) {
    quorv::test::write_file(first(), "[web1]:2222 " + keys().ed_a.line + "\n");
    policy.check_host_ip = true;
    address = "127.0.0.1";
    auto outcome = announce({keys().ed_a, keys().ecdsa}, "web1", 2222);
    ASSERT_EQ(outcome.action, Action::prove_and_update);
    EXPECT_EQ(Log::get().count("asking server to prove ownership for 1 keys"), 1u);
    EXPECT_EQ(outcome.update.host_name, "[web1]:2222");
    EXPECT_FALSE(outcome.update.address_name);
    // Runs parallel to the announced keys: ed_a is already in the file and ecdsa is not, so only
    // the second has to be proved.
    EXPECT_EQ(outcome.update.matched, (std::vector<bool>{true, false}));
    ASSERT_EQ(outcome.to_prove.size(), 1u);
    EXPECT_EQ(outcome.to_prove[0].plain_blob, keys().ecdsa.parsed.plain_blob);
}

// Only ed_a is announced, so ed_b in the first file and ecdsa in the second are obsolete. No key
// is new, hence `update` without a proof, and an empty proof callback is enough.
TEST_F(RotationTest, RetiringKeysNeedsNoProofAndRewritesTheFirstFile) {
    quorv::test::write_file(first(), "# mine\nweb1 " + keys().ed_a.line + "\nweb1 " + keys().ed_b.line +
                                         "\nother " + keys().rsa.line + "\n");
    quorv::test::write_file(second(), "web1 " + keys().ecdsa.line + "\n");
    auto outcome = announce({keys().ed_a});
    ASSERT_EQ(outcome.action, Action::update) << Log::get().all();
    EXPECT_TRUE(outcome.to_prove.empty());
    run(update_user_known_hosts(task(outcome.update), {}));
    // The user's comment and the line of another host survive the rewrite; only the retired key's
    // line goes.
    EXPECT_EQ(quorv::test::read_file(first()),
              "# mine\nweb1 " + keys().ed_a.line + "\nother " + keys().rsa.line + "\n");
    // The second file loses its only line but is kept as an empty file.
    EXPECT_EQ(quorv::test::read_file(second()), "");
    EXPECT_EQ(Log::get().count("web1:22: Deprecating obsolete hostkey: ED25519 " + keys().ed_b.fingerprint),
              1u);
    EXPECT_EQ(Log::get().count("web1:22: Deprecating obsolete hostkey: ECDSA " + keys().ecdsa.fingerprint),
              1u);
    EXPECT_EQ(Log::get().count("Learned new hostkey"), 0u);
    // `ending` is needed because the first path is a prefix of the second: "known_hosts" also
    // occurs in "known_hosts2", so `count` would find two lines.
    EXPECT_EQ(Log::get().ending("Updated the host keys of web1 in " + first().string()), 1u);
    EXPECT_EQ(Log::get().ending("Updated the host keys of web1 in " + second().string()), 1u);

    // Nothing left to change: no rewrite, no log; a missing second file is passed over.
    fs::remove(second());
    Log::get().clear();
    // The modification time also reveals a rewrite with identical contents, which comparing the
    // text would miss.
    const auto before = fs::last_write_time(first());
    run(apply_host_key_update(task(HostKeyUpdate{{keys().ed_a.parsed}, {true}, {}, "web1", {}}), {}));
    EXPECT_EQ(fs::last_write_time(first()), before);
    EXPECT_EQ(Log::get().count("Updated the host keys"), 0u);
    EXPECT_EQ(Log::get().count("failed"), 0u);
}

TEST_F(RotationTest, ProvedKeysAreLearnedAndDisregardedOnesSkipped) {
    quorv::test::write_file(first(), "web1 " + keys().ed_a.line + "\n");
    // ed_a is marked as known, so a proof answers for two keys, ecdsa and then rsa, one byte each:
    // 0 means proved and 1 means disregarded.
    HostKeyUpdate update{{keys().ed_a.parsed, keys().ecdsa.parsed, keys().rsa.parsed},
                         {true, false, false},
                         {},
                         "web1",
                         "192.0.2.7"};
    // Wraps a canned answer as the callback the update awaits. The inner lambda is a coroutine
    // that reads `answer` from its closure, so the callback must outlive the awaitable it
    // returned.
    auto proof = [](std::optional<HostKeyProof> answer) -> PendingProof {
        return [answer]() -> boost::asio::awaitable<std::optional<HostKeyProof>> { co_return answer; };
    };
    // One byte too few: nothing at all.
    run(update_user_known_hosts(task(update), proof(HostKeyProof{std::vector<std::uint8_t>{0}})));
    EXPECT_EQ(quorv::test::read_file(first()), "web1 " + keys().ed_a.line + "\n");
    EXPECT_EQ(Log::get().count("Learned new hostkey"), 0u);
    // Rejected, failed, or the connection ended: nothing written.
    run(update_user_known_hosts(task(update), proof(HostKeyProof{ProofError{true, "request failed"}})));
    EXPECT_EQ(Log::get().count("Server failed to confirm ownership of private host keys"), 1u);
    run(update_user_known_hosts(task(update), proof(HostKeyProof{ProofError{false, "bad signature"}})));
    EXPECT_EQ(Log::get().count("Host key update for web1:22 stopped: bad signature"), 1u);
    run(update_user_known_hosts(task(update), proof(std::nullopt)));
    EXPECT_EQ(quorv::test::read_file(first()), "web1 " + keys().ed_a.line + "\n");

    // The RSA proof disregarded: the ECDSA key is learned under both names.
    run(update_user_known_hosts(task(update), proof(HostKeyProof{std::vector<std::uint8_t>{0, 1}})));
    EXPECT_EQ(Log::get().count("web1:22: Learned new hostkey: ECDSA " + keys().ecdsa.fingerprint), 1u);
    EXPECT_EQ(Log::get().count("Learned new hostkey: RSA"), 0u);
    EXPECT_EQ(Log::get().count("Updated the host keys of web1,192.0.2.7 in " + first().string()), 1u);
    const std::string text = quorv::test::read_file(first());
    EXPECT_NE(text.find(keys().ecdsa.line), std::string::npos) << text;
    EXPECT_EQ(text.find(keys().rsa.line), std::string::npos) << text;
    // ssh-keygen looks the address up independently, proving that the new entry is found by
    // address as well as by host name. The 30 characters cover the key type and the start of its
    // base64; the full line was checked in the file above.
    auto found = testpeers::run({"ssh-keygen", "-F", "192.0.2.7", "-f", first().string()});
    EXPECT_NE(found.output.find(keys().ecdsa.line.substr(0, 30)), std::string::npos) << found.output;
}

TEST_F(RotationTest, AskModeWritesOnlyWhenTheUserAccepts) {
    policy.update_host_keys = 2;
    quorv::test::write_file(first(), "web1 " + keys().ed_a.line + "\nweb1 " + keys().ed_b.line + "\n");
    const std::string original = quorv::test::read_file(first());
    // No new key, one to retire: ed_b is the only possible change, so its line in the file shows
    // whether the update was applied.
    HostKeyUpdate update{{keys().ed_a.parsed}, {true}, {keys().ed_b.parsed}, "web1", {}};
    // No window: change lines logged, nothing written.
    run(apply_host_key_update(task(update), {}));
    EXPECT_EQ(Log::get().count("Deprecating obsolete hostkey: ED25519"), 1u);
    EXPECT_EQ(quorv::test::read_file(first()), original);

    std::vector<std::pair<std::string, std::string>> asked;
    // Builds a confirm callback that records the title and message it was given and replies with
    // `yes`. It holds `asked` by reference, so the vector must outlive the runs.
    auto answer = [&asked](bool yes) -> ConfirmUpdate {
        return [&asked, yes](std::string title, std::string message) -> boost::asio::awaitable<bool> {
            asked.emplace_back(std::move(title), std::move(message));
            co_return yes;
        };
    };
    auto declined = task(update);
    declined.confirm = answer(false);
    run(apply_host_key_update(std::move(declined), {}));
    EXPECT_EQ(quorv::test::read_file(first()), original);
    // Exactly one question so far: the run without a callback recorded none, and the declined run
    // asked once for the whole update.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "Accept updated hostkeys?");
    EXPECT_EQ(
        asked[0].second,
        "The server has updated its host keys.\nThese changes were verified by the server's existing trusted "
        "key.\nDeprecating obsolete hostkey: ED25519 " +
            keys().ed_b.fingerprint);

    auto accepted = task(update);
    accepted.confirm = answer(true);
    run(apply_host_key_update(std::move(accepted), {}));
    // Same update, different answer: only acceptance removes the line of ed_b.
    EXPECT_EQ(quorv::test::read_file(first()), "web1 " + keys().ed_a.line + "\n");
}

// The pairs keep the order of the input, and the type is that of the key itself: an RSA key is
// "ssh-rsa", not one of the rsa-sha2 signature names.
TEST(RotationFormat, PairsAndLabels) {
    const auto pairs = host_key_pairs({keys().rsa.parsed, keys().ecdsa.parsed, keys().ed_a.parsed});
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].key_type, "ssh-rsa");
    EXPECT_EQ(pairs[1].key_type, "ecdsa-sha2-nistp256");
    EXPECT_EQ(pairs[2].key_type, "ssh-ed25519");
    EXPECT_EQ(pairs[2].key_blob, keys().ed_a.parsed.plain_blob);
    sshconf::HostKeyPolicy md5;
    // The policy's hash choice decides the fingerprint format in the change lines, visible here as
    // the "MD5:" prefix.
    md5.fingerprint_hash = "md5";
    const auto lines = describe_new_host_keys({keys().rsa.parsed}, md5);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("Learned new hostkey: RSA MD5:")) << lines[0];
}

}  // namespace
}  // namespace quorv::ssh::hostkey_update
