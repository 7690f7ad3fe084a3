// Crash safety: a process killed with SIGKILL in the middle of a burst of record writes leaves a
// vault in which every committed record reads back intact and no record is half-written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.hpp"

namespace quorv::vault::testing {
namespace {

std::string payload_for(std::uint32_t i) {
    std::string p = "record-" + std::to_string(i) + "-";
    p.resize(1500 + i % 500, static_cast<char>('a' + i % 26));
    return p;
}

// Writes records "r0", "r1", ... until killed, reporting each one after its write returned.
[[noreturn]] void write_until_killed(const std::filesystem::path& data_dir, const IdentityMaterial& identity,
                                     const std::string& vault, int report_fd) {
    runtime::Runtime rt(2, 2);
    VaultManager manager(data_dir);
    identity.unlock(manager);
    rt.block_on([&]() -> boost::asio::awaitable<void> {
        if (!(co_await manager.open_vault_databases(vault)).ok() ||
            !(co_await manager.unwrap_master_dek(vault)).ok())
            _exit(3);
        for (std::uint32_t i = 0;; ++i) {
            Status put = co_await manager.put_secret(vault, "r" + std::to_string(i), "record",
                                                     SecretCategory::Kind::note, bytes_of(payload_for(i)));
            if (!put.ok()) _exit(4);
            if (::write(report_fd, &i, sizeof i) != sizeof i) _exit(5);
        }
    }());
    _exit(6);
}

TEST(CrashSafety, KilledMidBurstLeavesEveryCommittedRecordIntact) {
    test::TempHome home;
    const IdentityMaterial identity = IdentityMaterial::random();
    std::string vault;
    {
        runtime::Runtime rt(2, 2);
        VaultManager manager(home.data_dir());
        identity.unlock(manager);
        auto created = rt.block_on(manager.create_vault("Burst", VaultType{vault_type::Private{}}));
        ASSERT_TRUE(created.ok()) << created.message();
        vault = created->id;
    }  // no runtime threads are left when the child is forked

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        write_until_killed(home.data_dir(), identity, vault, fds[1]);
    }
    ::close(fds[1]);
    std::vector<std::uint32_t> reported;
    std::uint32_t i = 0;
    while (reported.size() < 300 && ::read(fds[0], &i, sizeof i) == sizeof i) reported.push_back(i);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped on its own: " << status;
    while (::read(fds[0], &i, sizeof i) == sizeof i) reported.push_back(i);
    ::close(fds[0]);
    ASSERT_GE(reported.size(), 300u);

    runtime::Runtime rt(2, 2);
    VaultManager manager(home.data_dir());
    identity.unlock(manager);
    ASSERT_TRUE(rt.block_on(manager.open_vault_databases(vault)).ok());
    ASSERT_TRUE(rt.block_on(manager.unwrap_master_dek(vault)).ok());
    for (std::uint32_t n : reported) {
        auto payload = rt.block_on(manager.read_secret(vault, "r" + std::to_string(n)));
        ASSERT_TRUE(payload.ok()) << n << ": " << payload.message();
        ASSERT_EQ(payload->view(), payload_for(n)) << n;
    }
    // Every stored record opens whole; at most the one in flight when the kill came was stored
    // without being reported.
    auto listed = rt.block_on(manager.list_secrets(vault));
    ASSERT_TRUE(listed.ok());
    EXPECT_GE(listed->size(), reported.size());
    EXPECT_LE(listed->size(), reported.size() + 1);
    for (const SecretMeta& meta : *listed) {
        auto payload = rt.block_on(manager.read_secret(vault, meta.id));
        ASSERT_TRUE(payload.ok()) << meta.id << ": " << payload.message();
        EXPECT_EQ(payload->view(), payload_for(static_cast<std::uint32_t>(std::stoul(meta.id.substr(1)))));
    }
}

}  // namespace
}  // namespace quorv::vault::testing
