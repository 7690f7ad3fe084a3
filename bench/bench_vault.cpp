// Vault store throughput: 10,000 record writes and 10,000 reads through the store (encryption,
// connection path, blocking pool) against the same workload on a bare SQLite table without
// encryption. Everything runs on a database file on disk with SQLite's default (durable)
// settings, one statement per record. Counters are records per second; the store's write goal is
// at least half the bare rate.
//
// Reads are also measured against a reference that does the work every read must do, by hand on
// one thread: the SQLite point read of the record's row, one opening of the shielded master key
// (SHA-512 over the 16 KiB prekey and its XChaCha20-Poly1305 open), the unwrapping of the data key
// and the XChaCha20-Poly1305 open of the payload. The store's read goal is at least 0.8 of that
// reference; the ratio to the bare read (no cryptography at all) is reported too.
#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "crypto/random.hpp"
#include "crypto/shield.hpp"
#include "runtime/runtime.hpp"
#include "vault/envelope.hpp"
#include "vault/manager.hpp"
#include "vault/schema.hpp"

namespace {

using namespace quorv;
constexpr int kRecords = 10000;

std::filesystem::path fresh_dir(const char* tag) {
    auto dir = std::filesystem::temp_directory_path() /
               ("quorv-bench-vault-" + std::string(tag) + "-" + crypto::random_uuid_v4());
    std::filesystem::create_directories(dir);
    return dir;
}

std::string payload_for(int i) {
    std::string p =
        "{\"id\":\"" + std::to_string(i) + "\",\"host\":\"server.example\",\"port\":22,\"user\":\"ops\"}";
    p.resize(256, ' ');
    return p;
}

struct Store {
    std::filesystem::path dir = fresh_dir("store");
    runtime::Runtime rt{2, 2};
    vault::VaultManager manager{dir};
    std::string vault_id;

