// The SSH key store's commands through the real dispatcher on a real vault, with keys made by
// ssh-keygen and openssl; and the key-file inspection the key picker asks for.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <future>

#include <cstdlib>

#include "../ssh/keys/key_tools.hpp"
#include "support.hpp"
#include "vault/manager.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;
namespace bjson = boost::json;
using quorv::test::read_file;
using quorv::test::write_file;
using ssh::keys::test::keygen_fingerprint;
using ssh::keys::test::keygen_public;
using ssh::keys::test::quoted;
using ssh::keys::test::run;
using ssh::keys::test::trimmed;

class SshKeyCommands : public VaultCommands {
  public:
    fs::path keys_dir() const { return fs::path(std::getenv("HOME")) / "keys"; }

    fs::path make_key(const std::string& name, const std::string& options = "-t ed25519 -N ''") {
        fs::create_directories(keys_dir());
        run("ssh-keygen -q " + options + " -C " + name + "@test -f " + quoted(keys_dir() / name));
        return keys_dir() / name;
    }
    std::string text_of(const bjson::value& v) {
        return v.is_string() ? std::string(v.as_string()) : "<null>";
    }
};

std::string field(const bjson::value& v, const char* key) {
    const auto& member = v.as_object().at(key);
    return member.is_null() ? "<null>" : std::string(member.as_string());
}

std::string without_comment(const std::string& line) {
    auto second = line.find(' ', line.find(' ') + 1);
    return second == std::string::npos ? line : line.substr(0, second);
}

TEST_F(SshKeyCommands, LockedVaultAnswers) {
    const fs::path key = make_key("id_locked");
    EXPECT_EQ(ok("ssh_key_list"), bjson::array());
    EXPECT_EQ(rejected("ssh_key_public", args({{"id", "x"}})), "Vault is locked.");
    EXPECT_EQ(rejected("ssh_key_delete", args({{"id", "x"}})), "Vault is locked.");
    EXPECT_EQ(rejected("ssh_key_update", args({{"id", "x"}})), "Vault is locked.");
    EXPECT_EQ(rejected("ssh_key_import", args({{"name", "k"}, {"path", key.string()}})),
              "Vault is locked. Set a master password first.");
    // The name and the key are checked before the vault.
    EXPECT_EQ(rejected("ssh_key_import", args({{"name", "   "}, {"path", key.string()}})),
              "Give the key a name so you can recognise it later.");
    EXPECT_EQ(rejected("ssh_key_import", args({{"name", "k"}, {"privateKey", "hello"}})),
              "That does not look like a private key file.");

    first_run();
    ok("ssh_key_import", args({{"name", "k"}, {"path", key.string()}}));
    ok("credential_lock");
    EXPECT_EQ(ok("ssh_key_list"), bjson::array());
}

