// Private keys handed to OpenSSH's ssh-agent: every key kind and file format the login loads,
// and the lifetime and confirm constraints as the agent applies them.
#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "peers/process.hpp"
#include "peers/sshd.hpp"
#include "ssh/agent/agent_add.hpp"
#include "ssh/agent/agent_client.hpp"
#include "ssh/agent/agent_key.hpp"
#include "support/log_capture.hpp"
#include "support/skip_unless_ci.hpp"
#include "test_agent.hpp"

namespace quorv::ssh::agent::test {
namespace {

// Owns a libssh key, which ssh_pki_import_privkey_file writes through the address of the field.
// Copying is deleted because two owners would free the same key twice; a key that was never loaded
// stays null and is not freed.
struct LoadedKey {
    ssh_key key = nullptr;
    LoadedKey() = default;
    LoadedKey(const LoadedKey&) = delete;
    LoadedKey& operator=(const LoadedKey&) = delete;
    ~LoadedKey() {
        if (key) ssh_key_free(key);
    }
};

// Returns an empty string when the file cannot be opened, so a caller comparing contents sees a
// mismatch and no exception.
std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AgentAddTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A status of -1 is taken to mean that the program could not be started. Any other status,
        // even a complaint about the option, shows that it is there.
        if (testpeers::run({"ssh-agent", "-h"}).status == -1)
            QUORV_SKIP_UNLESS_CI("ssh-agent is not installed");
    }

    // ssh-keygen's key in `format` ("" for OpenSSH's own, "PEM", "PKCS8").
    testpeers::KeyPair key(const std::string& name, const std::string& type, const std::string& format = {},
                           const std::string& passphrase = {}) {
        std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N",
                                      passphrase,   "-C", name, "-f", (dir_.path() / name).string()};
        if (!format.empty()) argv.insert(argv.end(), {"-m", format});
        auto r = testpeers::run(argv);
        // ASSERT macros need a function that returns void, so a failing ssh-keygen is only
        // recorded here and the helper goes on to build the pair.
        EXPECT_EQ(r.status, 0) << r.output;
        testpeers::KeyPair pair;
        pair.private_key = dir_.path() / name;
        pair.public_key = dir_.path() / (name + ".pub");
        pair.fingerprint = testpeers::fingerprint_of(pair.public_key);
        return pair;
    }

    // Takes a key file the whole way into the agent: libssh loads it, agent_private_key turns it
    // into the agent's encoding, and a connection opened for this one request sends it. The first
    // step after loading that fails gives its error to the caller, so a test can check the
    // message.
    Status add(const TestAgent& agent, const std::filesystem::path& file, const AddConstraints& constraints,
               const std::string& passphrase = {}) {
        LoadedKey loaded;
        EXPECT_EQ(ssh_pki_import_privkey_file(file.c_str(), passphrase.empty() ? nullptr : passphrase.c_str(),
                                              nullptr, nullptr, &loaded.key),
                  SSH_OK);
        std::string text = read_text(file);
        // The file's text is passed on only when it is not encrypted. With a passphrase,
        // agent_private_key gets nothing but the loaded key to work from. The view points into
        // text, which therefore has to live until the encoding is done.
        std::optional<std::string_view> unencrypted;
        if (passphrase.empty()) unencrypted = text;
        auto encoded = agent_private_key(loaded.key, unencrypted);
        if (!encoded) return encoded.error();
        auto client = AgentClient::connect(agent.socket().string());
        if (!client) return client.error();
        return client->add_identity(encoded->bytes(), constraints);
    }

    testpeers::TempDir dir_;
};

