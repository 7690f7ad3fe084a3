// Remote archives: the command builders (tables of names and tool sets), then real runs against
// the peer with a chosen PATH per tool set, free names, refusal when every name is taken, and the
// cancel of a long `xz -9` run that removes the output and the pid file.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include <unistd.h>

#include "sftp/archive.hpp"
#include "sftp/archive_run.hpp"
#include "sftp_fixture.hpp"

namespace quorv::sftp::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using records::ArchiveFormat;

// Operation ids of this test process: the pid files live in the peer's shared /tmp, where another
// run's (or a killed one's leftover) must not be taken for this one's.
std::string op_id(const std::string& name) {
    // For process 4711, "long" becomes "long-4711".
    return name + "-" + std::to_string(::getpid());
}
// Must name the same file as pid_file_path does in the peer's shell, which holds while TMPDIR is
// unset or /tmp there. The ids may use only characters that function keeps; letters, digits and
// hyphens are enough here.
std::string pid_file(const std::string& id) {
    return "/tmp/quorv-archive-" + id + ".pid";
}

// Suffixes match in either case, and the stem keeps the case of the name. A name of kind other is
// its own stem, "zip" without a dot is no archive, and ".tar" leaves an empty stem.
TEST(ArchiveNames, KindsStemsAndCandidates) {
    struct Case {
        std::string name;
        ArchiveKind kind;
        std::string stem;
    };
    const std::vector<Case> cases{
        {"backup.tar.gz", ArchiveKind::tar, "backup"},
        {"Photos.ZIP", ArchiveKind::zip, "Photos"},
        {"a.TGZ", ArchiveKind::tar, "a"},
        {"x.tar.zst", ArchiveKind::tar, "x"},
        {"data.7z", ArchiveKind::other, "data.7z"},
        {"notes.gz", ArchiveKind::other, "notes.gz"},
        {".tar", ArchiveKind::tar, ""},
        {"zip", ArchiveKind::other, "zip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(archive_kind(c.name), c.kind) << c.name;
        EXPECT_EQ(archive_stem(c.name), c.stem) << c.name;
    }
    const auto names = candidate_names("backup.TAR.gz");
    // The name itself and twenty numbered ones, so the index equals the number. The number goes
    // before the whole suffix, "backup-1.TAR.gz" and not "backup.TAR-1.gz".
    ASSERT_EQ(names.size(), 21u);
    EXPECT_EQ(names[1], "backup-1.TAR.gz");
    EXPECT_EQ(names[20], "backup-20.TAR.gz");
    EXPECT_EQ(candidate_names("photos")[3], "photos-3");
    // The leading "./" keeps a name such as "-rf" from being read as an option, and is not doubled
    // when already present. A single quote inside the name closes the quoting, is escaped, and
    // opens it again.
    EXPECT_EQ(dot_path("a b"), "'./a b'");
    EXPECT_EQ(dot_path("././x"), "'./x'");
    EXPECT_EQ(dot_path("-rf"), "'./-rf'");
    EXPECT_EQ(dot_path("it's"), "'./it'\\''s'");
}

TEST(ArchiveCommands, BuildersFollowTheToolSet) {
    using Tools = std::vector<std::string>;
    const std::vector<std::string> ab{"a", "b"};
    auto create = [&](const Tools& tools, ArchiveFormat f) {
        return build_create_command(tools, f, "/d", ab, "x");
    };
    {
        auto c = create({"tar", "gzip"}, ArchiveFormat::tarGz);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->command, "cd -- '/d' && tar -z -cvf './x' './a' './b'");
        EXPECT_EQ(c->tool, "tar");
    }
    // Each format needs its full set: tar with gzip cannot make a zip or a tar.xz, and gzip
    // without a tar makes nothing.
    EXPECT_FALSE(create({"tar", "gzip"}, ArchiveFormat::zip));
    EXPECT_FALSE(create({"tar", "gzip"}, ArchiveFormat::tarXz));
    EXPECT_FALSE(create({"gzip"}, ArchiveFormat::tarGz));
    // When stdbuf is present it makes the output line-buffered, so file names arrive as they are
    // packed and not in large blocks.
    EXPECT_EQ(create({"bsdtar", "zstd", "stdbuf"}, ArchiveFormat::tarZst)->command,
              "cd -- '/d' && stdbuf -oL -eL bsdtar --zstd -cvf './x' './a' './b'");
    EXPECT_EQ(create({"7z", "7za"}, ArchiveFormat::zip)->tool, "7z");
    // The choice follows a fixed preference and not the order of the list: 7zz comes last here and
    // still wins over 7z and 7za.
    EXPECT_EQ(create({"7z", "7za", "7zz"}, ArchiveFormat::zip)->command,
              "cd -- '/d' && 7zz a -bb1 -bsp0 -tzip './x' './a' './b'");
    auto py = create({"python3", "stdbuf"}, ArchiveFormat::zip);
    ASSERT_TRUE(py);
    EXPECT_EQ(py->tool, "python3");
    // The python3 command does without stdbuf even when the machine has it.
    EXPECT_EQ(py->command.find("stdbuf"), std::string::npos);
    // With no entries there is nothing to pack, so no command is built.
    EXPECT_FALSE(build_create_command({"tar", "gzip"}, ArchiveFormat::tarGz, "/d", {}, "x"));

    // The folder is made first because tar -C needs it to exist. Unpacking a tar.xz asks only for
    // tar in the tool list, unlike creating one.
    EXPECT_EQ(
        build_extract_command({"tar"}, "/d", "Photos.tar.xz", "Photos")->command,
        "cd -- '/d' && mkdir -p -- './Photos' && tar -xvf './Photos.tar.xz' --no-same-owner -C './Photos'");
    // 7za takes the target folder joined to -o, so no blank may come between them.
    EXPECT_EQ(build_extract_command({"7za"}, "/d", "p.zip", "p")->command,
              "cd -- '/d' && mkdir -p -- './p' && 7za x -y -bb1 -bsp0 -o'./p' './p.zip'");
    // The kind of the name decides: data.7z is neither tar nor zip, so it is refused although 7z
    // is listed.
    EXPECT_FALSE(build_extract_command({"tar", "unzip", "7z"}, "/d", "data.7z", "data"));
    // python3 alone cannot list entries here, which is why the python3 row of
    // EachToolSetPacksAndUnpacks expects a total of 0.
    EXPECT_FALSE(build_entry_count_command({"python3"}, "/d", "p.zip"));
    // The listing has a "Path = " line for each entry, and grep counts those lines.
    EXPECT_EQ(*build_entry_count_command({"7z"}, "/d", "p.zip"),
              "cd -- '/d' && 7z l -ba -slt './p.zip' | grep -c '^Path = '");
    // Blanks around a line are dropped, and so is a name that is no known tool.
    EXPECT_EQ(parse_present_tools(" tar\nnope\ngzip \n"), (std::vector<std::string>{"tar", "gzip"}));
    EXPECT_EQ(parse_count("+12\n"), 12u);
    // This is 2^64, one more than 64 bits can hold, so it gives no count instead of wrapping to 0.
    EXPECT_FALSE(parse_count("18446744073709551616"));
    // The blank, slashes, dots and semicolon are dropped from the id, so it can neither name
    // another directory nor end the shell word. Only the TMPDIR part is left for the shell to
    // expand.
    EXPECT_EQ(pid_file_path("op 1/../x;rm"), "\"${TMPDIR:-/tmp}\"/quorv-archive-op1xrm.pid");
}

