// session_list through the dispatcher over 5,000 saved sessions in 200 folders, stored in real
// vault files of a temporary data directory (goal: under 150 ms per call).
#include <benchmark/benchmark.h>

#include <boost/asio/awaitable.hpp>

#include <array>
#include <memory>
#include <string>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "sessions/records.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace {

namespace asio = boost::asio;
using namespace quorv;

// Also the item count of one iteration in BM_SessionList5000, so the items rate reported there is
// sessions listed per second.
constexpr int kSessions = 5000;
constexpr int kFolders = 200;

std::vector<std::string> categories() {
    return {"session", "custom:session"};
}

// Fills an empty manager with the folders first and then the sessions, because each session stores
// the id of a folder that already exists. The caller holds the vault lock for the whole run, as
// both benchmarks do through their guard. The user id and the identity keys are set before
// prepare_vaults.
asio::awaitable<void> fill(vault::VaultManager& m) {
    std::array<std::uint8_t, 32> kek{};
    std::array<std::uint8_t, 32> secret{};
    crypto::fill_random(kek);
    crypto::fill_random(secret);
    m.set_user_uuid(crypto::random_uuid_v4());
    m.set_identity_keys(crypto::Shielded::from_key_bytes(kek), crypto::Shielded::from_key_bytes(secret));
    (void)co_await m.prepare_vaults();
    // Looked up only after prepare_vaults. Both results are dereferenced directly, so the two
    // vaults have to exist by this point.
    const std::string sessions_vault = *m.find_vault_id("__sessions__");
    const std::string folders_vault = *m.find_vault_id("__folders__");
    std::vector<std::string> folder_ids;
    for (int f = 0; f < kFolders; ++f) {
        sessions::Folder folder{crypto::random_uuid_v4(), "folder " + std::to_string(f), std::nullopt,
                                std::nullopt};
        folder_ids.push_back(folder.id);
        (void)co_await m.put_secret(folders_vault, folder.id, folder.name,
                                    vault::SecretCategory::Kind::folder,
                                    crypto::SecretBytes::copy_of(sessions::folder_json(folder)));
    }
    for (int i = 0; i < kSessions; ++i) {
        sessions::SessionConfig s;
        s.id = crypto::random_uuid_v4();
        s.name = "server-" + std::to_string(i);
        s.host = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        s.port = 22;
        s.username = "deploy";
        s.auth_method = sessions::auth::Key{"/home/u/.ssh/id_ed25519", std::nullopt, std::nullopt,
                                            std::nullopt, std::nullopt};
        // Deals the sessions out in turn: 0, 200, 400 and so on share the first folder, which
        // gives 5000 / 200 = 25 sessions per folder.
        s.folder_id = folder_ids[static_cast<std::size_t>(i % kFolders)];
        s.tags = {"prod", "web"};
        (void)co_await m.put_secret(sessions_vault, s.id, s.name, vault::SecretCategory::Kind::session,
                                    crypto::SecretBytes::copy_of(sessions::session_json(s)));
    }
}

void BM_SessionList5000(benchmark::State& state) {
    test::TempHome home;
    auto app = state::AppState::create(home.data_dir());
    auto shell = test::TestShell::create(app);
    auto vaults = app->vault_lock;
    // The guard is local to this coroutine, so the vault lock is released before the timed loop
    // begins, and the filling is not measured.
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        co_await fill(guard->manager);
    }());
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto answer = shell->call("session_list");
        if (!answer.resolved) state.SkipWithError(answer.json.c_str());
        bytes = answer.json.size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSessions);
}
// At the goal of 150 ms per call, three seconds hold about 20 iterations.
BENCHMARK(BM_SessionList5000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The vault store's share of the listing: reading and decrypting the 5,000 records alone.
void BM_ReadSessionRecords5000(benchmark::State& state) {
    test::TempHome home;
    auto app = state::AppState::create(home.data_dir());
    auto shell = test::TestShell::create(app);
    auto vaults = app->vault_lock;
    shell->runtime().block_on([&]() -> asio::awaitable<void> {
        auto guard = co_await vaults->lock();
        co_await fill(guard->manager);
    }());
    for (auto _ : state) {
        // Each pass takes the lock and looks the vault id up again, so both are part of the
        // measured time beside the reading itself.
        shell->runtime().block_on([&]() -> asio::awaitable<void> {
            auto guard = co_await vaults->lock();
            const std::string id = *guard->manager.find_vault_id("__sessions__");
            auto entries = co_await guard->manager.read_secrets_in_categories(id, categories());
            benchmark::DoNotOptimize(entries);
        }());
    }
}
BENCHMARK(BM_ReadSessionRecords5000)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
