// A vault on a disk that fills up (a small tmpfs the test mounts under the data folder): a write
// that meets the full disk answers that the disk is full and nothing was written, the items
// already there stay readable, and once there is room again the same write goes through.
#include <sys/mount.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::ipc::testing {
namespace {

namespace fs = std::filesystem;

class FullDisk : public VaultCommands {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) QUORV_SKIP_UNLESS_CI("mounting the small disk needs root");
        mount_ = dir() / "vaults";
        fs::create_directories(mount_);
        ASSERT_EQ(::mount("quorv-full-disk", mount_.c_str(), "tmpfs", 0, "size=4m,mode=0700"), 0)
            << std::strerror(errno);
        mounted_ = true;
    }
    void TearDown() override {
        shell.reset();
        state.reset();
        if (mounted_) (void)::umount2(mount_.c_str(), MNT_DETACH);
    }
    // Fills the small disk to its last byte; the file goes with free_room().
    void fill() {
        std::ofstream out(mount_ / "filler", std::ios::binary);
        const std::vector<char> block(64 * 1024, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
        std::ofstream tail(mount_ / "filler-tail", std::ios::binary);
        while (tail.put('f')) {
        }
    }
    void free_room() {
        fs::remove(mount_ / "filler");
        fs::remove(mount_ / "filler-tail");
    }
    // An item of 64 KiB, so that a few fill what room the file's pages have left.
    std::string create_args(const std::string& vault, const std::string& name) {
        return args({{"vault_id", vault},
                     {"name", name},
                     {"category", "note"},
                     {"value", std::string(64 * 1024, 'p')}});
    }
    std::size_t items(const std::string& vault) {
        return ok("vault_secret_list", args({{"vault_id", vault}})).as_array().size();
    }

    fs::path mount_;
    bool mounted_ = false;
};

TEST_F(FullDisk, AWriteThatMeetsAFullDiskSaysSoAndWritesNothing) {
    first_run();
    const std::string vault = make_vault("Small disk");
    ok("vault_secret_create", create_args(vault, "before"));
    fill();
    std::string refused;
    std::size_t taken = 0;
    for (int i = 0; i < 64 && refused.empty(); ++i) {
        // Pages the file already has may take an item or two more: write until the disk refuses.
        const std::string name = "full " + std::to_string(i);
        auto answer = shell->call("vault_secret_create", create_args(vault, name));
        if (answer.resolved)
            ++taken;
        else
            refused = answer.json;
    }
    EXPECT_EQ(refused, R"("The disk is full, so nothing was written. Free some space on it and try again.")");
    // The refused item is not there, and those before it are.
    const std::size_t count = items(vault);
    EXPECT_EQ(count, 1 + taken);
    free_room();
    ok("vault_secret_create", create_args(vault, "after"));
    EXPECT_EQ(items(vault), count + 1);
}

}  // namespace
}  // namespace quorv::ipc::testing
