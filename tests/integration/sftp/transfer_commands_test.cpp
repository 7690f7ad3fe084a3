// The transfer and archive commands through the real dispatcher on a registered connection: the
// transfer id answered at once and the events that follow, the sentence of an unknown connection,
// and the archive commands' answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#include "commands_fixture.hpp"

namespace quorv::sftp::test {
namespace {

namespace json = boost::json;

class TransferCommandsTest : public RegisteredConnectionTest {
  protected:
    void TearDown() override {
        // A transfer's task sends its end event a moment before it returns: let it return before
        // the application's runtime goes.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        RegisteredConnectionTest::TearDown();
    }
};

TEST_F(TransferCommandsTest, UploadAndDownloadAnswerWithAnIdAndReportThroughEvents) {
    const std::string local = scratch_ + "/local.txt";
    put_file(local, "through the commands");
    auto up = call("sftp_upload",
                   {{"connectionId", "conn-1"}, {"localPath", local}, {"remotePath", scratch_ + "/up.txt"}});
    ASSERT_TRUE(up.resolved) << up.json;
    const std::string id(json::parse(up.json).as_string());
    EXPECT_EQ(id.size(), 36u);
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-complete-" + id, std::chrono::seconds(30)));
    EXPECT_EQ(file_content(scratch_ + "/up.txt"), "through the commands");

    auto again =
        call("sftp_upload",
             {{"connectionId", "conn-1"}, {"localPath", local}, {"remotePath", scratch_ + "/up.txt"}});
    ASSERT_TRUE(again.resolved);
    const std::string again_id(json::parse(again.json).as_string());
    EXPECT_NE(again_id, id);
    // Every transfer has ended before the application goes.
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-complete-" + again_id, std::chrono::seconds(30)));

    auto down = call(
        "sftp_download",
        {{"connectionId", "conn-1"}, {"remotePath", scratch_ + "/none"}, {"localPath", scratch_ + "/d"}});
    ASSERT_TRUE(down.resolved) << down.json;
    const std::string down_id(json::parse(down.json).as_string());
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-error-" + down_id, std::chrono::seconds(30)));
    for (const auto& e : app_->shell->events()) {
        if (e.name == "transfer-error-" + down_id) {
            EXPECT_EQ(json::parse(e.payload), json::value("File not found: " + scratch_ + "/none"));
        }
    }
}

// A latin-1 file is downloaded by the bytes its listing gives, byte for byte; uploaded into a
// latin-1 folder by the folder's bytes and the name.
TEST_F(TransferCommandsTest, Latin1NamesAreDownloadedAndUploadedByTheirBytes) {
    const std::string remote = scratch_ +
                               "/f\xe9"
                               "e.txt";
    const char raw[] = "caf\xe9 \0\xff binary\n";
    const std::string content(raw, sizeof raw - 1);
    put_file(remote, content);
    json::array remote_bytes;
    for (unsigned char c : remote) remote_bytes.emplace_back(static_cast<int>(c));
    const std::string local = scratch_ + "/local copy";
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
    ASSERT_EQ(::chown(folder.c_str(), peer_uid(), peer_gid()), 0);
    json::array target;
    for (unsigned char c : folder + "/up.txt") target.emplace_back(static_cast<int>(c));
    auto up = call("sftp_upload", {{"connectionId", "conn-1"},
                                   {"localPath", local},
                                   {"remotePath", scratch_ + "/d\xef\xbf\xbdr/up.txt"},
                                   {"remotePathBytes", target}});
    ASSERT_TRUE(up.resolved) << up.json;
    const std::string up_id(json::parse(up.json).as_string());
    ASSERT_TRUE(app_->shell->wait_for_event("transfer-complete-" + up_id, std::chrono::seconds(30)));
    EXPECT_EQ(file_content(folder + "/up.txt"), content);
}

TEST_F(TransferCommandsTest, UnknownConnectionsAndArchiveAnswers) {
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
        EXPECT_EQ(answer.json, "\"Connection not found: nope\"") << command;
    }
    auto tools = call("sftp_archive_tools", {{"connectionId", "conn-1"}});
    ASSERT_TRUE(tools.resolved) << tools.json;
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
    EXPECT_EQ(made.json, "{\"tool\":\"tar\",\"produced\":\"out.tar.gz\"}");
    EXPECT_TRUE(app_->shell->wait_for_event("archive-total-op-cmd", std::chrono::seconds(30)));
    auto bad_format = call("sftp_archive_create", {{"connectionId", "conn-1"},
                                                   {"directory", scratch_},
                                                   {"entries", json::array{"src"}},
                                                   {"archiveName", "o.rar"},
                                                   {"format", "rar"},
                                                   {"operationId", "op-bad"}});
    EXPECT_FALSE(bad_format.resolved);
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
