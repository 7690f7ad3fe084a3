// Taken names against the peer: an upload, a download or an archive run onto a name that exists
// writes nothing over it unless the user answered "replace". Without an answer the command rejects
// with {message, code: "exists", name}, which the page turns into its question; "keepBoth" writes
// beside it under the archives' free name; and a name taken after the command's check (written
// here by calling the transfer itself) is still left as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "commands_fixture.hpp"
#include "sftp/transfer.hpp"

namespace quorv::sftp::test::overwrite {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

class OverwriteTest : public RegisteredConnectionTest {
  protected:
    // A folder of the peer's user holding `name` (which may name a folder of its own too) with
    // `content`.
    std::string folder_with(const std::string& folder_name, const std::string& name,
                            const std::string& content) {
        std::string folder = scratch_ + "/" + folder_name;
        const fs::path parent = fs::path(folder + "/" + name).parent_path();
        fs::create_directories(parent);
        for (fs::path p = parent; p.string().size() >= folder.size(); p = p.parent_path())
            EXPECT_EQ(::chown(p.c_str(), peer_uid(), peer_gid()), 0);
        put_file(folder + "/" + name, content);
        return folder;
    }

    // Runs a transfer command and waits for its end; the answer's JSON when it was rejected.
    std::optional<json::value> transfer(const std::string& command, json::object args) {
        args["connectionId"] = "conn-1";
        auto answer = call(command, std::move(args));
        if (!answer.resolved) return json::parse(answer.json);
        const std::string id(json::parse(answer.json).as_string());
        const bool ended = app_->shell->wait_for_event("transfer-complete-" + id, 30s) ||
                           app_->shell->wait_for_event("transfer-error-" + id, 1s);
        EXPECT_TRUE(ended) << command;
        for (const auto& e : app_->shell->events())
            if (e.name == "transfer-error-" + id) ADD_FAILURE() << command << ": " << e.payload;
        return std::nullopt;
    }

