/*
 * Builds the devices and sample data that the backup tests share. A Device joins a data directory
 * and an in-memory key store to a vault state; fill_source makes the source device, its vaults and
 * rows, and records their ids in the fixture. export_source seals that device into a backup file,
 * so fill_source must run first. table_rows reads a database file directly, which lets tests
 * compare stored rows without unlocking anything.
 */
#include "support.hpp"

#include "backup/export.hpp"
#include "crypto/secret_bytes.hpp"
#include "vault/sqlite_db.hpp"

namespace quorv::backup::testing {

namespace asio = boost::asio;

// Without a store the device gets a new, empty one. Passing another device's store lets the stored
// keys outlive that device, as over a restart.
Device::Device(const std::filesystem::path& dir, std::shared_ptr<platform::MemoryKeyStore> store)
    : keystore(store ? std::move(store) : std::make_shared<platform::MemoryKeyStore>()) {
    platform::Services services{keystore, std::make_shared<platform::FakeAuthenticator>(),
                                std::make_shared<platform::FakeHelloSigner>()};
    identity::IdentityOptions options;
    // These parameters apply to the master password of this identity. The export password has its
    // own, passed as kCheap in export_source.
    options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
    state = std::make_unique<identity::VaultState>(dir, std::move(services), options);
}

BackupTest::BackupTest() = default;
// The device is released while the runtime still exists; the explicit resets fix this order
// whatever order the members are declared in.
BackupTest::~BackupTest() {
    source.reset();
    rt.reset();
}

// ASSERT macros need a function that returns void, so the results go into the fixture's members.
void BackupTest::fill_source() {
    source = std::make_unique<Device>(source_dir());
    vault::VaultManager& m = source->state->manager;
    auto created = run(source->state->identity.create_identity(kMasterPassword));
    ASSERT_TRUE(created.ok()) << created.message();
    user_uuid = *created;
    auto work = run(m.create_vault("Work", vault::VaultType{vault::vault_type::Private{}}));
    auto team = run(m.create_vault("Team", vault::VaultType{vault::vault_type::Shared{{"member-1"}}}));
    auto personal = run(m.create_vault("__personal__", vault::VaultType{vault::vault_type::Private{}}));
    // All three results are checked before they are dereferenced for their ids.
    ASSERT_TRUE(work.ok() && team.ok() && personal.ok());
    work_id = work->id;
    team_id = team->id;
    personal_id = personal->id;
    auto put = [&](const std::string& vault, const std::string& id, const std::string& value) {
        Status s = run(m.put_secret(vault, id, id + " name", vault::SecretCategory::Kind::note,
                                    crypto::SecretBytes::copy_of(std::string_view(value))));
        ASSERT_TRUE(s.ok()) << s.message();
    };
    put(work_id, "w1", "first value");
    // The explicit length keeps the zero byte and what follows it, so the tests can show that
    // binary values survive.
    put(work_id, "w2", std::string("binary\0value", 12));
    put(team_id, "t1", "team value");
    put(personal_id, "p1", "personal value");
    // Member rows as another device would have written them.
    auto db = vault::sqlite_database(source_dir() / "vaults" / (team_id + ".db"));
    // Writes through a separate connection to Team's file, past the manager.
    run([&]() -> asio::awaitable<void> {
        auto c = co_await db->connect();
        EXPECT_TRUE(c.ok());
        const char* insert =
            "INSERT INTO vault_members (user_uuid, public_key, wrapped_master_dek, role, added_at, "
            "inviter_public_key) VALUES (?, ?, ?, ?, ?, ?)";
        vault::DbParams first = vault::params(
            std::string("member-1"), vault::Blob(3, 1), std::string(R"({"nonce":[],"ciphertext":[]})"),
            std::string("member"), std::int64_t(11), std::string("aW52aXRlcg=="));
        // std::monostate is bound as NULL for inviter_public_key, while the first row has a text
        // there. The order of the two inserts matters: the round trip test expects this row at
        // index 1.
        vault::DbParams second =
            vault::params(std::string("member-2"), vault::Blob(2, 255), std::string("{}"),
                          std::string("readonly"), std::int64_t(12), std::monostate());
        auto a = co_await (*c)->execute(insert, std::move(first));
        auto b = co_await (*c)->execute(insert, std::move(second));
        EXPECT_TRUE(a.ok() && b.ok());
    }());
}

// A failed export marks the test as failed and returns an empty file, as ASSERT cannot be used in
// a function with a return value.
std::vector<std::uint8_t> BackupTest::export_source() {
    auto file = run(export_full_backup(source->state->manager, kExportPassword, kCheap));
    EXPECT_TRUE(file.ok()) << file.message();
    return file.ok() ? *file : std::vector<std::uint8_t>{};
}

// Ordering by rowid gives rows in a fixed order, so results from two files can be compared
// directly. Values keep their database types, which tells NULL from an empty text. The table name
// is joined into the SQL, so callers pass fixed names.
std::vector<std::vector<vault::DbValue>> table_rows(runtime::Runtime& rt, const std::filesystem::path& db,
                                                    const std::string& table) {
    std::vector<std::vector<vault::DbValue>> out;
    auto database = vault::sqlite_database(db);
    rt.block_on([&]() -> asio::awaitable<void> {
        auto c = co_await database->connect();
        // A failed connection gives an empty result; a failed query also fails the test.
        if (!c.ok()) co_return;
        auto rows = co_await (*c)->query("SELECT * FROM " + table + " ORDER BY rowid", vault::DbParams{});
        EXPECT_TRUE(rows.ok()) << rows.message();
        if (rows.ok())
            for (const vault::DbRow& row : *rows) out.push_back(row.values());
    }());
    return out;
}

}  // namespace quorv::backup::testing