// Records the events of an archive run. The sink can be called on a runtime thread while the test
// thread polls, so both sides take the mutex.
class ArchiveEvents {
  public:
    // The sink holds a plain pointer to this object, which must therefore outlive the run it is
    // given to.
    ssh::client::ExecEventSink sink() {
        return [this](std::string_view event, std::string payload) {
            std::lock_guard lock(mutex_);
            seen_.emplace_back(std::string(event), boost::json::parse(payload));
        };
    }
    // Returns a copy, so the caller can read it after the lock is gone. A prefix without an id,
    // such as "archive-total-", matches the events of every operation.
    std::optional<boost::json::value> first(std::string_view prefix) const {
        std::lock_guard lock(mutex_);
        for (const auto& [event, payload] : seen_) {
            if (event.rfind(prefix, 0) == 0) return payload;
        }
        return std::nullopt;
    }
    // Joined in the order of arrival, so a name split between two events can still be found.
    std::string output() const {
        std::lock_guard lock(mutex_);
        std::string out;
        for (const auto& [event, payload] : seen_) {
            if (event.rfind("archive-output-", 0) == 0) out += payload.at("data").as_string().c_str();
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, boost::json::value>> seen_;
};

class ArchiveTest : public SftpPeerTest {
  protected:
    // A PATH of the shell tools every run needs and the archivers `tools` (links to the real ones).
    void use_tools(const std::vector<std::string>& tools) {
        std::map<std::string, std::string> links;
        for (const auto& t : tools) links[t] = "/usr/bin/" + t;
        const auto dir = tool_dir("tools", {}, links);
        for (std::string base : {"sh", "find", "wc", "mkdir", "rm", "cat", "sleep", "kill", "grep", "ls"}) {
            // create_symlink throws when the link exists, so a base tool that is also in `tools`
            // is not linked twice.
            if (!links.count(base)) fs::create_symlink(fs::path("/usr/bin") / base, fs::path(dir) / base);
        }
        use_path(dir);
    }
    void make_tree() {
        // Three regular files: src/a.txt, src/sub/b.txt and one whose name holds a single quote,
        // which every builder must quote correctly. The entries to pack are "src" and "it's".
        sh("mkdir -p " + scratch_ + "/src/sub && printf one > " + scratch_ + "/src/a.txt && printf two > " +
           scratch_ + "/src/sub/b.txt && printf three > " + scratch_ + "/'it'\\''s'");
    }
};

TEST_F(ArchiveTest, EachToolSetPacksAndUnpacks) {
    struct Case {
        std::vector<std::string> tools;
        ArchiveFormat format;
        std::string name;
        std::string create_tool;
        std::string extract_tool;
        // Only zero or not zero matters: 0 means the tool set cannot count the entries beforehand.
        // The 5 is the three files plus the folders src and src/sub, but the check asks for at
        // least 3.
        std::uint64_t extract_total;
    };
    const std::vector<Case> cases{
        {{"tar", "gzip"}, ArchiveFormat::tarGz, "out.tar.gz", "tar", "tar", 5},
        {{"tar", "xz", "stdbuf"}, ArchiveFormat::tarXz, "out.tar.xz", "tar", "tar", 5},
        {{"bsdtar", "zstd"}, ArchiveFormat::tarZst, "out.tar.zst", "bsdtar", "bsdtar", 5},
        {{"zip", "unzip"}, ArchiveFormat::zip, "out.zip", "zip", "unzip", 5},
        {{"7z"}, ArchiveFormat::zip, "out.zip", "7z", "7z", 5},
        {{"7zz", "7z"}, ArchiveFormat::zip, "out.zip", "7zz", "7zz", 5},
        {{"python3", "stdbuf"}, ArchiveFormat::zip, "out.zip", "python3", "python3", 0},
    };
    const std::string create_id = op_id("op-c");
    const std::string extract_id = op_id("op-x");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.create_tool + " " + c.name);
        use_tools(c.tools);
        make_tree();
        ArchiveEvents events;
        auto created = block(create_archive(
            handle_, ArchiveCreateRequest{scratch_, {"src", "it's"}, c.name, c.format, create_id},
            events.sink()));
        ASSERT_TRUE(created) << created.message() << "\n" << events.output();
        EXPECT_EQ(created->tool, c.create_tool);
        EXPECT_EQ(created->produced, c.name);
        // The id is part of the event name, so this finds the total of this operation only.
        auto total = events.first("archive-total-" + create_id);
        ASSERT_TRUE(total);
        EXPECT_EQ(total->at("total"), 3);  // the regular files below the entries
        EXPECT_EQ(total->at("produced").as_string(), c.name);
        EXPECT_NE(events.output().find("b.txt"), std::string::npos) << events.output();
        EXPECT_FALSE(fs::exists(pid_file(create_id)));

        ArchiveEvents out;
        auto extracted =
            block(extract_archive(handle_, ArchiveExtractRequest{scratch_, c.name, extract_id}, out.sink()));
        ASSERT_TRUE(extracted) << extracted.message() << "\n" << out.output();
        EXPECT_EQ(extracted->tool, c.extract_tool);
        // The target folder is the archive's stem, so the packed entries lie below out/.
        EXPECT_EQ(extracted->produced, "out");
        EXPECT_EQ(file_content(scratch_ + "/out/src/sub/b.txt"), "two");
        EXPECT_EQ(file_content(scratch_ + "/out/it's"), "three");
        auto xtotal = out.first("archive-total-" + extract_id);
        ASSERT_TRUE(xtotal);
        if (c.extract_total == 0) {
            EXPECT_EQ(xtotal->at("total"), 0);
        } else {
            // Listings may count folders as well as files, so only the number of files is a firm
            // lower bound.
            EXPECT_GE(xtotal->at("total").to_number<std::uint64_t>(), 3u);
        }
        // The next row needs its names free again: with out.zip left behind, the next zip run
        // would produce out-1.zip and fail the check of its name.
        for (const auto& e : fs::directory_iterator(scratch_)) fs::remove_all(e.path());
    }
}

