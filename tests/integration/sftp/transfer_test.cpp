// Uploads and downloads against the peer: the progress sequence, empty files, hostile names, the
// verified write (new files, the user's own files renamed, linked and foreign files overwritten in
// place, folders refused), failures as sentences, and cut connections that leave the old target
// and no temporary file.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <new>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "ipc/sftp/transfer_commands.hpp"
#include "peers/process.hpp"
#include "sftp/local_files.hpp"
#include "sftp/transfer.hpp"
#include "sftp/transfer_text.hpp"
#include "sftp/tree_upload.hpp"
#include "sftp/verified_write.hpp"
#include "sftp_fixture.hpp"
#include "ssh/base/shell_quote.hpp"

namespace quorv::sftp::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct Recorded {
    std::string event;
    boost::json::value payload;
};

class EventLog {
  public:
    TransferEventSink sink() {
        return [this](std::string event, std::string payload) {
            std::lock_guard lock(mutex_);
            seen_.push_back({std::move(event), boost::json::parse(payload)});
        };
    }
    std::vector<Recorded> all() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // bytesTransferred of every progress event, in order.
    std::vector<std::uint64_t> progress() const {
        std::vector<std::uint64_t> out;
        for (const auto& r : all()) {
            if (r.event.rfind("transfer-progress-", 0) == 0) {
                out.push_back(r.payload.at("bytesTransferred").to_number<std::uint64_t>());
            }
        }
        return out;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Recorded> seen_;
};

std::string pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return s;
}

TEST(TransferNames, DisplayAndLocalFileNames) {
    const std::vector<std::pair<std::string, std::string>> display{
        {"/home/u/report.txt", "report.txt"},
        {"C:\\Users\\u\\a.zip", "a.zip"},
        {"/", "/"},
        {"dir/", "dir"},
        {"/a/..", "/a/.."},
        {"x/.", "x"},
        {"caf\xc3", "caf\xef\xbf\xbd"},
    };
    for (const auto& [path, name] : display) EXPECT_EQ(display_name(path), name) << path;
    EXPECT_EQ(local_file_name("/tmp/report.txt"), "report.txt");
    EXPECT_EQ(local_file_name("/"), "/");
    EXPECT_EQ(local_file_name("/tmp/folder/"), "folder");
    auto missing = open_local_file("/nonexistent/quorv/file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(),
              "Failed to read local file /nonexistent/quorv/file: No such file or directory");
}

class TransferTest : public SftpPeerTest {
  protected:
    TransferContext context(EventLog& log, std::string id = "t-1") {
        return TransferContext{handle_, std::move(id), log.sink(), ExistingTarget::refuse, {}, {}};
    }
    Status upload(EventLog& log, const std::string& local, const std::string& remote) {
        return block(upload_local_path(context(log), local, remote));
    }
    Status download(EventLog& log, const std::string& remote, const std::string& local) {
        return block(download_remote_file(context(log), remote, local));
    }
    // Names in `dir` that a transfer left behind as temporary files.
    static std::vector<std::string> leftovers(const fs::path& dir) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) {
            const auto name = e.path().filename().string();
            if (name.find("quorv") != std::string::npos && name.front() == '.') out.push_back(name);
        }
        return out;
    }
    // Waits (a little) until no temporary file is left in `dir`; the host removes its own after the
    // connection has gone.
    std::vector<std::string> leftovers_after_a_while(const fs::path& dir) {
        for (int i = 0; i < 300 && !leftovers(dir).empty(); ++i) std::this_thread::sleep_for(100ms);
        return leftovers(dir);
    }

    testpeers::TempDir local_{"quorv-transfer"};
};

TEST_F(TransferTest, UploadReportsProgressPerStepAndTheEnd) {
    const auto local = local_.path() / "data.bin";
    const std::string content = pattern(100000);
    put_file(local, content);
    EventLog log;
    const auto remote = scratch_ + "/data.bin";
    ASSERT_TRUE(upload(log, local, remote));
    EXPECT_EQ(file_content(remote), content);
    EXPECT_EQ(log.progress(), (std::vector<std::uint64_t>{0, 98304, 100000, 100000}));
    const auto events = log.all();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].event, "transfer-progress-t-1");
    EXPECT_EQ(events[0].payload.at("filename"), "data.bin");
    EXPECT_EQ(events[0].payload.at("totalBytes"), 100000);
    EXPECT_EQ(events[4].event, "transfer-complete-t-1");
    EXPECT_TRUE(events[4].payload.is_null());
    EXPECT_TRUE(leftovers(scratch_).empty());
}