    Store() {
        std::array<std::uint8_t, 32> kek{}, secret{};
        crypto::fill_random(kek);
        crypto::fill_random(secret);
        manager.set_user_uuid(crypto::random_uuid_v4());
        manager.set_identity_keys(crypto::Shielded::from_key_bytes(kek),
                                  crypto::Shielded::from_key_bytes(secret));
        vault_id =
            rt.block_on(manager.create_vault("bench", vault::VaultType{vault::vault_type::Private{}}))->id;
    }
    ~Store() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    boost::asio::awaitable<void> write_all() {
        for (int i = 0; i < kRecords; ++i) {
            Status put = co_await manager.put_secret(vault_id, "r" + std::to_string(i), "record",
                                                     vault::SecretCategory::Kind::session,
                                                     crypto::SecretBytes::copy_of(payload_for(i)));
            if (!put.ok()) throw std::runtime_error(put.message());
        }
    }
    boost::asio::awaitable<std::size_t> read_all() {
        std::size_t bytes = 0;
        for (int i = 0; i < kRecords; ++i) {
            auto payload = co_await manager.read_secret(vault_id, "r" + std::to_string(i));
            if (!payload.ok()) throw std::runtime_error(payload.message());
            bytes += payload->size();
        }
        co_return bytes;
    }
};

struct Bare {
    std::filesystem::path dir = fresh_dir("bare");
    SQLite::Database db{(dir / "bare.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
    Bare() { db.exec(std::string(vault::kVaultSchema)); }
    ~Bare() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void write_all() {
        SQLite::Statement insert(
            db,
            "INSERT OR REPLACE INTO secrets (id, name, category, nonce, ciphertext, wrapped_dek, "
            "created_at, updated_at) VALUES (?, ?, ?, x'', ?, '', 0, 0)");
        for (int i = 0; i < kRecords; ++i) {
            const std::string p = payload_for(i);
            insert.bind(1, "r" + std::to_string(i));
            insert.bind(2, "record");
            insert.bind(3, "session");
            insert.bind(4, p.data(), static_cast<int>(p.size()));
            insert.exec();
            insert.reset();
        }
    }
    std::size_t read_all() {
        SQLite::Statement select(db, "SELECT ciphertext FROM secrets WHERE id = ?");
        std::size_t bytes = 0;
        for (int i = 0; i < kRecords; ++i) {
            select.bind(1, "r" + std::to_string(i));
            if (select.executeStep()) bytes += static_cast<std::size_t>(select.getColumn(0).getBytes());
            select.reset();
        }
        return bytes;
    }
};

// Real sealed records in a plain SQLite file, read and opened by hand.
struct Reference {
    std::filesystem::path dir = fresh_dir("reference");
    SQLite::Database db{(dir / "reference.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE};
    crypto::Shielded master_key = crypto::Shielded::generate();
    Reference() { db.exec(std::string(vault::kVaultSchema)); }
    ~Reference() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void write_all() {
        SQLite::Statement insert(
            db,
            "INSERT OR REPLACE INTO secrets (id, name, category, nonce, ciphertext, "
            "wrapped_dek, created_at, updated_at) VALUES (?, 'record', 'session', ?, ?, ?, 0, 0)");
        for (int i = 0; i < kRecords; ++i) {
            const std::string p = payload_for(i);
            auto sealed = vault::encrypt_record(
                master_key, std::span(reinterpret_cast<const std::uint8_t*>(p.data()), p.size()));
            if (!sealed) throw std::runtime_error(sealed.message());
            insert.bind(1, "r" + std::to_string(i));
            insert.bind(2, sealed->nonce.data(), static_cast<int>(sealed->nonce.size()));
            insert.bind(3, sealed->ciphertext.data(), static_cast<int>(sealed->ciphertext.size()));
            insert.bind(4, vault::wrapped_dek_json(sealed->wrapped_dek));
            insert.exec();
            insert.reset();
        }
    }
    std::size_t read_all() {
        SQLite::Statement select(db, "SELECT nonce, ciphertext, wrapped_dek FROM secrets WHERE id = ?");
        std::size_t bytes = 0;
        for (int i = 0; i < kRecords; ++i) {
            select.bind(1, "r" + std::to_string(i));
            if (!select.executeStep()) throw std::runtime_error("reference record missing");
            const auto blob = [&](int column) {
                const SQLite::Column c = select.getColumn(column);
                return std::span(static_cast<const std::uint8_t*>(c.getBlob()),
                                 static_cast<std::size_t>(c.getBytes()));
            };
            const SQLite::Column wrapped = select.getColumn(2);
            auto payload = vault::decrypt_record(
                master_key, blob(0), blob(1),
                std::string_view(wrapped.getText(), static_cast<std::size_t>(wrapped.getBytes())));
            if (!payload) throw std::runtime_error(payload.message());
            bytes += payload->size();
            select.reset();
        }
        return bytes;
    }
};

void report(benchmark::State& state) {
    state.counters["records_per_second"] = benchmark::Counter(
        static_cast<double>(kRecords) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_StoreWrite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        state.ResumeTiming();
        store.rt.block_on(store.write_all());
    }
    report(state);
}

void BM_BareWrite(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Bare bare;
        state.ResumeTiming();
        bare.write_all();
    }
    report(state);
}

// Reads are interleaved: rounds of the bare read, the reference and the store's read alternate,
// so that all three see the same machine (a shared machine's speed drifts by tens of percent
// within a minute). Each round reads all 10,000 records once, one operation per record; the
// counters are the median rates and the medians of the per-round ratios.
void BM_ReadStoreVsReference(benchmark::State& state) {
    Store store;
    store.rt.block_on(store.write_all());
    Bare bare;
    bare.write_all();
    Reference reference;
    reference.write_all();
    constexpr int kRounds = 9;
    std::vector<double> bare_rates, reference_rates, store_rates, to_reference, to_bare;
    const auto rate = [](auto&& run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return kRecords / took.count();
    };
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const double b = rate([&] { return bare.read_all(); });
            const double r = rate([&] { return reference.read_all(); });
            const double s = rate([&] { return store.rt.block_on(store.read_all()); });
            bare_rates.push_back(b);
            reference_rates.push_back(r);
            store_rates.push_back(s);
            to_reference.push_back(s / r);
            to_bare.push_back(s / b);
        }
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["bare_records_per_second"] = median(bare_rates);
    state.counters["reference_records_per_second"] = median(reference_rates);
    state.counters["store_records_per_second"] = median(store_rates);
    state.counters["store_to_reference"] = median(to_reference);
    state.counters["store_to_reference_min"] = *std::min_element(to_reference.begin(), to_reference.end());
    state.counters["store_to_bare"] = median(to_bare);
}

BENCHMARK(BM_BareWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_StoreWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReadStoreVsReference)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
