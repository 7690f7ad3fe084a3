// Cache snapshots: the JSON reading rules, the sealed file form, and a synced vault that answers
// from its snapshot, follows every write into it, and rebuilds a cache file that does not open.
#include <gtest/gtest.h>

#include "crypto/aead.hpp"
#include "crypto/random.hpp"
#include "records/records.hpp"
#include "support.hpp"
#include "vault/cache.hpp"
#include "vault/internals.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::vault::testing {
namespace {

// Seals snapshots, opens the bytes again, and compares what a synced vault does with what its
// cache file holds. The SnapshotFile tests need no vault: they call seal_snapshot and
// open_snapshot directly, or go through seal_text when the JSON itself must be odd. The
// SyncedVaultTest cases run a real manager whose connector leads to a SQLite file, put a snapshot
// into the cache by hand with replace_snapshot, and then write through the manager. The order
// matters there, since a write made before a snapshot is present leaves no cache file behind. The
// reachable flag and the connection held in the vault's slot together decide whether the database
// can still answer.
Snapshot sample() {
    Snapshot s;
    s.header = {"v1", "Team", Blob(32, 1), "owner", 10, "\"Private\"", "{}"};
    s.secrets.push_back({"a", "A", "note", Blob(24, 2), Blob(17, 3), "{}", 1, 2});
    return s;
}

crypto::SecretBytes key32() {
    return crypto::random_key32();
}

// Seals any text the way a cache file is sealed, to test the reader on texts the writer never makes.
std::vector<std::uint8_t> seal_text(std::string_view vault_id, const crypto::SecretBytes& key,
                                    std::string_view text) {
    // The layout built here is one version byte, the 24-byte nonce, then the sealed text. The
    // version and the vault id are not encrypted together with the text but go in as associated
    // data, so the reader must supply the same two values or authentication fails. For vault "v"
    // the associated data is the two bytes 1 and 'v'.
    const auto nonce = crypto::random_nonce();
    std::vector<std::uint8_t> ad{1};
    ad.insert(ad.end(), vault_id.begin(), vault_id.end());
    auto sealed =
        crypto::aead_seal(crypto::KeyView(key.data(), 32), nonce,
                          std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), ad);
    std::vector<std::uint8_t> out{1};
    out.insert(out.end(), nonce.begin(), nonce.end());
    out.insert(out.end(), sealed->begin(), sealed->end());
    return out;
}

TEST(SnapshotFile, SealsFreshlyAndOpensOnlyForItsVaultAndKey) {
    const auto key = key32();
    const Snapshot s = sample();
    // The same snapshot is sealed twice under one key, so a difference between the results can
    // only come from what each seal draws afresh.
    auto a = seal_snapshot("v1", key, s), b = seal_snapshot("v1", key, s);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_NE(*a, *b);
    EXPECT_EQ(open_snapshot("v1", key, *a), s);
    // Both searches must land on the same position, so a member key carrying some other value than
    // null would make them differ.
    EXPECT_EQ(records::to_json(s).find("\"member\":null"), records::to_json(s).find("\"member\""));

    // Each altered copy spoils one thing only: here the leading version byte, below the last byte
    // of the sealed part.
    auto version2 = *a;
    version2[0] = 2;
    auto flipped = *a;
    flipped.back() ^= 1;
    // One version byte and 24 nonce bytes make 25, so this input ends exactly where the sealed
    // text should begin. It checks the length boundary rather than a damaged text.
    const std::vector<std::uint8_t> header_only(a->begin(), a->begin() + 25);
    struct Case {
        const char* what;
        std::string vault_id;
        std::vector<std::uint8_t> bytes;
    };
    const Case refused[] = {{"25 bytes", "v1", header_only},
                            {"version 2", "v1", version2},
                            {"another vault", "v2", *a},
                            {"altered", "v1", flipped},
                            {"another key", "", *a}};
    // The case that names no vault is opened as "v1" with a fresh random key, so the key is the
    // only thing wrong with it. The other cases use the right key, which leaves the id or the
    // bytes as the reason for the refusal.
    for (const Case& c : refused) {
        const auto other = key32();
        const auto& k = c.vault_id.empty() ? other : key;
        EXPECT_FALSE(open_snapshot(c.vault_id.empty() ? "v1" : c.vault_id, k, c.bytes)) << c.what;
    }
}