// Files of several write blocks and upload lines, ending on each kind of padding, and files that
// end on a batch of lines, one line past it or one byte short of it, go up and come back through
// the host's own base64 byte for byte.
TEST_F(TransferTest, LargeFilesGoUpAndComeBackByteForByte) {
    for (std::size_t size : std::initializer_list<std::size_t>{
             3u * 1024 * 1024, 3u * 1024 * 1024 + 1, 3u * 1024 * 1024 + 2, kUploadBatchBytes,
             2 * kUploadBatchBytes + kUploadChunkBytes, 2 * kUploadBatchBytes - 1}) {
        const std::string content = pattern(size);
        const auto local = local_.path() / ("up-" + std::to_string(size) + ".bin");
        put_file(local, content);
        EventLog log;
        const auto remote = scratch_ + "/large-" + std::to_string(size) + ".bin";
        ASSERT_TRUE(upload(log, local, remote));
        EXPECT_TRUE(file_content(remote) == content) << size;
        const auto back = local_.path() / ("down-" + std::to_string(size) + ".bin");
        auto st = download(log, remote, back.string());
        ASSERT_TRUE(st) << st.message();
        EXPECT_TRUE(file_content(back.string()) == content) << size;
    }
}

TEST_F(TransferTest, EmptyFilesAndHostileNamesGoUpAndComeDown) {
    const std::vector<std::string> names{"it's", "two  spaces", "$x",   "back`quote",  "new\nline",
                                         "-rf",  " -> ",        ".dot", "caf\xc3\xa9", "size 49152"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const std::string content = name == "size 49152" ? pattern(49152)
                                    : name == ".dot"     ? ""
                                                         : "<" + name + ">";
        const auto local = local_.path() / ("up-" + std::to_string(&name - names.data()));
        put_file(local, content);
        EventLog up;
        const auto remote = scratch_ + "/" + name;
        ASSERT_TRUE(upload(up, local, remote));
        EXPECT_EQ(file_content(remote), content);
        if (content.empty()) {
            EXPECT_EQ(up.progress(), (std::vector<std::uint64_t>{0, 0}));
        }
        EventLog down;
        const auto back = local_.path() / ("down-" + std::to_string(&name - names.data()));
        ASSERT_TRUE(download(down, remote, back));
        EXPECT_EQ(file_content(back), content);
        if (content.empty()) {
            EXPECT_TRUE(down.progress().empty());
        }
        ASSERT_FALSE(down.all().empty());
        EXPECT_EQ(down.all().back().event, "transfer-complete-t-1");
    }
    EXPECT_TRUE(leftovers(scratch_).empty());
    EXPECT_TRUE(leftovers(local_.path()).empty());
}

