// Command-name lookup: every name of the table, and names that are not in it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ipc/command_table.hpp"

namespace {

void BM_LookupEveryCommand(benchmark::State& state) {
    std::vector<std::string> names;
    for (const auto& e : quorv::ipc::command_table()) names.emplace_back(e.name);
    for (auto _ : state) {
        for (const auto& n : names) benchmark::DoNotOptimize(quorv::ipc::find_command(n));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_LookupEveryCommand);

void BM_LookupMiss(benchmark::State& state) {
    // Same length as real names but absent; too short; too long; 32 bytes (no group).
    const std::vector<std::string> misses = {
        "session_lisx",       "vault_lock_vaulT",   "ab",
        std::string(40, 'a'), std::string(32, 'a'), "plugin:dialog|message"};
    for (auto _ : state) {
        for (const auto& n : misses) benchmark::DoNotOptimize(quorv::ipc::find_command(n));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * misses.size()));
}
BENCHMARK(BM_LookupMiss);

}  // namespace

BENCHMARK_MAIN();