TEST_F(SshKeyCommands, ImportsFromFileAndPasteAndListsByName) {
    first_run();
    EXPECT_EQ(ok("ssh_key_list"), bjson::array());
    EXPECT_EQ(rejected("ssh_key_public", args({{"id", "no-such-key"}})), "That key is not in the vault.");

    const fs::path a = make_key("id_a");
    const fs::path ec = make_key("id_ec", "-t ecdsa -N ''");
    make_key("server", "-t rsa -b 2048 -m PEM -N ''");
    fs::rename(keys_dir() / "server", keys_dir() / "server.pem");

    // A key file with its .pub beside: the .pub's own line (its comment included) is stored.
    auto beta = ok("ssh_key_import", args({{"name", "  beta  "}, {"path", " ~/keys/id_a "}}));
    EXPECT_EQ(field(beta, "name"), "beta");
    EXPECT_EQ(field(beta, "algo"), "ssh-ed25519");
    EXPECT_EQ(field(beta, "fingerprint"), keygen_fingerprint(home.root(), keygen_public(a)));
    EXPECT_FALSE(beta.at("encrypted").as_bool());
    EXPECT_FALSE(beta.at("hasPassphrase").as_bool());
    EXPECT_EQ(text_of(ok("ssh_key_public", args({{"id", field(beta, "id")}}))),
              trimmed(read_file(a.string() + ".pub")));

    // server.pem pairs with server.pub (not server.pem.pub).
    auto alpha =
        ok("ssh_key_import", args({{"name", "Alpha"}, {"path", (keys_dir() / "server.pem").string()}}));
    EXPECT_EQ(field(alpha, "algo"), "ssh-rsa");
    EXPECT_EQ(text_of(ok("ssh_key_public", args({{"id", field(alpha, "id")}}))),
              trimmed(read_file(keys_dir() / "server.pub")));

    // Pasted text; the path is blank, so the paste counts.
    auto lower = ok("ssh_key_import",
                    args({{"name", "alpha"}, {"path", "  "}, {"privateKey", "\r\n  " + read_file(ec)}}));
    EXPECT_EQ(field(lower, "algo"), "ecdsa-sha2-nistp256");
    EXPECT_EQ(without_comment(field(lower, "publicKey")), keygen_public(ec));

    // The same key twice gives two entries; the list sorts by lower-cased name, keeping the
    // store's order for equal names.
    ok("ssh_key_import", args({{"name", "beta"}, {"path", a.string()}}));
    auto list = ok("ssh_key_list").as_array();
    std::vector<std::string> names;
    for (const auto& info : list) names.push_back(field(info, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "beta"}));
    for (const auto& info : list) EXPECT_GT(info.at("createdAt").as_int64(), 1700000000);
}

TEST_F(SshKeyCommands, PublicKeyAndPassphraseChecks) {
    first_run();
    const fs::path a = make_key("id_a");
    const fs::path other = make_key("id_other");
    const fs::path enc = make_key("id_enc", "-t ed25519 -N secret1");

    // A .pub of another key beside the file is ignored (the derived key is stored) ...
    fs::copy_file(other.string() + ".pub", a.string() + ".pub", fs::copy_options::overwrite_existing);
    auto ignored = ok("ssh_key_import", args({{"name", "a"}, {"path", a.string()}}));
    EXPECT_EQ(without_comment(text_of(ok("ssh_key_public", args({{"id", field(ignored, "id")}})))),
              keygen_public(a));
    // ... but a given public key of another key is refused, even when the file beside matches.
    EXPECT_EQ(
        rejected(
            "ssh_key_import",
            args({{"name", "a"}, {"path", a.string()}, {"publicKey", read_file(other.string() + ".pub")}})),
        "That public key does not belong to this private key. Leave it empty: Quorv works out the right "
        "one from the private key.");
    // An empty public key: the file beside is not used.
    auto empty_pub = ok("ssh_key_import", args({{"name", "a"}, {"path", a.string()}, {"publicKey", ""}}));
    EXPECT_EQ(without_comment(field(empty_pub, "publicKey")), keygen_public(a));

    // Encrypted: without a passphrase it is stored without one; a wrong one is refused.
    auto no_pass = ok("ssh_key_import", args({{"name", "enc"}, {"path", enc.string()}}));
    EXPECT_TRUE(no_pass.at("encrypted").as_bool());
    EXPECT_FALSE(no_pass.at("hasPassphrase").as_bool());
    // The listing shows the key derived from the private key; the stored .pub line keeps its comment.
    EXPECT_EQ(field(no_pass, "publicKey"), keygen_public(enc, "secret1"));
    EXPECT_EQ(text_of(ok("ssh_key_public", args({{"id", field(no_pass, "id")}}))),
              trimmed(read_file(enc.string() + ".pub")));
    EXPECT_EQ(
        rejected("ssh_key_import", args({{"name", "enc"}, {"path", enc.string()}, {"passphrase", "nope"}})),
        "That passphrase does not open this key.");
    auto with_pass =
        ok("ssh_key_import", args({{"name", "enc"}, {"path", enc.string()}, {"passphrase", "secret1"}}));
    EXPECT_TRUE(with_pass.at("hasPassphrase").as_bool());
    // A passphrase given for a plain key is kept.
    auto plain_pass = ok("ssh_key_import", args({{"name", "p"}, {"path", a.string()}, {"passphrase", "x"}}));
    EXPECT_TRUE(plain_pass.at("hasPassphrase").as_bool());
    EXPECT_FALSE(plain_pass.at("encrypted").as_bool());

    // Files: missing, a public key, nothing at all.
    const std::string missing = (keys_dir() / "missing").string();
    EXPECT_EQ(
        rejected("ssh_key_import", args({{"name", "m"}, {"path", missing}, {"privateKey", read_file(a)}})),
        "Could not read " + missing + ": No such file or directory");
    EXPECT_EQ(
        rejected("ssh_key_import", args({{"name", "m"}, {"path", a.string() + ".pub"}})),
        "That is an OpenSSH public key. Import the private key \u2014 the file without the .pub extension.");
    EXPECT_EQ(rejected("ssh_key_import", args({{"name", "m"}})),
              "Paste a private key, or choose a key file.");
    EXPECT_EQ(rejected("ssh_key_import", args({{"name", "m"}, {"privateKey", "  \n"}})),
              "The private key is empty.");
}

