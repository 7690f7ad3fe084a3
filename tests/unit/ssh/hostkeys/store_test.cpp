// The store of accepted host identities on real files: its file form, what counts as empty, a
// malformed file moved aside, the file's mode, and acceptances in parallel (threads, coroutines
// and another process) that must all be kept.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "runtime/runtime.hpp"
#include "ssh/hostkeys/store.hpp"
#include "ssh/hostkeys/verify.hpp"
#include "support.hpp"
#include "support/temp_home.hpp"

namespace quorv::ssh::hostkeys {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorv::test::read_file;
using quorv::test::write_file;
using test::ProcessLog;

// Records host identities in a known_hosts.json under a temporary home, directly through
// HostIdentityFile and through verify_host_identity, and reads them back from disk. The text tests
// pin the JSON form with the parse and write functions alone; the file tests then show what record
// does with a missing, empty, damaged or unwritable file. The parallel tests use a different key
// for each acceptance, so a lost update shows as a smaller entry count. mode_of answers 0 for a
// file it cannot stat, which fails any comparison with an expected mode.
unsigned mode_of(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::vector<fs::path> files_beside(const fs::path& file, std::string_view prefix) {
    std::vector<fs::path> out;
    // The iterator throws when the folder does not exist, so call this after something has been
    // written there.
    for (auto& entry : fs::directory_iterator(file.parent_path())) {
        if (entry.path().filename().string().starts_with(prefix)) out.push_back(entry.path());
    }
    return out;
}

class HostIdentityStoreTest : public ::testing::Test {
  protected:
    HostIdentityStoreTest() { ProcessLog::get().clear(); }

    quorv::test::TempHome home;
    // Built from home, which must therefore be declared first.
    fs::path path = known_hosts_json_path(home.data_dir());
};

TEST_F(HostIdentityStoreTest, LivesInTheSshFolderOfTheDataDirectory) {
    // Called without an argument, the function has to arrive at the temporary home's data
    // directory by itself.
    EXPECT_EQ(known_hosts_json_path(), home.data_dir() / "ssh" / "known_hosts.json");
    EXPECT_FALSE(fs::exists(home.data_dir() / "ssh")) << "finding the path creates nothing";
}

TEST(HostIdentityStoreText, IsWrittenPrettyAndReadStrictly) {
    HostIdentityStore store;
    // Keys may carry a scheme in front of host and port, and fingerprints may or may not start
    // with SHA256:. Both forms must come through writing and reading unchanged.
    store.entries = {{"a.test:22", "fp1"}, {"rdp:b.test:3389", "SHA256:fp2"}};
    const std::string text = write_host_identity_store(store);
    EXPECT_EQ(text,
              "{\n  \"entries\": {\n    \"a.test:22\": \"fp1\",\n    \"rdp:b.test:3389\": \"SHA256:fp2\"\n  "
              "}\n}\n");
    EXPECT_EQ(parse_host_identity_store(text).value(), store);
    EXPECT_EQ(write_host_identity_store({}), "{\n  \"entries\": {}\n}\n");

    EXPECT_TRUE(parse_host_identity_store(" \n{\"entries\":{},\"other\":1}\t\n").ok())
        << "unknown members skipped";
    // The message points at column 2, the closing brace, where the object ends without the member.
    EXPECT_EQ(parse_host_identity_store("{}").message(), "missing field `entries` at line 1 column 2");
    EXPECT_FALSE(parse_host_identity_store(R"({"entries":{}} x)").ok()) << "only white space may follow";
    // A fingerprint has to be a string; a number makes the whole text invalid instead of being
    // skipped.
    EXPECT_FALSE(parse_host_identity_store(R"({"entries":{"a":1}})").ok());
    EXPECT_FALSE(parse_host_identity_store("not json").ok());
}

TEST_F(HostIdentityStoreTest, AMissingOrUnreadableFileHoldsNothing) {
    HostIdentityFile file(path);
    EXPECT_TRUE(file.read().entries.empty());
    // The pair for a.test:22 is complete and just the outermost brace is missing, yet the lookup
    // finds nothing: a file is taken whole or not at all.
    write_file(path, "{\"entries\":{\"a.test:22\":\"fp\"}");  // cut short
    EXPECT_FALSE(file.lookup("a.test:22").has_value());
    fs::remove(path);
    fs::create_directories(path);  // a folder where the file should be
    EXPECT_TRUE(file.read().entries.empty());
}

TEST_F(HostIdentityStoreTest, AMalformedFileIsMovedAsideNotOverwritten) {
    // The doubled comma makes this invalid JSON although a readable entry stands before it.
    const std::string damaged = "{\"entries\": {\"old.test:22\": \"fpOld\",, }\n";
    write_file(path, damaged);
    HostIdentityFile file(path);
    auto recorded = file.record("new.test:22", "fpNew");
    ASSERT_TRUE(recorded) << recorded.message();
    // Success and the move are reported separately: recorded says the new entry was stored, and
    // moved_aside names the damaged file's new place.
    ASSERT_TRUE(recorded->moved_aside.has_value());
    EXPECT_EQ(recorded->moved_aside->parent_path(), path.parent_path());
    EXPECT_TRUE(recorded->moved_aside->filename().string().starts_with("known_hosts.json.bad-"));
    EXPECT_EQ(read_file(*recorded->moved_aside), damaged) << "the old entries can still be rescued";
    // The new file starts with the new entry alone; nothing is picked out of the damaged text, and
    // so old.test:22 is gone from the store.
    EXPECT_EQ(file.read().entries, (std::map<std::string, std::string>{{"new.test:22", "fpNew"}}));
    EXPECT_EQ(
        ProcessLog::get().count("WARN quorv_lib::ssh::client: The host identity store " + path.string() +
                                " could not be read; it was moved to " + recorded->moved_aside->string()),
        1u);

    // A second damaged file on the same second gets a name of its own.
    write_file(path, "garbage");
    auto again = file.record("third.test:22", "fp3");
    ASSERT_TRUE(again && again->moved_aside);
    EXPECT_NE(*again->moved_aside, *recorded->moved_aside);
    // Finding two files proves that the second move did not replace the first rescued copy.
    EXPECT_EQ(files_beside(path, "known_hosts.json.bad-").size(), 2u);
}

TEST_F(HostIdentityStoreTest, AFileHoldingNothingIsWrittenOverWithoutMovingIt) {
    // The parser rejects "{}" for its missing member, as the text test above shows, but record
    // must not treat it as damage: there is no entry in it to rescue. The same goes for an empty
    // file and for white space.
    for (const char* nothing : {"{}", "", "  \n", "{ }"}) {
        SCOPED_TRACE(std::string("content: [") + nothing + "]");
        write_file(path, nothing);
        HostIdentityFile file(path);
        auto recorded = file.record("a.test:22", "fp");
        ASSERT_TRUE(recorded);
        EXPECT_FALSE(recorded->moved_aside.has_value());
        EXPECT_EQ(read_file(path), "{\n  \"entries\": {\n    \"a.test:22\": \"fp\"\n  }\n}\n");
    }
    EXPECT_TRUE(files_beside(path, "known_hosts.json.bad-").empty());
}

TEST_F(HostIdentityStoreTest, ANewFileIsTheOwnersAloneAndAnExistingOneKeepsItsMode) {
    HostIdentityFile file(path);
    ASSERT_TRUE(file.record("a.test:22", "fp1"));
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path.parent_path()), 0700u) << "the ssh folder it created";