TEST_F(TransferTest, VerifiedWritePlacesContentByTheKindOfTarget) {
    // A new file gets the default mode of new files (the peer's umask is 022).
    ASSERT_TRUE(block(verified_write_bytes(handle_, scratch_ + "/new", "one")));
    EXPECT_EQ(sh("stat -c %a " + scratch_ + "/new"), "644\n");

    // The user's own file of one name is replaced and keeps its mode.
    put_file(scratch_ + "/own", "old", 0600);
    const auto own_inode = sh("stat -c %i " + scratch_ + "/own");
    ASSERT_TRUE(block(verified_write_bytes(handle_, scratch_ + "/own", "new content")));
    EXPECT_EQ(file_content(scratch_ + "/own"), "new content");
    EXPECT_EQ(sh("stat -c %a " + scratch_ + "/own"), "600\n");
    EXPECT_NE(sh("stat -c %i " + scratch_ + "/own"), own_inode);

    // A file of two names is written in place: both names see the new content.
    put_file(scratch_ + "/linked", "old");
    sh("ln " + scratch_ + "/linked " + scratch_ + "/other-name");
    ASSERT_TRUE(block(verified_write_bytes(handle_, scratch_ + "/linked", "shared")));
    EXPECT_EQ(file_content(scratch_ + "/other-name"), "shared");

    // A link is written through, and stays a link.
    put_file(scratch_ + "/target", "old");
    sh("ln -s target " + scratch_ + "/link");
    ASSERT_TRUE(block(verified_write_bytes(handle_, scratch_ + "/link", "through")));
    EXPECT_EQ(file_content(scratch_ + "/target"), "through");
    EXPECT_TRUE(fs::is_symlink(scratch_ + "/link"));

    // Someone else's file that the user may write keeps its owner.
    put_file(scratch_ + "/foreign", "old", 0666);
    ASSERT_EQ(::chown((scratch_ + "/foreign").c_str(), 0, 0), 0);
    ASSERT_TRUE(block(verified_write_bytes(handle_, scratch_ + "/foreign", "kept owner")));
    EXPECT_EQ(file_content(scratch_ + "/foreign"), "kept owner");
    struct stat st {};
    ASSERT_EQ(::stat((scratch_ + "/foreign").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    // Someone else's file that the user may not write: refused, old content kept.
    put_file(scratch_ + "/locked", "old", 0644);
    ASSERT_EQ(::chown((scratch_ + "/locked").c_str(), 0, 0), 0);
    auto locked = block(verified_write_bytes(handle_, scratch_ + "/locked", "nope"));
    ASSERT_FALSE(locked);
    EXPECT_TRUE(locked.error().is(Errc::refused)) << locked.message();
    EXPECT_NE(locked.message().find("Permission denied"), std::string::npos) << locked.message();
    EXPECT_EQ(file_content(scratch_ + "/locked"), "old");

    // A folder is refused.
    sh("mkdir " + scratch_ + "/folder");
    auto folder = block(verified_write_bytes(handle_, scratch_ + "/folder", "x"));
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.message(), "The target is a folder.");
    EXPECT_TRUE(leftovers(scratch_).empty());
}

TEST_F(TransferTest, FailuresAreSentences) {
    const auto local = local_.path() / "f.txt";
    put_file(local, "data");
    struct Case {
        std::string name;
        std::function<Status(EventLog&)> run;
        std::string starts_with;
    };
    const std::vector<Case> cases{
        {"missing local file",
         [&](EventLog& l) { return upload(l, (local_.path() / "none").string(), scratch_ + "/x"); },
         "IO error: Failed to read local file " + (local_.path() / "none").string() +
             ": No such file or directory"},
        {"missing remote folder", [&](EventLog& l) { return upload(l, local, scratch_ + "/no/such/x"); },
         "IO error: mktemp: "},
        {"missing remote file",
         [&](EventLog& l) { return download(l, scratch_ + "/none", local_.path() / "n"); },
         "File not found: " + scratch_ + "/none"},
        {"unreadable remote file",
         [&](EventLog& l) {
             put_file(scratch_ + "/secret", "secret", 0000);
             return download(l, scratch_ + "/secret", local_.path() / "s");
         },
         "IO error: base64: "},
        {"remote folder", [&](EventLog& l) { return download(l, scratch_, local_.path() / "d"); },
         "IO error: base64: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EventLog log;
        auto st = c.run(log);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.message().rfind(c.starts_with, 0), 0u) << st.message();
        for (const auto& e : log.all()) EXPECT_NE(e.event, "transfer-complete-t-1");
    }
    // A failed download leaves no local file, not even an empty one.
    EXPECT_FALSE(fs::exists(local_.path() / "s"));
    EXPECT_FALSE(fs::exists(local_.path() / "d"));
    EXPECT_TRUE(leftovers(local_.path()).empty());
    EXPECT_TRUE(leftovers(scratch_).empty());
}

// A download never writes outside the folder its path names: a path that climbs with ".." (a
// hostile listing's name pasted after the chosen folder) or a file name with control characters
// is refused before anything is fetched, and an existing file above the folder stays as it was.
TEST_F(TransferTest, DownloadsStayInsideTheChosenFolder) {
    put_file(scratch_ + "/evil", "hostile content");
    const fs::path chosen = local_.path() / "chosen";
    fs::create_directories(chosen);
    const fs::path victim = local_.path() / "x" / "evil";
    fs::create_directories(victim.parent_path());
    put_file(victim, "kept");
    const std::vector<std::string> refused{
        (chosen / "../x/evil").string(), (chosen / "../../../../x/evil").string(), chosen.string() + "/..",
        (chosen / "a\x1b[2Jb").string(), (chosen / "line\nbreak").string(),        chosen.string() + "/",
    };
    for (const auto& target : refused) {
        SCOPED_TRACE(target);
        EventLog log;
        auto st = download(log, scratch_ + "/evil", target);
        ASSERT_FALSE(st);
        EXPECT_EQ(st.message().rfind("IO error: Refused local path ", 0), 0u) << st.message();
        EXPECT_TRUE(log.all().empty());
    }
    EXPECT_EQ(file_content(victim), "kept");
    EXPECT_TRUE(fs::is_empty(chosen));
    EventLog log;
    ASSERT_TRUE(download(log, scratch_ + "/evil", (chosen / "evil").string()));
    EXPECT_EQ(file_content(chosen / "evil"), "hostile content");
}

// A folder upload keeps names that are not UTF-8 as they are: two local names that would read
// alike never become one remote file.
TEST_F(TransferTest, FolderUploadKeepsEveryNameApart) {
    const fs::path tree = local_.path() / "tree";
    fs::create_directories(tree / "d\xff");
    const std::vector<std::string> names{"a\xff", "a\xfe", "a\xef\xbf\xbd", "d\xff/inner\xfe"};
    for (const auto& name : names) put_file(tree / name, "<" + name + ">");
    EventLog log;
    ASSERT_TRUE(upload(log, tree.string(), scratch_ + "/up"));
    for (const auto& name : names)
        EXPECT_EQ(file_content(scratch_ + "/up/" + name), "<" + name + ">") << name;
}

std::size_t resident_peak_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

// The bytes of the files in `dir` (not below it), sampled until stopped; keeps the largest sum.
class FolderWatch {
  public:
    explicit FolderWatch(fs::path dir)
        : thread_([this, dir = std::move(dir)](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  std::uint64_t sum = 0;
                  std::error_code ec;
                  for (const auto& e : fs::directory_iterator(dir, ec)) {
                      std::error_code size_ec;
                      const auto size = e.is_regular_file(size_ec) ? e.file_size(size_ec) : 0;
                      if (!size_ec) sum += size;
                  }
                  if (sum > peak_.load()) peak_ = sum;
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    std::uint64_t stop() {
        thread_.request_stop();
        thread_.join();
        return peak_;
    }

  private:
    std::atomic<std::uint64_t> peak_{0};
    std::jthread thread_;
};

// Hosts that announce a size and then send far more (the stand-ins send 256 MiB of Base64 text,
// as much as the host would keep sending): the download stops at the announced size with a
// sentence naming both sizes, keeps no file, never has more than a write block on the disk, and
// its memory stays flat. Progress never shows another total than the announced one.
TEST_F(TransferTest, ADownloadStopsAtTheSizeTheHostAnnounced) {
    const std::string bin = tool_dir("bin-endless", {}, {});
    const std::string text = "#!/bin/sh\nyes " + std::string(76, 'Q') + " | head -c 268435456\n";
    const std::string line_feeds = "#!/bin/sh\nyes '' | head -c 268435456\n";
    put_file(scratch_ + "/file", "0123456789");
    use_path(bin + ":/usr/bin:/bin");
    struct Case {
        std::string label;
        std::string stat;      // what `stat` prints
        bool only_line_feeds;  // the reader sends line feeds alone
        std::string expected;  // the start of the sentence
    };
    const std::string grew = "IO error: " + scratch_ + "/file had ";
    const std::vector<Case> cases{
        {"ten bytes, then more", "echo 10", false,
         grew + "10 bytes when the download began, but the host sent at least "},
        {"empty, then more", "echo 0", false,
         grew + "0 bytes when the download began, but the host sent at least "},
        {"no size, counted by wc", "echo none", false,
         grew + "10 bytes when the download began, but the host sent at least "},
        {"ten bytes, then endless line feeds", "echo 10", true, "IO error: The host sent "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        put_file(bin + "/stat", "#!/bin/sh\n" + c.stat + "\n", 0755);
        put_file(bin + "/base64", c.only_line_feeds ? line_feeds : text, 0755);
        EventLog log;
        const fs::path target = local_.path() / "down.bin";
        ASSERT_TRUE(std::ofstream("/proc/self/clear_refs") << "5") << "the peak memory cannot be reset";
        const std::size_t before = resident_peak_bytes();
        FolderWatch watch(local_.path());
        auto st = download(log, scratch_ + "/file", target.string());
        const std::uint64_t disk = watch.stop();
        const std::size_t grown = resident_peak_bytes() - before;
        ASSERT_FALSE(st);
        EXPECT_EQ(st.message().rfind(c.expected, 0), 0u) << st.message();
        if (c.only_line_feeds) {
            EXPECT_NE(st.message().find(" bytes of text for the 10 bytes of " + scratch_ + "/file"),
                      std::string::npos)
                << st.message();
        }
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(leftovers(local_.path()), std::vector<std::string>{});
        EXPECT_LE(disk, 2u * 1024 * 1024) << "the download put " << disk << " bytes on the disk";
        EXPECT_LT(grown, 16u * 1024 * 1024) << "the download held " << grown << " bytes at its peak";
        for (const auto& e : log.all()) {
            EXPECT_NE(e.event, "transfer-complete-t-1");
            if (e.event == "transfer-progress-t-1") {
                EXPECT_EQ(e.payload.at("totalBytes").to_number<std::uint64_t>(),
                          c.stat == "echo 0" ? 0u : 10u);
            }
        }
    }
}

// A temporary file that a crashed download left is removed at the next start, and nothing else
// is: not a file of the same name pattern that no download recorded, nor a link, nor a recorded
// name that is not a temporary file's.
TEST_F(TransferTest, ATemporaryFileLeftByACrashIsRemovedAtTheNextStart) {
    const fs::path data = local_.path() / "data";
    const fs::path folder = local_.path() / "downloads";
    fs::create_directories(folder);
    const fs::path journal = ipc::sftp_cmd::download_journal(data);
    auto created = LocalTempFile::create_beside(folder / "report.pdf", journal);
    ASSERT_TRUE(created) << created.message();
    ASSERT_TRUE(created->write("half of it"));
    const fs::path left = created->path();
    // The process ends without the file's destructor, as a crash does.
    alignas(LocalTempFile) static std::byte storage[sizeof(LocalTempFile)];
    new (storage) LocalTempFile(std::move(*created));
    ASSERT_TRUE(fs::exists(left));
    EXPECT_TRUE(is_download_temp_name(left.filename().string())) << left;

    put_file(folder / ".other.pdf.quorv-AbC123", "not recorded");
    put_file(folder / "notes.txt", "recorded but no temporary file's name");
    put_file(local_.path() / "elsewhere", "a link's target");
    fs::create_symlink(local_.path() / "elsewhere", folder / ".link.quorv-ZZZZZZ");
    const auto record = [&](const std::string& name, const fs::path& path) {
        std::ofstream(journal / name) << path.string();
    };
    record("a.entry", folder / "notes.txt");
    record("b.entry", folder / ".link.quorv-ZZZZZZ");
    record("c.entry", fs::path("relative/.x.quorv-AAAAAA"));

    EXPECT_EQ(ipc::sftp_cmd::remove_leftover_downloads(data), 1u);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(folder / ".other.pdf.quorv-AbC123"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::is_symlink(folder / ".link.quorv-ZZZZZZ"));
    EXPECT_EQ(file_content(local_.path() / "elsewhere"), "a link's target");
    EXPECT_TRUE(fs::is_empty(journal));

    // A download that ends, well or not, leaves its journal empty.
    put_file(scratch_ + "/r.txt", "remote");
    EventLog log;
    auto ctx = context(log);
    ctx.journal = journal;
    ASSERT_TRUE(block(download_remote_file(ctx, scratch_ + "/r.txt", (folder / "r.txt").string())));
    EXPECT_EQ(file_content(folder / "r.txt"), "remote");
    ASSERT_FALSE(block(download_remote_file(ctx, scratch_ + "/none", (folder / "n.txt").string())));
    EXPECT_TRUE(fs::is_empty(journal));
}

boost::asio::awaitable<void> settle(boost::asio::awaitable<Status> work, std::promise<Status>* done) {
    auto st = co_await std::move(work);
    done->set_value(std::move(st));
}

// Starts `work` on the runtime, cuts the connection once `log` has seen `bytes`, and gives the
// transfer's outcome.
Status cut_midway(runtime::Runtime& rt, EventLog& log, std::uint64_t bytes,
                  boost::asio::awaitable<Status> work, std::function<void()> cut) {
    std::promise<Status> done;
    auto outcome = done.get_future();
    rt.spawn(settle(std::move(work), &done));
    for (int i = 0; i < 3000; ++i) {
        auto p = log.progress();
        if (!p.empty() && p.back() >= bytes) break;
        if (outcome.wait_for(0ms) == std::future_status::ready) break;
        std::this_thread::sleep_for(10ms);
    }
    cut();
    return outcome.get();
}

TEST_F(TransferTest, ACutConnectionLeavesTheOldTargetsAndNoTemporaryFile) {
    const std::string big = pattern(64 * 1024 * 1024);
    const auto local = local_.path() / "big.bin";
    put_file(local, big);
    put_file(scratch_ + "/big.bin", "old remote");
    {
        EventLog log;
        auto st = cut_midway(rt_, log, 4 * 1024 * 1024,
                             upload_local_path(context(log), local.string(), scratch_ + "/big.bin"),
                             [this] { cut_connection(); });
        ASSERT_FALSE(st);
        EXPECT_TRUE(file_content(scratch_ + "/big.bin") == "old remote") << "the old target was replaced";
        EXPECT_EQ(leftovers_after_a_while(scratch_), std::vector<std::string>{});
    }
    // A new connection for the download.
    client_ = password_login(*sshd_);
    ASSERT_TRUE(client_);
    handle_ = std::make_shared<ssh::SharedConnection>(client_);
    put_file(scratch_ + "/big.bin", big);
    put_file(local_.path() / "old.bin", "old local");
    {
        EventLog log;
        auto st = cut_midway(
            rt_, log, 4 * 1024 * 1024,
            download_remote_file(context(log), scratch_ + "/big.bin", (local_.path() / "old.bin").string()),
            [this] { cut_connection(); });
        ASSERT_FALSE(st);
        EXPECT_TRUE(file_content(local_.path() / "old.bin") == "old local") << "the old target was replaced";
        EXPECT_TRUE(leftovers(local_.path()).empty());
    }
}

TEST_F(TransferTest, TheTaskTellsThePluginsAfterSuccessAndTheFrontEndAfterFailure) {
    std::mutex mutex;
    std::vector<ipc::PluginHookEvent> hooks;
    ipc::PluginHookDispatcher record = [&](ipc::PluginHookEvent e) -> boost::asio::awaitable<void> {
        std::lock_guard lock(mutex);
        hooks.push_back(std::move(e));
        co_return;
    };
    const auto local = local_.path() / "h.txt";
    put_file(local, "hook");
    EventLog up;
    block(ipc::sftp_cmd::run_transfer(ipc::sftp_cmd::TransferDirection::upload, context(up, "u-1"), "conn-1",
                                      scratch_ + "/h.txt", local.string(), record, rt_.executor()));
    EventLog down;
    block(ipc::sftp_cmd::run_transfer(ipc::sftp_cmd::TransferDirection::download, context(down, "d-1"),
                                      "conn-1", scratch_ + "/h.txt", (local_.path() / "back.txt").string(),
                                      record, rt_.executor()));
    EventLog missing;
    block(ipc::sftp_cmd::run_transfer(ipc::sftp_cmd::TransferDirection::download, context(missing, "m-1"),
                                      "conn-1", scratch_ + "/none", (local_.path() / "none").string(), record,
                                      rt_.executor()));
    for (int i = 0; i < 3000; ++i) {
        {
            std::lock_guard lock(mutex);
            if (hooks.size() >= 2) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(100ms);  // a third hook, wrongly sent, would have come by now
    std::lock_guard lock(mutex);
    ASSERT_EQ(hooks.size(), 2u);
    std::sort(hooks.begin(), hooks.end(), [](const auto& a, const auto& b) { return a.name > b.name; });
    EXPECT_EQ(hooks[0].name, "sftp:upload_complete");
    EXPECT_EQ(hooks[0].payload_json,
              "{\"connectionId\":\"conn-1\",\"remotePath\":\"" + scratch_ + "/h.txt\"}");
    EXPECT_EQ(hooks[1].name, "sftp:download_complete");
    EXPECT_EQ(hooks[1].payload_json, "{\"connectionId\":\"conn-1\",\"localPath\":\"" +
                                         (local_.path() / "back.txt").string() + "\",\"remotePath\":\"" +
                                         scratch_ + "/h.txt\"}");
    ASSERT_FALSE(missing.all().empty());
    EXPECT_EQ(missing.all().back().event, "transfer-error-m-1");
    EXPECT_EQ(missing.all().back().payload, boost::json::value("File not found: " + scratch_ + "/none"));
}

TEST_F(TransferTest, TreeUploadMakesFoldersInBatchesAndSkipsLinksToFolders) {
    const fs::path root = local_.path() / "tree";
    fs::create_directories(root / "A");
    fs::create_directories(root / "it's a dir");
    put_file(root / "b.txt", "bee");
    put_file(root / "a.txt", "ay");
    put_file(root / "A" / "x", "ex");
    put_file(root / "it's a dir" / "y", "why");
    fs::create_symlink(root / "a.txt", root / "file-link");
    fs::create_symlink(root / "A", root / "folder-link");
    fs::create_symlink(root / "none", root / "dangling");

    auto walked = walk_local_dir(root, "/r/");
    ASSERT_TRUE(walked) << walked.message();
    EXPECT_EQ(walked->dirs, (std::vector<std::string>{"/r/", "/r/A", "/r/it's a dir"}));
    std::vector<std::string> remote_files;
    for (const auto& [l, r] : walked->files) remote_files.push_back(r);
    EXPECT_EQ(remote_files, (std::vector<std::string>{"/r/a.txt", "/r/b.txt", "/r/file-link", "/r/A/x",
                                                      "/r/it's a dir/y"}));
    EXPECT_EQ(walked->total_bytes, 2u + 3u + 2u + 2u + 3u);
    EXPECT_EQ(mkdir_batches(walked->dirs),
              (std::vector<std::string>{"mkdir -p -- '/r/' '/r/A' '/r/it'\\''s a dir'"}));

    // Many long folder names: several commands, each within the limit, in walk order.
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i)
        many.push_back("/remote/" + std::string(100, 'a' + i % 26) + std::to_string(i));
    const auto batches = mkdir_batches(many);
    EXPECT_GT(batches.size(), 1u);
    std::string all;
    for (const auto& b : batches) {
        EXPECT_LE(b.size(), kMkdirCommandLimit);
        all += b.substr(std::string("mkdir -p -- ").size()) + " ";
    }
    EXPECT_EQ(all.find(ssh::shell_single_quote(many[0])), 0u);

    EventLog log;
    const std::string remote = scratch_ + "/up/";
    ASSERT_TRUE(upload(log, root.string(), remote));
    EXPECT_EQ(file_content(scratch_ + "/up/A/x"), "ex");
    EXPECT_EQ(file_content(scratch_ + "/up/it's a dir/y"), "why");
    EXPECT_EQ(file_content(scratch_ + "/up/file-link"), "ay");
    EXPECT_FALSE(fs::exists(scratch_ + "/up/folder-link"));
    EXPECT_FALSE(fs::exists(scratch_ + "/up/dangling"));
    const auto progress = log.progress();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.front(), 0u);
    EXPECT_EQ(progress.back(), 12u);
    EXPECT_EQ(log.all().back().event, "transfer-complete-t-1");
    EXPECT_EQ(log.all().front().payload.at("filename"), "tree");

    // A folder the user may not write: refused before any file goes.
    sh("mkdir " + scratch_ + "/closed && chmod 555 " + scratch_ + "/closed");
    EventLog refused;
    auto st = upload(refused, root.string(), scratch_ + "/closed/sub");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.message().rfind("IO error: mkdir: ", 0), 0u) << st.message();
    EXPECT_NE(st.message().find("Permission denied"), std::string::npos) << st.message();
}

}  // namespace
}  // namespace quorv::sftp::test