TEST_F(ArchiveTest, MissingToolsAreSentences) {
    use_tools({"tar", "gzip"});
    make_tree();
    auto present = block(probe_archive_tools(handle_));
    ASSERT_TRUE(present);
    EXPECT_EQ(*present, (std::vector<std::string>{"tar", "gzip"}));
    ArchiveEvents events;
    auto zip = block(create_archive(
        handle_, ArchiveCreateRequest{scratch_, {"src"}, "a.zip", ArchiveFormat::zip, "z"}, events.sink()));
    ASSERT_FALSE(zip);
    EXPECT_EQ(zip.message(), "This machine has no tool that can create a zip archive.");
    auto xz = block(create_archive(
        handle_, ArchiveCreateRequest{scratch_, {"src"}, "a.tar.xz", ArchiveFormat::tarXz, "z"},
        events.sink()));
    ASSERT_FALSE(xz);
    // tar is there but xz is not, and the sentence names the whole format, not the missing
    // program.
    EXPECT_EQ(xz.message(), "This machine has no tool that can create a tar.xz archive.");
    // No data.7z was ever written: the name alone is enough for the refusal.
    auto other =
        block(extract_archive(handle_, ArchiveExtractRequest{scratch_, "data.7z", "z"}, events.sink()));
    ASSERT_FALSE(other);
    EXPECT_EQ(other.message(), "This machine has no tool that can open that archive.");
    // None of the three requests got as far as announcing a total, whatever its id.
    EXPECT_FALSE(events.first("archive-total-"));
}