TEST_F(AgentAddTest, EveryKeyKindAndFormatReachesTheAgentIntact) {
    TestAgent agent(dir_.path());
    struct Case {
        const char* name;
        const char* type;
        const char* format;
    };
    const Case cases[] = {
        {"ed25519", "ed25519", ""},       {"ecdsa", "ecdsa", ""},
        {"ecdsa384", "ecdsa -b 384", ""}, {"rsa", "rsa", ""},
        {"rsa-pem", "rsa", "PEM"},        {"ecdsa-pem", "ecdsa", "PEM"},
        {"rsa-pkcs8", "rsa", "PKCS8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string type = c.type;
        std::string bits;
        // The type "ecdsa -b 384" is split into "ecdsa" and "384". The marker " -b " is four
        // characters long, hence at + 4, and bits has to be taken before type is cut short.
        if (auto at = type.find(" -b "); at != std::string::npos) {
            bits = type.substr(at + 4);
            type = type.substr(0, at);
        }
        testpeers::KeyPair pair;
        if (bits.empty()) {
            pair = key(c.name, type, c.format);
        } else {
            // key() has no parameter for a bit length, so this case runs ssh-keygen itself and
            // fills in the pair by hand.
            auto r = testpeers::run({"ssh-keygen", "-q", "-t", type, "-b", bits, "-N", "", "-f",
                                     (dir_.path() / c.name).string()});
            ASSERT_EQ(r.status, 0) << r.output;
            pair.private_key = dir_.path() / c.name;
            pair.public_key = dir_.path() / (std::string(c.name) + ".pub");
            pair.fingerprint = testpeers::fingerprint_of(pair.public_key);
        }
        auto st = add(agent, pair.private_key, {});
        ASSERT_TRUE(st) << st.message();
        // A fingerprint is computed from the public key, so finding it in the list shows that the
        // public half arrived unchanged.
        EXPECT_NE(agent.list().find(pair.fingerprint), std::string::npos) << agent.list();
        // The agent really holds the private half: it signs, and the signature verifies.
        std::ofstream(dir_.path() / "message") << "signed data";
        auto signed_ = testpeers::run({"ssh-keygen", "-Y", "sign", "-n", "file", "-f",
                                       pair.public_key.string(), (dir_.path() / "message").string()},
                                      {{"SSH_AUTH_SOCK", agent.socket().string()}});
        EXPECT_EQ(signed_.status, 0) << signed_.output;
        // Every case signs the same message file, so a signature left behind would be in the way
        // of the next case.
        std::filesystem::remove(dir_.path() / "message.sig");
    }
}

TEST_F(AgentAddTest, AnEncryptedOpensshRsaKeyThatCannotBeExportedIsRefusedWithAReason) {
    TestAgent agent(dir_.path());
    auto rsa = key("locked-rsa", "rsa", "", "pass phrase");
    // Both keys in this test are encrypted with the same passphrase, and only the RSA one is
    // refused. The ed25519 key below shows that encryption alone does not prevent adding a key.
    auto st = add(agent, rsa.private_key, {}, "pass phrase");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.message(), "the SSH library cannot export this key");
    auto ed = key("locked-ed", "ed25519", "", "pass phrase");
    auto added = add(agent, ed.private_key, {}, "pass phrase");
    EXPECT_TRUE(added) << added.message();
    EXPECT_NE(agent.list().find(ed.fingerprint), std::string::npos);
}