    std::size_t transfer_events() const {
        std::size_t n = 0;
        for (const auto& e : app_->shell->events())
            if (e.name.rfind("transfer-", 0) == 0) ++n;
        return n;
    }
};

struct Case {
    std::string name;
    bool up;  // an upload (else a download)
};

TEST_F(OverwriteTest, ATakenNameIsAskedForAndEachAnswerDoesWhatItSays) {
    for (const Case& c : {Case{"upload", true}, Case{"download", false}}) {
        SCOPED_TRACE(c.name);
        // `source` holds the new content, `target` the old one under the same name.
        const std::string source = folder_with(c.name + "-from", "notes.txt", "new content\n");
        const std::string target = folder_with(c.name + "-to", "notes.txt", "old content\n");
        const std::string command = c.up ? "sftp_upload" : "sftp_download";
        auto args = [&](std::optional<std::string> answer) {
            json::object a;
            if (c.up) {
                a["localPath"] = source + "/notes.txt";
                a["remotePath"] = target + "/notes.txt";
            } else {
                a["remotePath"] = source + "/notes.txt";
                a["localPath"] = target + "/notes.txt";
            }
            if (answer) a["onExists"] = *answer;
            return a;
        };

        for (const std::optional<std::string>& ask :
             {std::optional<std::string>{}, std::optional<std::string>{"ask"}}) {
            const std::size_t events_before = transfer_events();
            auto rejected = transfer(command, args(ask));
            ASSERT_TRUE(rejected) << "no question for a taken name";
            ASSERT_TRUE(rejected->is_object()) << json::serialize(*rejected);
            EXPECT_EQ(rejected->at("code"), "exists");
            EXPECT_EQ(rejected->at("name"), "notes.txt");
            EXPECT_NE(std::string(rejected->at("message").as_string()).find("notes.txt already exists"),
                      std::string::npos);
            EXPECT_EQ(transfer_events(), events_before) << "a transfer started without an answer";
            EXPECT_EQ(file_content(target + "/notes.txt"), "old content\n");
            EXPECT_EQ(names_in(target), std::vector<std::string>{"notes.txt"});
        }

        EXPECT_FALSE(transfer(command, args("keepBoth")));
        EXPECT_EQ(file_content(target + "/notes.txt"), "old content\n");
        EXPECT_EQ(file_content(target + "/notes-1.txt"), "new content\n");
        EXPECT_FALSE(transfer(command, args("keepBoth")));
        EXPECT_EQ(file_content(target + "/notes-2.txt"), "new content\n");

        EXPECT_FALSE(transfer(command, args("replace")));
        EXPECT_EQ(file_content(target + "/notes.txt"), "new content\n");
        EXPECT_EQ(names_in(target), (std::vector<std::string>{"notes-1.txt", "notes-2.txt", "notes.txt"}));

        auto wrong = call(command, [&] {
            auto a = args("overwrite");
            a["connectionId"] = "conn-1";
            return a;
        }());
        EXPECT_FALSE(wrong.resolved);
        EXPECT_NE(wrong.json.find("is no answer"), std::string::npos) << wrong.json;
    }
}

// A folder uploaded where a folder of its name exists is asked for by that name. Keep both uploads
// the tree as photos-1; Replace writes into the old folder: files of the same name are replaced,
// the others stay.
TEST_F(OverwriteTest, AFolderUploadIsAskedForByItsOwnName) {
    const std::string local = folder_with("tree-local", "photos/a.jpg", "new a\n");
    const std::string remote = folder_with("tree-remote", "keep.txt", "kept\n");
    fs::create_directories(remote + "/photos");
    ASSERT_EQ(::chown((remote + "/photos").c_str(), peer_uid(), peer_gid()), 0);
    put_file(remote + "/photos/a.jpg", "old a\n");
    put_file(remote + "/photos/other.jpg", "other\n");
    auto args = [&](std::optional<std::string> answer) {
        json::object a{{"localPath", local + "/photos"}, {"remotePath", remote + "/photos"}};
        if (answer) a["onExists"] = *answer;
        return a;
    };
    auto rejected = transfer("sftp_upload", args(std::nullopt));
    ASSERT_TRUE(rejected);
    EXPECT_EQ(rejected->at("name"), "photos");
    EXPECT_EQ(file_content(remote + "/photos/a.jpg"), "old a\n");

    EXPECT_FALSE(transfer("sftp_upload", args("keepBoth")));
    EXPECT_EQ(file_content(remote + "/photos-1/a.jpg"), "new a\n");
    EXPECT_EQ(file_content(remote + "/photos/a.jpg"), "old a\n");

    EXPECT_FALSE(transfer("sftp_upload", args("replace")));
    EXPECT_EQ(file_content(remote + "/photos/a.jpg"), "new a\n");
    EXPECT_EQ(names_in(remote + "/photos"), (std::vector<std::string>{"a.jpg", "other.jpg"}));
    EXPECT_EQ(names_in(remote), (std::vector<std::string>{"keep.txt", "photos", "photos-1"}));
}

// A name that is taken only once the command has looked (another program made it meanwhile) is
// not written over either: the transfer itself refuses it, atomically, and says so.
TEST_F(OverwriteTest, ANameTakenAfterTheCheckIsLeftAsItWas) {
    const std::string from = folder_with("race-from", "late.txt", "new content\n");
    const std::string to = folder_with("race-to", "late.txt", "made meanwhile\n");
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "upload" : "download");
        std::vector<std::string> events;
        TransferContext context{handle_,
                                up ? "u-1" : "d-1",
                                [&](std::string event, std::string) { events.push_back(std::move(event)); },
                                ExistingTarget::refuse,
                                {},
                                {}};
        ASSERT_EQ(context.existing, ExistingTarget::refuse);
        const std::string source = from + "/late.txt";
        const std::string target = to + "/late.txt";
        Status st = up ? block(upload_local_path(context, source, target))
                       : block(download_remote_file(context, source, target));
        ASSERT_FALSE(st);
        EXPECT_TRUE(st.error().is(Errc::exists)) << st.message();
        EXPECT_EQ(st.message(), target + " already exists; nothing was written.");
        EXPECT_EQ(file_content(target), "made meanwhile\n");
        EXPECT_EQ(names_in(to), std::vector<std::string>{"late.txt"}) << "a temporary file was left";
        EXPECT_EQ(std::count(events.begin(), events.end(), std::string("transfer-complete-") + context.id),
                  0);
    }
}