TEST_F(ArchiveTest, FreeNamesAndAllNamesTaken) {
    make_tree();
    // The first two candidates are taken by empty files, so the next free one is backup-2.
    sh("cd " + scratch_ + " && : > backup.tar.gz && : > backup-1.tar.gz");
    ArchiveEvents events;
    auto made = block(create_archive(
        handle_, ArchiveCreateRequest{scratch_, {"src"}, "backup.tar.gz", ArchiveFormat::tarGz, "n1"},
        events.sink()));
    ASSERT_TRUE(made) << made.message();
    EXPECT_EQ(made->produced, "backup-2.tar.gz");
    // Still empty, so the run did not write over the file that had the wanted name.
    EXPECT_EQ(file_content(scratch_ + "/backup.tar.gz"), "");

    // backup-2 exists from the run above, so 3 to 20 complete the 21 candidates. Their content
    // shows later whether a refused run touched them.
    sh("cd " + scratch_ + " && for i in $(seq 3 20); do printf keep > backup-$i.tar.gz; done");
    auto taken = block(create_archive(
        handle_, ArchiveCreateRequest{scratch_, {"src"}, "backup.tar.gz", ArchiveFormat::tarGz, "n2"},
        events.sink()));
    ASSERT_FALSE(taken);
    EXPECT_EQ(
        taken.message(),
        "The folder already holds backup.tar.gz and every name up to backup-20.tar.gz; choose another name.");
    EXPECT_EQ(file_content(scratch_ + "/backup-20.tar.gz"), "keep");
    EXPECT_EQ(file_content(scratch_ + "/backup.tar.gz"), "");
}