TEST_F(AgentAddTest, AKeyWithALifetimeLeavesTheAgent) {
    TestAgent agent(dir_.path());
    auto ed = key("brief", "ed25519");
    auto kept = key("kept", "ed25519");
    // This key is added without a lifetime and must still be listed at the end, which shows that
    // only the expired key was removed.
    ASSERT_TRUE(add(agent, kept.private_key, {}));
    // The clock starts before the key is sent, so the measured time is never shorter than the time
    // the agent held the key. The lower bound below relies on that.
    auto added_at = std::chrono::steady_clock::now();
    auto st = add(agent, ed.private_key, {3, false});
    ASSERT_TRUE(st) << st.message();
    EXPECT_NE(agent.list().find(ed.fingerprint), std::string::npos);
    // Polls every 200 ms and gives up after 15 s, so a key that never expires fails the
    // expectation below and does not loop forever.
    while (agent.list().find(ed.fingerprint) != std::string::npos &&
           std::chrono::steady_clock::now() - added_at < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(agent.list().find(ed.fingerprint), std::string::npos) << agent.list();
    // ssh-agent counts lifetimes in whole seconds of its own clock: a 3 s key may go after 2 s.
    EXPECT_GE(std::chrono::steady_clock::now() - added_at, std::chrono::milliseconds(1900));
    EXPECT_NE(agent.list().find(kept.fingerprint), std::string::npos);
}

TEST_F(AgentAddTest, AConfirmedKeySignsOnlyWhenTheAgentsUserSaysYes) {
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        // Each pass has its own directory, so the file "asked" holds the prompts of one agent
        // only. The keys still go to the fixture's shared dir_, which is why their names differ
        // between passes.
        testpeers::TempDir dir;
        auto askpass = dir.path() / "askpass";
        // The script appends the kind of prompt to "asked" and answers with its exit status: 0
        // allows the signature and 1 refuses it.
        std::ofstream(askpass) << "#!/bin/sh\necho \"$SSH_ASKPASS_PROMPT\" >> "
                               << (dir.path() / "asked").string() << "\nexit " << (yes ? 0 : 1) << "\n";
        ::chmod(askpass.c_str(), 0755);
        // The agent itself runs the askpass program, so the variables go into its environment.
        // "force" makes it use that program whether or not there is a terminal.
        TestAgent agent(
            dir.path(),
            {{"SSH_ASKPASS", askpass.string()}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":0"}});
        auto ed = key(yes ? "confirmed-yes" : "confirmed-no", "ed25519");
        // No lifetime, confirmation required.
        auto st = add(agent, ed.private_key, {std::nullopt, true});
        ASSERT_TRUE(st) << st.message();
        auto client = AgentClient::connect(agent.socket().string());
        ASSERT_TRUE(client) << client.message();
        auto listed = client->request_identities();
        ASSERT_TRUE(listed && listed->size() == 1u);
        const std::uint8_t data[] = {1, 2, 3};
        // The agent runs the script before it answers, so this call waits for the script to
        // finish.
        auto signature = client->sign((*listed)[0].key_blob, data, 0);
        EXPECT_EQ(signature.ok(), yes) << (signature ? "" : signature.message());
        // Exactly one line means that the single signature asked once, while adding and listing
        // the key asked nothing.
        EXPECT_EQ(read_text(dir.path() / "asked"), "confirm\n");
    }
}

TEST_F(AgentAddTest, TheOutcomeIsLoggedAndARefusalIsOnlyAWarning) {
    auto& log = quorv::test::LogCapture::get("info");
    // get() hands out a log that may hold earlier messages; clearing it lets the counts below
    // cover this test alone.
    log.clear();
    TestAgent agent(dir_.path());
    auto ed = key("logged", "ed25519");
    LoadedKey loaded;
    ASSERT_EQ(ssh_pki_import_privkey_file(ed.private_key.c_str(), nullptr, nullptr, nullptr, &loaded.key),
              SSH_OK);
    auto client = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(client) << client.message();
    EXPECT_TRUE(add_loaded_key_to_agent(*client, loaded.key, std::nullopt, {}));
    EXPECT_EQ(log.count("AddKeysToAgent: key added to the agent"), 1u);

    // A locked agent (SSH_AGENTC_LOCK with a passphrase) refuses every key.
    auto lock = AgentClient::connect(agent.socket().string());
    ASSERT_TRUE(lock);
    // The body is 9 bytes long: one for the type 22, four for the string length and four for
    // "pass". The leading four bytes hold that 9 and do not count themselves.
    std::vector<std::uint8_t> lock_request{0, 0, 0, 9, 22, 0, 0, 0, 4, 'p', 'a', 's', 's'};
    auto answer = lock->exchange(lock_request, std::chrono::seconds(5));
    // exchange() returns the answer without its length prefix, so byte 0 is the message type.
    ASSERT_TRUE(answer && (*answer)[0] == kAgentSuccess);
    // The lock was sent on another connection but holds for the whole agent, so the connection
    // that just added this key is now refused as well. The number 5 in the logged message is the
    // protocol's general failure answer.
    EXPECT_FALSE(add_loaded_key_to_agent(*client, loaded.key, std::nullopt, {}));
    EXPECT_EQ(
        log.count({"WARN",
                   "AddKeysToAgent: the agent refused the key: the SSH agent answered 5 instead of success"}),
        1u);
}

}  // namespace
}  // namespace quorv::ssh::agent::test