// The archive that a compress would write, and the folder an extract would fill, are asked for
// when their name is taken; "replace" puts the new one in the old one's place once the run ended.
TEST_F(OverwriteTest, ArchiveRunsAskForATakenNameAndReplaceWhenTold) {
    const std::string dir = folder_with("arch", "old.tar.gz", "");
    fs::create_directories(dir + "/pack");
    ASSERT_EQ(::chown((dir + "/pack").c_str(), peer_uid(), peer_gid()), 0);
    put_file(dir + "/pack/a.txt", "a\n");
    put_file(dir + "/pack.tar.gz", "not an archive\n");
    auto create = [&](std::optional<std::string> answer, const std::string& op) {
        json::object a{{"connectionId", "conn-1"},     {"directory", dir},  {"entries", json::array{"pack"}},
                       {"archiveName", "pack.tar.gz"}, {"format", "tarGz"}, {"operationId", op}};
        if (answer) a["onExists"] = *answer;
        return call("sftp_archive_create", std::move(a));
    };
    auto asked = create("ask", "op-ask");
    ASSERT_FALSE(asked.resolved);
    auto question = json::parse(asked.json);
    EXPECT_EQ(question.at("code"), "exists");
    EXPECT_EQ(question.at("name"), "pack.tar.gz");
    EXPECT_EQ(file_content(dir + "/pack.tar.gz"), "not an archive\n");

    auto replaced = create("replace", "op-replace");
    ASSERT_TRUE(replaced.resolved) << replaced.json;
    EXPECT_EQ(json::parse(replaced.json).at("produced"), "pack.tar.gz");
    EXPECT_EQ(file_content(dir + "/pack.tar.gz").substr(0, 2), "\x1f\x8b");  // a gzip file now
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"old.tar.gz", "pack", "pack.tar.gz"}));

    // No answer keeps both, as before.
    auto both = create(std::nullopt, "op-both");
    ASSERT_TRUE(both.resolved) << both.json;
    EXPECT_EQ(json::parse(both.json).at("produced"), "pack-1.tar.gz");

    // Unpacking pack.tar.gz where a folder "pack" exists.
    put_file(dir + "/pack/only-in-old.txt", "old\n");
    auto extract = [&](const std::string& answer, const std::string& op) {
        return call("sftp_archive_extract", {{"connectionId", "conn-1"},
                                             {"directory", dir},
                                             {"archiveName", "pack.tar.gz"},
                                             {"operationId", op},
                                             {"onExists", answer}});
    };
    auto ask_extract = extract("ask", "op-x-ask");
    ASSERT_FALSE(ask_extract.resolved) << ask_extract.json;
    EXPECT_EQ(json::parse(ask_extract.json).at("name"), "pack");
    EXPECT_TRUE(fs::exists(dir + "/pack/only-in-old.txt"));
    auto replace_extract = extract("replace", "op-x-replace");
    ASSERT_TRUE(replace_extract.resolved) << replace_extract.json;
    EXPECT_EQ(json::parse(replace_extract.json).at("produced"), "pack");
    EXPECT_EQ(names_in(dir + "/pack"), std::vector<std::string>{"pack"});  // the archive held pack/a.txt
    EXPECT_EQ(file_content(dir + "/pack/pack/a.txt"), "a\n");
    EXPECT_EQ(names_in(dir),
              (std::vector<std::string>{"old.tar.gz", "pack", "pack-1.tar.gz", "pack.tar.gz"}));
}

}  // namespace
}  // namespace quorv::sftp::test::overwrite