TEST(SnapshotFile, ReadingRules) {
    const auto key = key32();
    // Byte fields are arrays of numbers in this form. The header and the record below hold the
    // smallest values that still have the right types, and the cases are assembled from them.
    const std::string header =
        R"({"id":"v","name":"n","salt":[1],"user_uuid":"u","created_at":1,"vault_type_json":"t","wrapped_master_dek":"w"})";
    const std::string secret =
        R"({"id":"a","name":"A","category":"note","nonce":[1],"ciphertext":[2],"wrapped_dek":"w","created_at":1,"updated_at":2})";
    struct Case {
        std::string text;
        bool ok;
    };
    // Accepted are keys in any order, a member that is absent or null, the positional array form,
    // and an unknown key inside a record. Refused are a positional record with seven values
    // instead of eight, null for a string, text in place of a number array, 1.5 for a whole
    // number, anything after the closing brace, and a missing secrets list.
    const Case cases[] = {
        {"{\"header\":" + header + ",\"secrets\":[]}", true},
        {"{\"secrets\":[" + secret + "],\"member\":null,\"header\":" + header + "}", true},
        {"[" + header + ",null,[[\"a\",\"A\",\"note\",[1],[2],\"w\",1,2]]]", true},
        {"{\"header\":" + header + ",\"secrets\":[" + secret.substr(0, secret.size() - 1) +
             ",\"future\":[1]}]}",
         true},
        {"[" + header + ",null,[[\"a\",\"A\",\"note\",[1],[2],\"w\",1]]]", false},
        {"{\"header\":" + header + ",\"secrets\":[" +
             R"({"id":null,"name":"A","category":"note","nonce":[1],"ciphertext":[2],"wrapped_dek":"w","created_at":1,"updated_at":2})" +
             "]}",
         false},
        {"{\"header\":" + header + ",\"secrets\":[" +
             R"({"id":"a","name":"A","category":"note","nonce":"AQ==","ciphertext":[2],"wrapped_dek":"w","created_at":1,"updated_at":2})" +
             "]}",
         false},
        {"{\"header\":" + header + ",\"secrets\":[" +
             R"({"id":"a","name":"A","category":"note","nonce":[1],"ciphertext":[2],"wrapped_dek":"w","created_at":1.5,"updated_at":2})" +
             "]}",
         false},
        {"{\"header\":" + header + ",\"secrets\":[]} x", false},
        {"{\"header\":" + header + "}", false},
    };
    // Every text is sealed with the right key and vault id, so decryption succeeds and the outcome
    // depends on the JSON reader alone.
    for (const Case& c : cases)
        EXPECT_EQ(open_snapshot("v", key, seal_text("v", key, c.text)).has_value(), c.ok) << c.text;
}

// A remote database whose connections are made (lazily, as the cloud client does) but never answer.
struct Unreachable final : DbDatabase {
    // Each kind of call fails with the same error, so whatever still succeeds over such a
    // connection did not come from the database.
    struct Conn final : DbConnection {
        boost::asio::awaitable<Status> execute_batch(std::string) override {
            co_return make_error("Sync error: down");
        }
        boost::asio::awaitable<Result<std::uint64_t>> execute(std::string, DbParams) override {
            co_return make_error("Sync error: down");
        }
        boost::asio::awaitable<Result<DbRows>> query(std::string, DbParams) override {
            co_return make_error("Sync error: down");
        }
    };
    // Connecting succeeds on purpose: the failure then appears at the first statement, not while
    // the connection is being made.
    boost::asio::awaitable<Result<std::shared_ptr<DbConnection>>> connect() override {
        co_return std::shared_ptr<DbConnection>(std::make_shared<Conn>());
    }
};

