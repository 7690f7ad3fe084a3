// A run still going when the program quits: its tool is asked to end (SIGTERM to its process
// group) and gets the time to do so, so that it can release the state lock it holds.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "peers/process.hpp"
#include "runtime/runtime.hpp"
#include "runtime/spawn.hpp"
#include "tofu/run/local_run.hpp"

namespace quorv::tofu {
namespace {

namespace fs = std::filesystem;

TEST(TofuRunAtQuit, TheToolIsAskedToEndAndGetsTheTime) {
    testpeers::TempDir dir("quorv-tofu-quit");
    const fs::path bin = dir.path() / "bin";
    const fs::path project = dir.path() / "project";
    fs::create_directories(bin);
    fs::create_directories(project);
    const fs::path marker = project / "released";
    std::ofstream(bin / "tofu") << "#!/bin/sh\n"
                                   "if [ \"$1\" = version ]; then echo 'OpenTofu v1.8.0'; exit 0; fi\n"
                                   "trap 'sleep 0.3; echo released > released; exit 0' TERM\n"
                                   "echo started\n"
                                   "while :; do sleep 0.05; done\n";
    ::chmod((bin / "tofu").c_str(), 0755);
    toolchain::ToolEnvironment env({"PATH=" + bin.string() + ":/usr/bin:/bin"});
    toolchain::InstallLocks locks;

    std::mutex mutex;
    bool started = false;
    records::EventSink sink = [&](std::string, std::string payload) {
        const std::lock_guard lock(mutex);
        started = started || payload.find("\"started\"") != std::string::npos;
    };
    {
        runtime::Runtime rt;
        LocalTools tools{dir.path() / "data", &env, nullptr, &locks};
        RunParams params{"r", project, {"apply", "-auto-approve"}, {}};
        runtime::spawn_detached(rt.executor(), run_tofu(tools, params, sink));
        const auto until = std::chrono::steady_clock::now() + testpeers::kPeerStartLimit;
        for (;;) {
            {
                const std::lock_guard lock(mutex);
                if (started) break;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the tool did not start";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_FALSE(fs::exists(marker));
    }  // the program quits: the runtime and the run's task go
    EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace quorv::tofu