// A FIFO named as the key file is refused before anything is read: reading it would hold the call
// until a writer came.
TEST_F(SshKeyCommands, AKeyFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
    first_run();
    fs::create_directories(keys_dir());
    const std::string fifo = (keys_dir() / "id_fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto out = shell->invoke("ssh_key_import", args({{"name", "f"}, {"path", fifo}}));
    ASSERT_TRUE(out.found);
    const bool answered = out.answer.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!answered) {
        // Let the waiting read end so the test can finish.
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    EXPECT_TRUE(answered) << "the import waited for a writer";
    const quorv::test::Answer a = out.answer.get();
    EXPECT_FALSE(a.resolved);
    EXPECT_EQ(boost::json::parse(a.json),
              boost::json::value("Could not read " + fifo + ": it is not a regular file"));
}

// A key file larger than any key is refused by its size before it is read, even when it starts
// with a real key (the rest here is a hole of the file, which takes no disk).
TEST_F(SshKeyCommands, AKeyFileLargerThanAnyKeyIsRefusedByItsSize) {
    first_run();
    const fs::path big = make_key("id_big");
    fs::resize_file(big, 64u << 20);
    EXPECT_EQ(rejected("ssh_key_import", args({{"name", "big"}, {"path", big.string()}})),
              "Could not read " + big.string() +
                  ": the file is larger than 4 MiB, far more than any key file, and was not read");
    const fs::path small = make_key("id_small");
    EXPECT_EQ(field(ok("ssh_key_import", args({{"name", "small"}, {"path", small.string()}})), "name"),
              "small");
}

TEST_F(SshKeyCommands, UpdateRenamesAndSetsOrClearsThePassphrase) {
    first_run();
    const fs::path enc = make_key("id_enc", "-t ed25519 -N secret1");
    const std::string id = field(ok("ssh_key_import", args({{"name", "old"}, {"path", enc.string()}})), "id");
    const std::string id_arg = args({{"id", id}});

    EXPECT_EQ(rejected("ssh_key_update", args({{"id", id}, {"passphrase", "wrong"}})),
              "That passphrase does not open this key.");
    auto set = ok("ssh_key_update", args({{"id", id}, {"passphrase", "secret1"}, {"name", "  new name "}}));
    EXPECT_EQ(field(set, "name"), "new name");
    EXPECT_TRUE(set.at("hasPassphrase").as_bool());
    // Only the id: the stored name answers, nothing changes.
    auto same = ok("ssh_key_update", id_arg);
    EXPECT_EQ(field(same, "name"), "new name");
    EXPECT_TRUE(same.at("hasPassphrase").as_bool());
    // Clearing ignores a wrong passphrase given with it.
    auto cleared =
        ok("ssh_key_update", R"({"id":")" + id + R"(","passphrase":"wrong","clearPassphrase":true})");
    EXPECT_FALSE(cleared.at("hasPassphrase").as_bool());
    EXPECT_TRUE(cleared.at("encrypted").as_bool());
    EXPECT_EQ(field(ok("ssh_key_list").as_array().at(0), "name"), "new name");
    EXPECT_EQ(rejected("ssh_key_update", args({{"id", "nope"}})), "That key is not in the vault.");
}

TEST_F(SshKeyCommands, DeleteRemovesAndReportsAFailedDelete) {
    first_run();
    const fs::path a = make_key("id_a");
    const std::string id = field(ok("ssh_key_import", args({{"name", "a"}, {"path", a.string()}})), "id");
    // An id that is not there is no failure.
    EXPECT_EQ(ok("ssh_key_delete", args({{"id", "not-there"}})), bjson::value(nullptr));
    EXPECT_EQ(ok("ssh_key_list").as_array().size(), 1u);

    // A delete the vault cannot do is not reported as done.
    const std::string keys_vault = internal_id("__ssh_keys__");
    auto vaults = state->vault_lock;
    shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        guard->manager.close_vault(keys_vault);
    }());
    EXPECT_EQ(rejected("ssh_key_delete", args({{"id", id}})), "Vault not found: " + keys_vault);
    shell->runtime().block_on([&]() -> boost::asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        (void)co_await guard->manager.open_vault_databases(keys_vault);
        (void)co_await guard->manager.unwrap_master_dek(keys_vault);
    }());
    EXPECT_EQ(ok("ssh_key_list").as_array().size(), 1u);

    EXPECT_EQ(ok("ssh_key_delete", args({{"id", id}})), bjson::value(nullptr));
    EXPECT_EQ(ok("ssh_key_list"), bjson::array());
    EXPECT_EQ(rejected("ssh_key_public", args({{"id", id}})), "That key is not in the vault.");
}