// A synced vault whose "remote" database is a SQLite file elsewhere.
class SyncedVaultTest : public VaultTest {
  protected:
    SyncedVaultTest() {
        // The connector must be in place before create_vault, which is given the address "remote"
        // and so ends up at remote.db under the test's folder. The lambda reads reachable at each
        // call, so a test can flip the flag later without installing a new connector.
        manager->set_remote_connector(
            [this](const std::string& url, const std::string&) -> Result<std::shared_ptr<DbDatabase>> {
                if (!reachable) return make_error("Sync error: Failed to connect to Turso: unreachable");
                return sqlite_database(home.root() / (url + ".db"));
            });
        auto info = run(manager->create_vault("Team", VaultType{vault_type::Private{}}, "remote", "token"));
        EXPECT_TRUE(info.ok());
        id = info->id;
    }
    // Looks the vault up again on each call instead of keeping a reference, and needs the vault to
    // be open in the manager.
    VaultCache& cache() { return *VaultInternals::open_vault(*manager, id)->cache; }
    std::filesystem::path cache_path() const { return vaults_dir() / (id + ".cache"); }

    bool reachable = true;
    std::string id;
};

TEST_F(SyncedVaultTest, WritesFollowIntoTheSnapshotAndItsFile) {
    ASSERT_TRUE(run(manager->put_secret(id, "b", "B", SecretCategory::Kind::note, bytes_of("before"))).ok());
    EXPECT_FALSE(std::filesystem::exists(cache_path()));  // no snapshot loaded yet, no file
    // The snapshot starts with no secrets although the database already holds "b". The entries
    // checked at the end therefore come from the writes that follow, not from a copy of the
    // database.
    cache().replace_snapshot(
        Snapshot{{id, "Team", Blob(32, 0), identity.user_uuid, 0, "\"Private\"", "{}"}, {}, {}});
    for (const char* s : {"c", "a", "b"})
        ASSERT_TRUE(run(manager->put_secret(id, s, s, SecretCategory::Kind::note, bytes_of(s))).ok());
    ASSERT_TRUE(run(manager->update_secret(id, "a", bytes_of("a2"))).ok());
    ASSERT_TRUE(run(manager->rename_secret(id, "c", "C")).ok());
    ASSERT_TRUE(run(manager->delete_secret(id, "b")).ok());

    // The file is opened apart from the running cache, with a key derived from the identity secret
    // and the vault id. This proves that the bytes on disk are current, not just the copy in
    // memory.
    const auto key = crypto::derive_cache_key(*manager->identity_secret(), id);
    const std::string file = test::read_file(cache_path());
    auto on_disk = open_snapshot(id, key->key,
                                 std::span(reinterpret_cast<const std::uint8_t*>(file.data()), file.size()));
    ASSERT_TRUE(on_disk);
    ASSERT_EQ(on_disk->secrets.size(), 2u);
    // The puts came as c, a, b, yet a stands before c. The entries follow neither the order of
    // writing nor the byte order of the names, in which "C" would come before "a".
    EXPECT_EQ(on_disk->secrets[0].id, "a");
    EXPECT_EQ(on_disk->secrets[1].name, "C");
    EXPECT_FALSE(std::filesystem::exists(vaults_dir() / (id + ".cache.tmp")));

    // The snapshot answers while the remote database cannot be reached.
    reachable = false;
    // Clearing the flag does not touch a connection that is already open, so the one held in the
    // slot has to be dropped as well.
    VaultInternals::open_vault(*manager, id)->slot.invalidate();
    EXPECT_EQ(read_text(id, "a"), "a2");
    EXPECT_TRUE(run(manager->secret_exists(id, "c")));
    EXPECT_EQ(run(manager->list_secrets(id))->size(), 2u);
    EXPECT_FALSE(run(manager->read_secret(id, "zz")).ok());
}

