// Master-password unlock against the bare Argon2id of the `argon2` command-line tool with the
// same parameters (m = 64 MiB, t = 3, p = 4, 32 bytes), in one run. Our unlock is measured after
// a lock (the vaults stay open: key derivation, KEK, every vault's master key) and from a fresh
// start (the internal vault databases are opened too). The key store is the in-memory one.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "identity/vault_state.hpp"
#include "platform/platform.hpp"
#include "runtime/runtime.hpp"
#include "support/temp_home.hpp"

namespace bench {

using namespace quorv;

constexpr const char* kPassword = "correct horse battery staple";

struct World {
    quorv::test::TempHome home;
    runtime::Runtime rt{2, 4};
    platform::Services services{std::make_shared<platform::MemoryKeyStore>(),
                                std::make_shared<platform::FakeAuthenticator>(),
                                std::make_shared<platform::FakeHelloSigner>()};
    std::unique_ptr<identity::VaultState> state;

    World() {
        state = std::make_unique<identity::VaultState>(home.data_dir(), services);
        auto created = rt.block_on(state->identity.create_identity(kPassword));
        if (!created) std::fprintf(stderr, "creation failed: %s\n", created.message().c_str());
    }
};

World& world() {
    static World w;
    return w;
}

void BM_UnlockAfterLock(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.state->identity.lock();
        state.ResumeTiming();
        auto unlocked = w.rt.block_on(w.state->identity.unlock_with_password(kPassword));
        if (!unlocked) state.SkipWithError(unlocked.message().c_str());
    }
}
BENCHMARK(BM_UnlockAfterLock)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

void BM_UnlockAtStart(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.state.reset();
        w.state = std::make_unique<identity::VaultState>(w.home.data_dir(), w.services);
        state.ResumeTiming();
        auto unlocked = w.rt.block_on(w.state->identity.unlock_with_password(kPassword));
        if (!unlocked) state.SkipWithError(unlocked.message().c_str());
    }
}
BENCHMARK(BM_UnlockAtStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

void BM_Argon2Tool(benchmark::State& state) {
    // The salt argument is text; 32 characters, like the identity's 32-byte salt.
    const std::string command =
        "argon2 0123456789abcdef0123456789abcdef -id -t 3 -m 16 -p 4 -l 32 -r >/dev/null";
    for (auto _ : state) {
        FILE* tool = ::popen(command.c_str(), "w");
        if (!tool) {
            state.SkipWithError("argon2 could not be started");
            break;
        }
        std::fputs(kPassword, tool);
        if (::pclose(tool) != 0) {
            state.SkipWithError("argon2 failed (is the argon2 package installed?)");
            break;
        }
    }
}
BENCHMARK(BM_Argon2Tool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

// Prints the mean times and the ratios to the tool after the usual report.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "mean") continue;
            const double ms = run.GetAdjustedRealTime();
            const std::string name = run.benchmark_name();
            if (name.find("UnlockAfterLock") != std::string::npos) after_lock_ = ms;
            if (name.find("UnlockAtStart") != std::string::npos) at_start_ = ms;
            if (name.find("Argon2Tool") != std::string::npos) tool_ = ms;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (tool_ > 0)
            std::printf(
                "\nargon2 tool %.1f ms; unlock after lock %.1f ms (ratio %.2f); unlock at start %.1f ms "
                "(ratio "
                "%.2f); goal: ratio at most 1.15\n",
                tool_, after_lock_, after_lock_ / tool_, at_start_, at_start_ / tool_);
    }

  private:
    double after_lock_ = 0, at_start_ = 0, tool_ = 0;
};

}  // namespace bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
