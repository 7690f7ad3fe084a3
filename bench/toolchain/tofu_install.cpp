// One OpenTofu install from a release feed, timed from outside (scripts/bench-tofu.sh): the
// toolchain's installer as a run of a project with a missing pinned version uses it (download,
// checksum, unpacking, the executable's write). Prints the installed version and the peak
// resident memory of the process.
//   toolchain_bench_tofu_install API_BASE DOWNLOAD_BASE CA_FILE DATA_DIR VERSION
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "runtime/runtime.hpp"
#include "toolchain/release_feed.hpp"
#include "toolchain/tofu_install.hpp"

int main(int argc, char** argv) {
    using namespace quorv;
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s API_BASE DOWNLOAD_BASE CA_FILE DATA_DIR VERSION\n", argv[0]);
        return 2;
    }
    const toolchain::ReleaseFeed feed(
        toolchain::FeedOptions{argv[1], argv[2], "Quorv (https://example.test/quorv)", std::string(argv[3])});
    toolchain::InstallLocks locks;
    runtime::Runtime rt;
    const std::filesystem::path data_dir = argv[4];
    const std::string version = argv[5];
    Result<std::string> installed = rt.block_on(
        toolchain::install_tofu_version(feed, locks, data_dir, version, [](const std::string&) {}));
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.message().c_str());
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("installed %s peak %ld KiB\n", installed->c_str(), usage.ru_maxrss);
    return 0;
}