// Passes the result of a spawned run to a promise, so the test can wait for it with a time limit
// while it cancels. The promise must live until the coroutine has set it.
boost::asio::awaitable<void> settle_archive(boost::asio::awaitable<Result<records::ArchiveResult>> work,
                                            std::promise<Result<records::ArchiveResult>>* done) {
    auto r = co_await std::move(work);
    done->set_value(std::move(r));
}

TEST_F(ArchiveTest, CancelOfALongRunRemovesOutputAndPidFile) {
    // Random bytes do not compress, so xz has 40 MB of real work and is still busy when the cancel
    // comes.
    sh("head -c 40000000 /dev/urandom > " + scratch_ + "/noise.bin");
    const std::string id = op_id("long");
    ArchiveEvents events;
    std::promise<Result<records::ArchiveResult>> done;
    auto outcome = done.get_future();
    // Spawned and not blocked on, because the cancel below has to run beside it.
    rt_.spawn(settle_archive(
        create_archive(
            handle_, ArchiveCreateRequest{scratch_, {"noise.bin"}, "noise.tar.xz", ArchiveFormat::tarXz, id},
            events.sink()),
        &done));
    for (int i = 0; i < 1500 && !events.first("archive-total-" + id); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(events.first("archive-total-" + id));
    // The archiver is running and has written part of its output.
    for (int i = 0; i < 1500 && !fs::exists(scratch_ + "/noise.tar.xz"); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(pid_file(id)));
    // Without this check a run that had already ended would leave the cancel nothing to stop, and
    // the test would show nothing.
    ASSERT_EQ(outcome.wait_for(0ms), std::future_status::timeout) << "the run ended before the cancel";

    block(cancel_archive(handle_, ArchiveCancelRequest{id, scratch_, "noise.tar.xz", false}));
    // The cancelled run must also return to its caller, not only die on the peer.
    ASSERT_EQ(outcome.wait_for(30s), std::future_status::ready);
    auto result = outcome.get();
    ASSERT_FALSE(result);
    // The run reports the signal that ended its tool.
    EXPECT_EQ(result.message(), "tar failed (signal TERM)");
    EXPECT_FALSE(fs::exists(scratch_ + "/noise.tar.xz"));
    EXPECT_FALSE(fs::exists(pid_file(id)));
    // No archiver lives on (a killed process this machine's init does not reap shows as "Z").
    const std::string alive = "ps -u " + std::string(testpeers::kPasswordUser) +
                              " -o stat=,args= | grep -v '^Z' | grep -c 'noise[.]tar[.]xz' || true";
    // The brackets in the pattern keep grep from matching its own command line. With no match grep
    // -c prints 0 but exits with 1, which "|| true" covers.
    EXPECT_EQ(sh(alive), "0\n");
}

TEST_F(ArchiveTest, CancelIgnoresAPidFileThatIsNotTheUsers) {
    // A process of the user, and someone else's file under the pid file's name that names it: the
    // cancel must not take its number.
    std::string pid = sh("nohup sleep 60 >/dev/null 2>&1 & echo $!");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    ASSERT_FALSE(pid.empty());
    const std::string id = op_id("planted");
    {
        // The block closes the stream, so the number is on disk before the cancel reads the file.
        std::ofstream planted(pid_file(id));
        planted << pid << "\n";
    }
    // Readable by everyone, so the cancel passes it over for its owner and not because it cannot
    // be opened.
    fs::permissions(pid_file(id), fs::perms(0644));
    put_file(scratch_ + "/out.tar.gz", "partial");
    block(cancel_archive(handle_, ArchiveCancelRequest{id, scratch_, "out.tar.gz", false}));
    // The partial output is removed even though the pid file is ignored.
    EXPECT_FALSE(fs::exists(scratch_ + "/out.tar.gz"));
    // Still running: sleeping, or for a moment in a disk wait or on a processor of a busy machine
    // (a killed one that nobody reaps would show as "Z", a reaped one not at all).
    const std::string state = sh("ps -o stat= -p " + pid + " | cut -c1");
    EXPECT_TRUE(state == "S\n" || state == "D\n" || state == "R\n")
        << "the process of a foreign pid file was signalled (its state: \"" << state << "\")";
    // The sleep survived the cancel as intended, so the test ends it and removes its own pid file.
    run("kill " + pid);
    fs::remove(pid_file(id));
}

}  // namespace
}  // namespace quorv::sftp::test