TEST_F(SyncedVaultTest, ACacheFileThatDoesNotOpenIsRebuilt) {
    cache().replace_snapshot(
        Snapshot{{id, "Team", Blob(32, 0), identity.user_uuid, 0, "\"Private\"", "{}"}, {}, {}});
    ASSERT_TRUE(run(manager->put_secret(id, "a", "A", SecretCategory::Kind::note, bytes_of("x"))).ok());
    ASSERT_TRUE(std::filesystem::exists(cache_path()));
    const std::string good = test::read_file(cache_path());

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string flipped = good;
    // Bytes 0 to 24 are the version and the nonce, so byte 40 lies inside the sealed text. The
    // truncated case keeps 24 bytes and so stops one short of a full nonce.
    flipped[40] ^= 1;
    const Case cases[] = {
        {"truncated", good.substr(0, 24)}, {"altered", flipped}, {"garbage", "not a cache"}};
    for (const Case& c : cases) {
        test::write_file(cache_path(), c.bytes);
        // Locking and unlocking makes the next unwrap load the cache file again. The log is
        // cleared after that, so the single line counted below belongs to the unwrap.
        manager->lock();
        identity.unlock(*manager);
        LogCapture::get().clear();
        ASSERT_TRUE(run(manager->unwrap_master_dek(id)).ok()) << c.what;
        EXPECT_EQ(
            LogCapture::get().count({"quorv_lib::vault::cache", "could not be read; it will be rebuilt"}), 1u)
            << c.what;
        EXPECT_FALSE(std::filesystem::exists(cache_path())) << c.what;
        EXPECT_EQ(read_text(id, "a"), "x") << c.what;  // from the database meanwhile
    }
}

TEST_F(SyncedVaultTest, OpensFromItsSnapshotWithoutTheService) {
    cache().replace_snapshot(
        Snapshot{{id, "Team", Blob(32, 0), identity.user_uuid, 0, "\"Private\"", "{}"}, {}, {}});
    ASSERT_TRUE(run(manager->put_secret(id, "a", "A", SecretCategory::Kind::note, bytes_of("x"))).ok());
    auto snapshot = cache().clone_snapshot();
    // The real header (with the wrapped key) as the sync refresh would have stored it.
    auto* vault = VaultInternals::open_vault(*manager, id);
    // Borrows the connection the vault already holds: the manual clock has not moved, so an age
    // limit of one hour cannot expire, and nullopt sets no idle limit. Columns are numbered as in
    // the SELECT, 0 for the wrapped key and 1 for the salt.
    auto rows = run(vault->slot.reuse(clock.steady_now(), std::chrono::hours(1), std::nullopt)
                        ->query("SELECT wrapped_master_dek, salt FROM vault_header", DbParams()));
    snapshot->header.wrapped_master_dek = *(*rows)[0].text(0);
    snapshot->header.salt = *(*rows)[0].blob(1);
    // Without these two real values the header would keep its placeholder key and salt, and the
    // unwrap after the restart would have nothing it could open.
    cache().replace_snapshot(snapshot);
    ASSERT_TRUE(run(manager->put_secret(id, "b", "B", SecretCategory::Kind::note, bytes_of("y"))).ok());

    // A new manager starts without the old one's open connection, so the count of two and the text
    // of "b" must come from the file.
    manager = restart();
    reachable = false;
    manager->set_remote_connector(
        [](const std::string&, const std::string&) -> Result<std::shared_ptr<DbDatabase>> {
            return std::shared_ptr<DbDatabase>(std::make_shared<Unreachable>());
        });
    auto opened = run(manager->open_vault_databases(id, "remote", "token"));
    ASSERT_TRUE(opened.ok()) << opened.message();
    EXPECT_EQ(opened->secretCount, 2u);
    ASSERT_TRUE(run(manager->unwrap_master_dek(id)).ok());
    EXPECT_EQ(read_text(id, "b"), "y");
}

}  // namespace
}  // namespace quorv::vault::testing