TEST_F(SshKeyCommands, InspectKeyFileSuggestsThePrivateKey) {
    make_key("id_ed25519");
    make_key("work", "-t ecdsa -N ''");
    write_file(keys_dir() / "notes.txt", "hello\n");
    auto pub = ok("inspect_key_file", args({{"path", "~/keys/id_ed25519.pub"}}));
    EXPECT_EQ(field(pub, "path"), (keys_dir() / "id_ed25519.pub").string());
    EXPECT_EQ(field(pub, "kind"), "public_key");
    EXPECT_EQ(field(pub, "algo"), "ed25519");
    EXPECT_EQ(field(pub, "comment"), "id_ed25519@test");
    EXPECT_FALSE(pub.at("encrypted").as_bool());
    EXPECT_EQ(field(pub.at("suggestedPrivateKey"), "path"), (keys_dir() / "id_ed25519").string());
    EXPECT_EQ(field(pub.at("suggestedPrivateKey"), "name"), "id_ed25519");
    const auto& siblings = pub.at("siblingPrivateKeys").as_array();
    ASSERT_EQ(siblings.size(), 1u);
    EXPECT_EQ(field(siblings[0], "name"), "work");

    auto missing = ok("inspect_key_file", args({{"path", (keys_dir() / "gone").string()}}));
    EXPECT_EQ(field(missing, "kind"), "not_found");
    EXPECT_EQ(missing.at("siblingPrivateKeys").as_array().size(), 2u);
    EXPECT_EQ(field(ok("inspect_key_file", args({{"path", (keys_dir() / "notes.txt").string()}})), "kind"),
              "not_a_key");
}

}  // namespace
}  // namespace quorv::ipc::testing
