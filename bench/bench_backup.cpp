// Peak memory of a full backup of 10,000 records: the export (read every row, seal) and the
// import into a fresh data directory, each measured from a reset high-water mark of the
// process's resident memory (/proc/self/clear_refs), beside the bare export key derivation
// (Argon2id, 256 MiB) that dominates both. A figure, not a goal: there is no reference tool.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "backup/bundle_file.hpp"
#include "backup/export.hpp"
#include "backup/import.hpp"
#include "identity/vault_state.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"
#include "vault/sqlite_db.hpp"

namespace {

using namespace quorv;

constexpr int kRecords = 10000;

// The high-water mark of resident memory, in KiB, since the last reset.
long peak_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

platform::Services memory_services() {
    return {std::make_shared<platform::MemoryKeyStore>(), std::make_shared<platform::FakeAuthenticator>(),
            std::make_shared<platform::FakeHelloSigner>()};
}

identity::IdentityOptions cheap_master_key() {
    identity::IdentityOptions options;
    options.kdf = crypto::Argon2idParams{256, 1, 4, 32};
    return options;
}

void report(const char* what, long before) {
    const long peak = peak_kib();
    std::printf("%-28s peak %7.1f MiB  (%+7.1f MiB over the %6.1f MiB before)\n", what, peak / 1024.0,
                (peak - before) / 1024.0, before / 1024.0);
}

}  // namespace

int main() {
    test::TempHome home;
    runtime::Runtime rt(2, 4);
    identity::VaultState source(home.root() / "source", memory_services(), cheap_master_key());
    if (!rt.block_on(source.identity.create_identity("master password")).ok()) return 1;
    auto vault =
        rt.block_on(source.manager.create_vault("Bulk", vault::VaultType{vault::vault_type::Private{}}));
    if (!vault.ok()) return 1;
    const std::string value(512, 'v');
    if (!rt.block_on(source.manager.put_secret(vault->id, "seed", "seed", vault::SecretCategory::Kind::note,
                                               crypto::SecretBytes::copy_of(std::string_view(value))))
             .ok())
        return 1;
    // The other rows are copies of the sealed seed row under new ids (one statement).
    auto db = vault::sqlite_database(home.root() / "source" / "vaults" / (vault->id + ".db"));
    Status filled = rt.block_on([&]() -> boost::asio::awaitable<Status> {
        QUORV_CO_TRY(auto c, co_await db->connect());
        co_return co_await c->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kRecords - 1) +
            ") INSERT INTO secrets SELECT 'r' || i, name || i, category, nonce, ciphertext, wrapped_dek, "
            "created_at, updated_at FROM secrets, n WHERE id = 'seed'");
    }());
    if (!filled.ok()) return 1;
    db.reset();

    long before = resident_kib();
    reset_peak();
    auto key = backup::derive_export_key("export password", std::array<std::uint8_t, 32>{});
    if (!key.ok()) return 1;
    report("export key derivation alone", before);

    before = resident_kib();
    reset_peak();
    auto file = rt.block_on(backup::export_full_backup(source.manager, "export password"));
    if (!file.ok()) return 1;
    report("export of 10,000 records", before);
    std::printf("%-28s %7.1f MiB\n", "backup file", file->size() / 1048576.0);

    identity::VaultState target(home.root() / "target", memory_services(), cheap_master_key());
    before = resident_kib();
    reset_peak();
    auto restored = rt.block_on(backup::import_full_backup(target, *file, "export password"));
    if (!restored.ok()) return 1;
    report("import of 10,000 records", before);
    return 0;
}
