// The transfer and archive commands through the real dispatcher on a registered connection: the
// transfer id answered at once and the events that follow, the sentence of an unknown connection,
// and the archive commands' answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "commands_fixture.hpp"
#include "peers/process.hpp"

namespace quorv::sftp::test {
namespace {

namespace json = boost::json;

class TransferCommandsTest : public RegisteredConnectionTest {};

// Follows three transfers by their ids: a new target, the same target replaced, and a remote file
// that does not exist. In all three the command itself resolves; how the transfer went is learnt
// from the event whose name ends in the id.
TEST_F(TransferCommandsTest, UploadAndDownloadAnswerWithAnIdAndReportThroughEvents) {
    const std::string local = scratch_ + "/local.txt";
    put_file(local, "through the commands");
    auto up = call("sftp_upload",
                   {{"connectionId", "conn-1"}, {"localPath", local}, {"remotePath", scratch_ + "/up.txt"}});
    ASSERT_TRUE(up.resolved) << up.json;
    // The answer is a JSON string, so it is parsed to get the id without its quotes before event
    // names are built from it.
    const std::string id(json::parse(up.json).as_string());
    EXPECT_EQ(id.size(), 36u);
    // The answer does not mean that the file has arrived. The content may be compared once the
    // completion event is there.
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-complete-" + id, std::chrono::seconds(30)));
    EXPECT_EQ(file_content(scratch_ + "/up.txt"), "through the commands");

    // The target exists since the first upload, so this call has to say what happens to a taken
    // name. The new id shows that a repeated upload of the same file counts as a transfer of its
    // own.
    auto again = call("sftp_upload", {{"connectionId", "conn-1"},
                                      {"localPath", local},
                                      {"remotePath", scratch_ + "/up.txt"},
                                      {"onExists", "replace"}});
    ASSERT_TRUE(again.resolved);
    const std::string again_id(json::parse(again.json).as_string());
    EXPECT_NE(again_id, id);
    // Every transfer has ended before the application goes.
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-complete-" + again_id, std::chrono::seconds(30)));

    // Nothing exists at the remote path, yet the command is expected to resolve: the missing file
    // is reported by the transfer-error event and not by the answer.
    auto down = call(
        "sftp_download",
        {{"connectionId", "conn-1"}, {"remotePath", scratch_ + "/none"}, {"localPath", scratch_ + "/d"}});
    ASSERT_TRUE(down.resolved) << down.json;
    const std::string down_id(json::parse(down.json).as_string());
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-error-" + down_id, std::chrono::seconds(30)));
    // The wait above has made sure that a matching event is recorded, so this loop does compare
    // the sentence at least once.
    for (const auto& e : app_->shell->events()) {
        if (e.name == "transfer-error-" + down_id) {
            EXPECT_EQ(json::parse(e.payload), json::value("File not found: " + scratch_ + "/none"));
        }
    }
}

// A latin-1 file is downloaded by the bytes its listing gives, byte for byte; uploaded into a
// latin-1 folder by the folder's bytes and the name.
TEST_F(TransferCommandsTest, Latin1NamesAreDownloadedAndUploadedByTheirBytes) {
    // The literal is split after \xe9 because a hex escape takes every hex digit that follows:
    // written in one piece, the "e" of "e.txt" would become part of the escape.
    const std::string remote = scratch_ +
                               "/f\xe9"
                               "e.txt";
    // An array and not a C string, since the content holds a NUL in the middle. sizeof counts the
    // closing NUL too, so 16 - 1 gives the 15 bytes of the content.
    const char raw[] = "caf\xe9 \0\xff binary\n";
    const std::string content(raw, sizeof raw - 1);
    put_file(remote, content);
    json::array remote_bytes;
    // Going through unsigned char keeps the numbers within 0 to 255: the byte \xe9 becomes 233,
    // where a signed char would give -23.
    for (unsigned char c : remote) remote_bytes.emplace_back(static_cast<int>(c));
    const std::string local = scratch_ + "/local copy";
    // The path as text carries U+FFFD (the bytes ef bf bd) where the name has \xe9, and the test
    // makes no file of that name. The download can therefore succeed only by way of
    // remotePathBytes.
    auto down = call("sftp_download", {{"connectionId", "conn-1"},
                                       {"remotePath", scratch_ + "/f\xef\xbf\xbd"
                                                                 "e.txt"},
                                       {"localPath", local},
                                       {"remotePathBytes", remote_bytes}});
    ASSERT_TRUE(down.resolved) << down.json;
    const std::string id(json::parse(down.json).as_string());
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-complete-" + id, std::chrono::seconds(30)));
    EXPECT_EQ(file_content(local), content);

    const std::string folder = scratch_ + "/d\xefr";
    std::filesystem::create_directories(folder);
    // The folder was made by the test's own process, so it is handed to the peer user, who has to
    // create the uploaded file in it.
    ASSERT_EQ(::chown(folder.c_str(), peer_uid(), peer_gid()), 0);
    json::array target;
    // The bytes give the whole target path, the file name included, and not just the folder whose
    // name needs them.
    for (unsigned char c : folder + "/up.txt") target.emplace_back(static_cast<int>(c));
    // Sends back the local copy that the download produced, so the last comparison covers the
    // content's way in both directions, its NUL and its non-UTF-8 bytes included.
    auto up = call("sftp_upload", {{"connectionId", "conn-1"},
                                   {"localPath", local},
                                   {"remotePath", scratch_ + "/d\xef\xbf\xbdr/up.txt"},
                                   {"remotePathBytes", target}});
    ASSERT_TRUE(up.resolved) << up.json;
    const std::string up_id(json::parse(up.json).as_string());
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-complete-" + up_id, std::chrono::seconds(30)));
    EXPECT_EQ(file_content(folder + "/up.txt"), content);
}

// Turns a name into the array of numbers that the commands take beside the shown text. "d\xefr"
// gives [100,239,114]; the cast to unsigned char is what keeps 239 from turning negative.
json::array bytes_of(std::string_view text) {
    json::array out;
    for (unsigned char c : text) out.emplace_back(static_cast<int>(c));
    return out;
}

// The inverse of bytes_of: 239 becomes the single byte \xef again, so names can be compared
// exactly and not by their shown form. A value that is not an array of numbers throws and so fails
// the test.
std::string text_of(const json::value& bytes) {
    std::string out;
    for (const auto& b : bytes.as_array()) out.push_back(static_cast<char>(b.to_number<int>()));
    return out;
}

// Sorted because a directory iterator gives its entries in no set order. Hidden files are listed
// as well, so a comparison with the full list also notices a temporary file left behind.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A latin-1 folder "d\xefr" holding "f\xe9e.txt", packed by the bytes its listing gives: the
// archive's name comes back exactly in the answer and in "archive-total-<id>", the archive is
// unpacked in another latin-1 folder, and every name and byte there is the original's.
TEST_F(TransferCommandsTest, Latin1NamesArePackedAndUnpackedByTheirBytes) {
    const std::string root = scratch_ + "/pack\xe9";
    const std::string folder = root + "/d\xefr";
    const char raw[] = "caf\xe9 \0\xff inside\n";
    const std::string content(raw, sizeof raw - 1);
    std::filesystem::create_directories(folder);
    put_file(folder +
                 "/f\xe9"
                 "e.txt",
             content);
    const std::string other = scratch_ + "/other\xe0";
    std::filesystem::create_directories(other);
    // The folders were made by the test's own process. The peer user must be able to write the
    // archive into the first and unpack it in the other, so they are given to that user before any
    // command runs.
    for (const auto& p : {root, folder,
                          folder + "/f\xe9"
                                   "e.txt",
                          other})
        ASSERT_EQ(::chown(p.c_str(), peer_uid(), peer_gid()), 0);
    const std::string op = "op-latin-" + std::to_string(::getpid());

    // Each name is passed twice, as shown text with U+FFFD and as bytes. entriesBytes runs
    // parallel to entries, one array of numbers for each entry, so its nesting is one level deeper
    // than that of directoryBytes.
    auto made = call("sftp_archive_create", {{"connectionId", "conn-1"},
                                             {"directory", scratch_ + "/pack\xef\xbf\xbd"},
                                             {"entries", json::array{"d\xef\xbf\xbdr"}},
                                             {"archiveName", "d\xef\xbf\xbdr.tar.gz"},
                                             {"format", "tarGz"},
                                             {"operationId", op},
                                             {"directoryBytes", bytes_of(root)},
                                             {"entriesBytes", json::array{bytes_of("d\xefr")}},
                                             {"archiveNameBytes", bytes_of("d\xefr.tar.gz")}});
    ASSERT_TRUE(made.resolved) << made.json;
    const json::value reply = json::parse(made.json);
    EXPECT_EQ(reply.at("tool"), "tar");
    EXPECT_EQ(std::string(reply.at("produced").as_string()), "d\xef\xbf\xbdr.tar.gz");
    EXPECT_EQ(text_of(reply.at("producedBytes")), "d\xefr.tar.gz");
    // The whole listing is compared: the folder that was packed is still there, and the archive is
    // the one new name beside it.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"d\xefr", "d\xefr.tar.gz"}));
    // The loop checks nothing when no event matches, so the flag is needed to tell a right event
    // from a missing one. No wait is made: the event must be recorded by the time the command has
    // answered.
    bool totalled = false;
    for (const auto& e : app_->shell->events()) {
        if (e.name != "archive-total-" + op) continue;
        const json::value total = json::parse(e.payload);
        EXPECT_EQ(std::string(total.at("produced").as_string()), "d\xef\xbf\xbdr.tar.gz");
        EXPECT_EQ(text_of(total.at("producedBytes")), "d\xefr.tar.gz");
        EXPECT_EQ(total.at("total"), 1);
        totalled = true;
    }
    EXPECT_TRUE(totalled) << "no archive-total event";

    // Moves the archive with the local file system, which keeps the name's bytes as they are. The
    // other folder then holds nothing but the archive, so whatever appears in it later comes from
    // unpacking.
    std::filesystem::rename(root + "/d\xefr.tar.gz", other + "/d\xefr.tar.gz");
    auto unpacked = call("sftp_archive_extract", {{"connectionId", "conn-1"},
                                                  {"directory", scratch_ + "/other\xef\xbf\xbd"},
                                                  {"archiveName", "d\xef\xbf\xbdr.tar.gz"},
                                                  {"operationId", op + "-x"},
                                                  {"directoryBytes", bytes_of(other)},
                                                  {"archiveNameBytes", bytes_of("d\xefr.tar.gz")}});
    ASSERT_TRUE(unpacked.resolved) << unpacked.json;
    const json::value out = json::parse(unpacked.json);
    EXPECT_EQ(std::string(out.at("produced").as_string()), "d\xef\xbf\xbdr");
    EXPECT_EQ(text_of(out.at("producedBytes")), "d\xefr");
    // Unpacking makes a folder named after the archive without ".tar.gz", and the packed folder
    // lies inside it. The name "d\xefr" therefore occurs twice in the path of the file: other,
    // d\xefr, d\xefr, f\xe9e.txt.
    EXPECT_EQ(names_in(other), (std::vector<std::string>{"d\xefr", "d\xefr.tar.gz"}));
    EXPECT_EQ(names_in(other + "/d\xefr"), (std::vector<std::string>{"d\xefr"}));
    EXPECT_EQ(names_in(other + "/d\xefr/d\xefr"), (std::vector<std::string>{"f\xe9"
                                                                            "e.txt"}));
    EXPECT_EQ(file_content(other + "/d\xefr/d\xefr/f\xe9"
                                   "e.txt"),
              content);
}

// A long pack inside a latin-1 folder, cancelled by the folder's bytes and the bytes the run named
// as its output: the archiver stops, and the output and the pid file are gone.
TEST_F(TransferCommandsTest, ALongPackIsCancelledByTheBytesOfItsOutput) {
    const std::string root = scratch_ + "/long\xe9";
    std::filesystem::create_directories(root);
    ASSERT_EQ(::chown(root.c_str(), peer_uid(), peer_gid()), 0);
    // Random data hardly compresses, so xz has 40 MB of real work and is still busy when the
    // cancel arrives. The file is made through the session and so belongs to the peer user.
    sh("head -c 40000000 /dev/urandom > '" + root + "/n\xf6ise.bin'");
    // The process id becomes part of the pid file's name in /tmp, which keeps test processes that
    // run at the same time apart.
    const std::string op = "op-long-" + std::to_string(::getpid());
    const std::string shown_root = scratch_ + "/long\xef\xbf\xbd";
    json::object args{{"connectionId", "conn-1"},
                      {"directory", shown_root},
                      {"entries", json::array{"n\xef\xbf\xbdise.bin"}},
                      {"archiveName", "n\xef\xbf\xbdise.bin.tar.xz"},
                      {"format", "tarXz"},
                      {"operationId", op},
                      {"directoryBytes", bytes_of(root)},
                      {"entriesBytes", json::array{bytes_of("n\xf6ise.bin")}},
                      {"archiveNameBytes", bytes_of("n\xf6ise.bin.tar.xz")}};
    // invoke hands back the answer as a future, so the test can go on and cancel while the pack is
    // still running.
    auto running = app_->shell->invoke("sftp_archive_create", json::serialize(args));
    ASSERT_TRUE(running.found);
    ASSERT_TRUE(app_->shell->wait_for_event("archive-total-" + op, std::chrono::seconds(30)));
    // Takes the output's name from the event of the running pack, as bytes. The same value is
    // passed on unchanged to the cancel below.
    json::value produced;
    for (const auto& e : app_->shell->events())
        if (e.name == "archive-total-" + op) produced = json::parse(e.payload).at("producedBytes");
    ASSERT_EQ(text_of(produced), "n\xf6ise.bin.tar.xz");
    const std::string output = root + "/n\xf6ise.bin.tar.xz";
    const std::string pid_file = "/tmp/quorv-archive-" + op + ".pid";
    // Waits up to 1500 times 20 ms, which is 30 seconds, until both files exist. Otherwise their
    // absence after the cancel would prove nothing.
    for (int i = 0; i < 1500 && !(std::filesystem::exists(output) && std::filesystem::exists(pid_file)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(output));
    ASSERT_TRUE(std::filesystem::exists(pid_file));
    // A wait of zero just asks for the state. The pack must still be unanswered here, or the
    // checks below would look at a pack that ended by itself.
    ASSERT_EQ(running.answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the pack ended before the cancel";

    auto cancel = call("sftp_archive_cancel", {{"connectionId", "conn-1"},
                                               {"operationId", op},
                                               {"directory", shown_root},
                                               {"produced", "n\xef\xbf\xbdise.bin.tar.xz"},
                                               {"isDirectory", false},
                                               {"directoryBytes", bytes_of(root)},
                                               {"producedBytes", produced}});
    ASSERT_TRUE(cancel.resolved) << cancel.json;
    // The cancel has its own answer; the pack's answer is awaited separately, with a limit so that
    // an archiver that does not stop fails the test and does not hang it.
    ASSERT_EQ(running.answer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto ended = running.answer.get();
    EXPECT_FALSE(ended.resolved) << ended.json;
    // The cancelled pack answers with an error that names the signal, which tells a stopped
    // archiver from one that failed for another reason.
    EXPECT_EQ(json::parse(ended.json).as_string(), "tar failed (signal TERM)") << ended.json;
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_FALSE(std::filesystem::exists(pid_file));
    // The cancel removes the unfinished output and leaves the source file where it was.
    EXPECT_EQ(names_in(root), (std::vector<std::string>{"n\xf6ise.bin"}));
}

// A name that no file can have is refused with a sentence before anything runs.
TEST_F(TransferCommandsTest, ArchiveNamesWithANulByteAreRefused) {
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    json::array nul = bytes_of(std::string("a\0b", 3));
    // The entry's text, "a", is harmless by itself. The NUL is in entriesBytes alone, so the
    // refusal shows that the bytes are examined too.
    auto made = call("sftp_archive_create", {{"connectionId", "conn-1"},
                                             {"directory", scratch_},
                                             {"entries", json::array{"a"}},
                                             {"archiveName", "a.tar.gz"},
                                             {"format", "tarGz"},
                                             {"operationId", "op-nul"},
                                             {"entriesBytes", json::array{nul}}});
    EXPECT_FALSE(made.resolved);
    // The expected sentence is joined from pieces around a NUL character, since a single literal
    // would be cut off there.
    EXPECT_EQ(std::string(json::parse(made.json).as_string()),
              std::string("The entry \"a") + '\0' + "b\" holds a NUL byte, which no file name can hold.")
        << made.json;
    // Two entries come with the bytes of one. Names and bytes are matched by position, so unequal
    // counts are refused.
    auto mismatched = call("sftp_archive_create", {{"connectionId", "conn-1"},
                                                   {"directory", scratch_},
                                                   {"entries", json::array{"a", "b"}},
                                                   {"archiveName", "a.tar.gz"},
                                                   {"format", "tarGz"},
                                                   {"operationId", "op-two"},
                                                   {"entriesBytes", json::array{bytes_of("a")}}});
    EXPECT_FALSE(mismatched.resolved);
    EXPECT_EQ(json::parse(mismatched.json).as_string(),
              "The archive was asked for 2 entries but given the bytes of 1.");
    // Looks without waiting at the events recorded so far: the refused pack must not have
    // announced a total.
    EXPECT_FALSE(app_->shell->wait_for_event("archive-total-op-nul", std::chrono::milliseconds(0)));
}

// Disconnecting ends the connection's transfers and answers once they have ended: downloads that
// the host would feed for a long time have each sent their sentence by the answer, their temporary
// files (and the journal's entries naming them) are gone, and nothing more is written.
TEST_F(TransferCommandsTest, DisconnectingEndsTheConnectionsDownloads) {
    const std::string bin = tool_dir("bin-long", {}, {});
    // Answers every size question with 10^12 bytes, whatever file is asked for.
    put_file(bin + "/stat", "#!/bin/sh\necho 1000000000000\n", 0755);
    // Feeds 512 MiB of base64 text in lines of 76 characters. Each line of 77 bytes, newline
    // included, decodes to 57 bytes, so the stream holds about 397 million bytes, far below the
    // size announced by the stat stub: such a download cannot complete.
    put_file(bin + "/base64", "#!/bin/sh\nyes " + std::string(76, 'Q') + " | head -c 536870912\n", 0755);
    // The stubs come first in PATH and hide the real tools of the same names; the system folders
    // after them supply yes and head, which the base64 stub calls.
    use_path(bin + ":/usr/bin:/bin");
    // use_path has replaced the server, the client and the handle, so the connection has to be
    // registered again before the commands can use it.
    register_connection();
    put_file(scratch_ + "/big", "the stand-in reads no file");
    put_file(scratch_ + "/other", "the stand-in reads no file");
    // A folder of its own, holding nothing but what the downloads write, so that an empty folder
    // at the end means that no part of them was kept.
    testpeers::TempDir local("quorv-disconnect");
    std::vector<std::string> ids;
    for (const std::string name : {"big", "other"}) {
        auto down = call("sftp_download", {{"connectionId", "conn-1"},
                                           {"remotePath", scratch_ + "/" + name},
                                           {"localPath", (local.path() / name).string()}});
        ASSERT_TRUE(down.resolved) << down.json;
        ids.emplace_back(json::parse(down.json).as_string());
    }
    // The number of temporary files that hold a MiB or more.
    const auto started = [&] {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(local.path())) {
            // A file may go between being listed and being measured. The error_code overload turns
            // that into an entry that is not counted, where the other overload would throw.
            std::error_code ec;
            const auto size = e.file_size(ec);
            if (!ec && size >= 1024 * 1024) ++n;
        }
        return n;
    };
    // Polls for up to 3000 times 10 ms, or 30 seconds. The threshold of 1 MiB for each file makes
    // sure that data is flowing in both downloads and that they have not merely created their
    // files.
    for (int i = 0; i < 3000 && started() < ids.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(started(), ids.size()) << "the downloads did not start";
    const std::filesystem::path journal = app_->state->data_dir() / "partial-downloads";
    // The journal must have entries now, or finding it empty after the disconnect would say
    // nothing.
    ASSERT_FALSE(std::filesystem::is_empty(journal));

    auto gone = call("ssh_disconnect", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(gone.resolved) << gone.json;
    // Every download has ended by the answer: its sentence sent, its file gone.
    const auto events = app_->shell->events();
    // Works on a copy of the events taken right after the answer, without a wait, so a download
    // that ends later than the disconnect's answer is caught.
    for (const std::string& id : ids) {
        // The ids were collected in the order of the names in the loop above, so the first belongs
        // to "big" and the second to "other".
        const std::string name = id == ids[0] ? "big" : "other";
        std::vector<json::value> errors;
        for (const auto& e : events) {
            if (e.name == "transfer-error-" + id) errors.push_back(json::parse(e.payload));
            EXPECT_NE(e.name, "transfer-complete-" + id);
        }
        // Comparing the whole list demands exactly one error for each download: none at all fails
        // as well as a second one.
        EXPECT_EQ(errors, std::vector<json::value>{json::value(
                              "IO error: The connection was closed while " + name +
                              " was being downloaded; the download was stopped and nothing was kept.")})
            << "the download of " << name << " had not ended when the disconnect answered";
    }
    EXPECT_TRUE(std::filesystem::is_empty(local.path()));
    EXPECT_TRUE(std::filesystem::is_empty(journal));
    // A transfer started on the connection's id now finds no connection.
    auto again = call("sftp_download", {{"connectionId", "conn-1"},
                                        {"remotePath", scratch_ + "/big"},
                                        {"localPath", (local.path() / "big").string()}});
    EXPECT_FALSE(again.resolved);
    EXPECT_TRUE(std::filesystem::is_empty(local.path())) << "bytes were written after the end";
}

// The same for an upload: it ends with a sentence before the disconnect answers, and the host keeps
// neither the target nor its copy (its trap removes the copy once the channel has gone).
TEST_F(TransferCommandsTest, DisconnectingEndsTheConnectionsUploads) {
    testpeers::TempDir local("quorv-disconnect");
    const std::filesystem::path source = local.path() / "big";
    { std::ofstream create(source); }
    // resize_file needs an existing file, which is why an empty one was created just before.
    std::filesystem::resize_file(source, 1024ull * 1024 * 1024);  // sparse: read fast, takes no disk
    auto up =
        call("sftp_upload",
             {{"connectionId", "conn-1"}, {"localPath", source.string()}, {"remotePath", scratch_ + "/up"}});
    ASSERT_TRUE(up.resolved) << up.json;
    const std::string id(json::parse(up.json).as_string());
    // Gives the highest byte count reported so far, or 0 while no progress event has come. Taking
    // the maximum makes the result independent of the order of the events.
    const auto sent = [&] {
        std::uint64_t most = 0;
        for (const auto& e : app_->shell->events()) {
            if (e.name != "transfer-progress-" + id) continue;
            most = std::max(most, json::parse(e.payload).at("bytesTransferred").to_number<std::uint64_t>());
        }
        return most;
    };
    // Waits up to 30 seconds for the first bytes to be reported, so the disconnect meets an upload
    // that is under way and not one still starting.
    for (int i = 0; i < 3000 && sent() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GT(sent(), 0u) << "the upload did not start";
    auto gone = call("ssh_disconnect", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(gone.resolved) << gone.json;
    // The upload has ended by the answer.
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-error-" + id, std::chrono::milliseconds(0)))
        << "the upload had not ended when the disconnect answered";
    for (const auto& e : app_->shell->events()) {
        if (e.name == "transfer-error-" + id) {
            EXPECT_EQ(json::parse(e.payload),
                      json::value("IO error: The connection was closed while big was being uploaded; the "
                                  "upload was stopped."));
        }
        EXPECT_NE(e.name, "transfer-complete-" + id);
    }
    // The target's name must be free as soon as the disconnect has answered; the copy checked
    // below is given time.
    EXPECT_FALSE(std::filesystem::exists(scratch_ + "/up"));
    // Counts the files in the scratch folder whose names begin with ".quorv-write.", the prefix of
    // the copy that an upload fills on the host. rfind with position 0 matches at the start of the
    // name alone.
    const auto copies = [&] {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(scratch_))
            if (e.path().filename().string().rfind(".quorv-write.", 0) == 0) ++n;
        return n;
    };
    // The host removes the copy on its own after the channel has gone, which may be later than the
    // disconnect's answer. It gets up to 300 times 100 ms, or 30 seconds.
    for (int i = 0; i < 300 && copies() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(copies(), 0u) << "the host kept the upload's copy";
}

// First sends four commands to a connection id that is not registered, then takes a small pack
// through its whole course on the real one: tools, creation, a refused format and a cancel after
// the end.
TEST_F(TransferCommandsTest, UnknownConnectionsAndArchiveAnswers) {
    // The paths do not matter here: every command is expected to give the same sentence about the
    // connection and none about its files.
    for (const auto& [command, args] : std::vector<std::pair<std::string, json::object>>{
             {"sftp_upload", {{"connectionId", "nope"}, {"localPath", "/x"}, {"remotePath", "/y"}}},
             {"sftp_download", {{"connectionId", "nope"}, {"remotePath", "/y"}, {"localPath", "/x"}}},
             {"sftp_archive_tools", {{"connectionId", "nope"}}},
             {"sftp_archive_cancel",
              {{"connectionId", "nope"},
               {"operationId", "o"},
               {"directory", "/"},
               {"produced", "p"},
               {"isDirectory", false}}},
         }) {
        auto answer = call(command, args);
        EXPECT_FALSE(answer.resolved) << command;
        // Compares the raw JSON, so the quotes belong to the expected text.
        EXPECT_EQ(answer.json, "\"Connection not found: nope\"") << command;
    }
    auto tools = call("sftp_archive_tools", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(tools.resolved) << tools.json;
    // Declared with auto and no reference, so the array is held by the variable and outlives the
    // parsed document, which is gone at the end of this statement.
    const auto present = json::parse(tools.json).at("present").as_array();
    EXPECT_NE(std::find(present.begin(), present.end(), json::value("tar")), present.end()) << tools.json;

    sh("mkdir " + scratch_ + "/src && printf x > " + scratch_ + "/src/f");
    auto made = call("sftp_archive_create", {{"connectionId", "conn-1"},
                                             {"directory", scratch_},
                                             {"entries", json::array{"src"}},
                                             {"archiveName", "out.tar.gz"},
                                             {"format", "tarGz"},
                                             {"operationId", "op-cmd"}});
    ASSERT_TRUE(made.resolved) << made.json;
    // The answer is compared as raw text, which fixes the order of its keys as well. producedBytes
    // spells the same name in numbers: 111, 117, 116 is "out" and 46 is the dot.
    EXPECT_EQ(made.json,
              "{\"tool\":\"tar\",\"produced\":\"out.tar.gz\",\"producedBytes\":[111,117,116,46,116,97,114,46,"
              "103,122]}");
    EXPECT_TRUE(app_->shell->wait_for_event("archive-total-op-cmd", std::chrono::seconds(30)));
    // "rar" is not accepted as a format, so the command is rejected although the folder and the
    // entry exist.
    auto bad_format = call("sftp_archive_create", {{"connectionId", "conn-1"},
                                                   {"directory", scratch_},
                                                   {"entries", json::array{"src"}},
                                                   {"archiveName", "o.rar"},
                                                   {"format", "rar"},
                                                   {"operationId", "op-bad"}});
    EXPECT_FALSE(bad_format.resolved);
    // The pack with this id has already ended. The cancel still resolves, with null, and removes
    // the finished archive named by produced. No byte arrays are passed here, as the plain names
    // are enough.
    auto cancel = call("sftp_archive_cancel", {{"connectionId", "conn-1"},
                                               {"operationId", "op-cmd"},
                                               {"directory", scratch_},
                                               {"produced", "out.tar.gz"},
                                               {"isDirectory", false}});
    ASSERT_TRUE(cancel.resolved) << cancel.json;
    EXPECT_EQ(cancel.json, "null");
    EXPECT_FALSE(std::filesystem::exists(scratch_ + "/out.tar.gz"));
}

}  // namespace
}  // namespace quorv::sftp::test