    // Both modes set in this test differ from the 0600 of a new file, so a rewrite that fell back
    // to the default would be seen.
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(file.record("b.test:22", "fp2"));
    EXPECT_EQ(mode_of(path), 0644u);
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // This key already exists, so the call covers replacing a value as well as keeping the mode,
    // and b.test:22 must survive it.
    ASSERT_TRUE(file.record("a.test:22", "fp3"));
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_EQ(file.lookup("a.test:22"), "fp3");
    EXPECT_EQ(file.lookup("b.test:22"), "fp2");
    // No temporary file may remain under this name after the three writes.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST_F(HostIdentityStoreTest, ParallelAcceptancesFromThreadsAreAllKept) {
    // Two store objects on one file (as two parts of the program might hold) and several threads
    // on each: the flock orders the objects, the mutex the threads of one object.
    HostIdentityFile first(path);
    HostIdentityFile second(path);
    constexpr int kThreads = 6;
    constexpr int kEach = 20;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Even thread numbers use the first object and odd ones the second, three threads on
            // each, so both kinds of contention occur together.
            HostIdentityFile& file = t % 2 == 0 ? first : second;
            for (int i = 0; i < kEach; ++i) {
                if (!file.record("h" + std::to_string(t) + "-" + std::to_string(i) + ".test:22", "fp"))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // Six threads with 20 distinct keys each make 120 entries. Reading through the first object
    // must also show what was recorded through the second.
    EXPECT_EQ(first.read().entries.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST_F(HostIdentityStoreTest, ParallelAcceptancesFromAnotherProcessAreAllKept) {
    constexpr int kEach = 40;
    // Created before the fork, so both processes start with the folder in place.
    fs::create_directories(path.parent_path());
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Parent and child build their own objects after the fork, which leaves the file on disk
        // as the state they have in common.
        HostIdentityFile file(path);
        int failed = 0;
        for (int i = 0; i < kEach; ++i)
            failed += !file.record("child" + std::to_string(i) + ".test:22", "fp");
        ::_exit(failed == 0 ? 0 : 1);
    }
    HostIdentityFile file(path);
    for (int i = 0; i < kEach; ++i) EXPECT_TRUE(file.record("parent" + std::to_string(i) + ".test:22", "fp"));
    int status = 0;
    // The child must have finished before the entries are counted, or some of the expected 80
    // could still be on their way.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(file.read().entries.size(), static_cast<std::size_t>(2 * kEach));
}

TEST_F(HostIdentityStoreTest, ParallelHostKeyChecksAcceptingDifferentHostsAreAllKept) {
    runtime::Runtime rt{4, 4};
    IdentityCheckContext context{std::make_shared<HostIdentityFile>(path), nullptr, {}, &rt, 1s};
    constexpr int kConnections = 16;
    std::vector<std::future<IdentityVerdict>> checks;
    for (int i = 0; i < kConnections; ++i) {
        // i is captured by value, since the loop goes on changing it while earlier checks are
        // still running.
        checks.push_back(std::async(std::launch::async, [&, i] {
            std::string host = "host" + std::to_string(i) + ".test";
            HostIdentity identity{host, 22, host_store_key(host, 22), "fp" + std::to_string(i),
                                  "ssh-ed25519"};
            // accept_new takes an unknown host without asking, so the 16 checks go straight to
            // recording at about the same time.
            return rt.block_on(verify_host_identity(context, identity, StrictHostKeyChecking::accept_new));
        }));
    }
    for (auto& check : checks) EXPECT_TRUE(check.get().accepted);
    auto entries = context.store->read().entries;
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kConnections));
    // The count alone would miss a fingerprint stored under the wrong host. With port 22 and i = 7
    // the key is host7.test:22 and the value fp7.
    EXPECT_EQ(entries["host7.test:22"], "fp7");
}

TEST_F(HostIdentityStoreTest, AKeyAcceptedWhileTheStoreCannotBeWrittenIsTrustedForThisConnectionOnly) {
    // An ordinary file stands where the store's folder would have to be, so nothing can be created
    // below it, whatever rights the test runs with.
    write_file(home.root() / "not-a-folder", "x");
    const fs::path blocked = home.root() / "not-a-folder" / "known_hosts.json";
    runtime::Runtime rt{2, 1};
    IdentityCheckContext context{std::make_shared<HostIdentityFile>(blocked), nullptr, {}, &rt, 1s};
    HostIdentity identity{"a.test", 22, "a.test:22", "fp", "ssh-ed25519"};
    EXPECT_TRUE(
        rt.block_on(verify_host_identity(context, identity, StrictHostKeyChecking::accept_new)).accepted);
    // The verdict above was still an acceptance, but nothing was kept, so a later lookup meets
    // this host as unknown again.
    EXPECT_FALSE(context.store->lookup("a.test:22").has_value());
    EXPECT_EQ(ProcessLog::get().count("The host identity of a.test:22 is trusted for this connection only"),
              1u);
}

}  // namespace
}  // namespace quorv::ssh::hostkeys
