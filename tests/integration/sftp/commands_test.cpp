// The file browser's commands through the real dispatcher, on a connection registered as the
// terminal registers it: the shape of the answers, the sentence of an unknown connection, and
// the argument check before any remote work, and a command that the connection's end cuts short.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <chrono>
#include <filesystem>
#include <future>

#include "commands_fixture.hpp"

namespace quorv::sftp::test {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BrowserCommandsTest : public RegisteredConnectionTest {
  protected:
    json::value ok(const std::string& command, json::object args) {
        auto answer = call(command, std::move(args));
        EXPECT_TRUE(answer.resolved) << command << " -> " << answer.json;
        return json::parse(answer.json);
    }
    std::string rejected(const std::string& command, json::object args) {
        auto answer = call(command, std::move(args));
        EXPECT_FALSE(answer.resolved) << command << " -> " << answer.json;
        auto v = json::parse(answer.json);
        return v.is_string() ? std::string(v.get_string()) : answer.json;
    }
};

TEST_F(BrowserCommandsTest, CommandsWorkOnARegisteredConnection) {
    const std::string folder = scratch_ + "/cmd";
    EXPECT_TRUE(ok("sftp_mkdir", {{"connectionId", "conn-1"}, {"path", folder}}).is_null());
    EXPECT_TRUE(ok("sftp_touch", {{"connectionId", "conn-1"}, {"path", folder + "/a"}}).is_null());
    EXPECT_TRUE(
        ok("sftp_write_file", {{"connectionId", "conn-1"}, {"path", folder + "/a"}, {"content", "hello\n"}})
            .is_null());
    EXPECT_EQ(ok("sftp_read_file", {{"connectionId", "conn-1"}, {"path", folder + "/a"}}),
              json::value("hello\n"));
    EXPECT_TRUE(ok("sftp_rename",
                   {{"connectionId", "conn-1"}, {"oldPath", folder + "/a"}, {"newPath", folder + "/b"}})
                    .is_null());
    const json::value listed = ok("sftp_list_dir", {{"connectionId", "conn-1"}, {"path", folder + "/"}});
    ASSERT_TRUE(listed.is_array());
    ASSERT_EQ(listed.as_array().size(), 1u);
    const json::object& entry = listed.as_array()[0].as_object();
    // The members in the record's order.
    std::vector<std::string> keys;
    for (const auto& member : entry) keys.emplace_back(member.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "path", "isDirectory", "size", "modified",
                                              "permissions", "nameBytes", "pathBytes"}));
    EXPECT_EQ(entry.at("name").as_string(), "b");
    EXPECT_EQ(std::string(entry.at("path").as_string()), folder + "/b");
    EXPECT_EQ(entry.at("isDirectory").as_bool(), false);
    EXPECT_EQ(entry.at("size").to_number<std::uint64_t>(), 6u);
    EXPECT_TRUE(ok("sftp_delete", {{"connectionId", "conn-1"}, {"path", folder}}).is_null());
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(rejected("sftp_list_dir", {{"connectionId", "conn-1"}, {"path", folder}}),
              "Path not found: " + folder);
}

// Names that are not UTF-8 are shown with a replacement character, so "a\xff", "a\xfe" and a
// real "a\uFFFD" all read alike; the listing gives each one's exact bytes, and a delete or a
// rename given them acts on that file and no other.
TEST_F(BrowserCommandsTest, NamesThatAreNotUtf8AreActedOnExactly) {
    const std::string folder = scratch_ + "/bytes";
    fs::create_directories(folder);
    const std::vector<std::string> names{"a\xff", "a\xfe", "a\xef\xbf\xbd", "b\xff"};
    for (const auto& name : names) put_file(fmt::format("{}/{}", folder, name), fmt::format("<{}>", name));
    ASSERT_EQ(::chown(folder.c_str(), peer_uid(), peer_gid()), 0);
    const auto bytes_of = [](const json::value& v) {
        std::string out;
        for (const auto& b : v.as_array()) out.push_back(static_cast<char>(b.to_number<int>()));
        return out;
    };
    const json::value listed = ok("sftp_list_dir", {{"connectionId", "conn-1"}, {"path", folder}});
    ASSERT_EQ(listed.as_array().size(), names.size());
    json::value ff_path, bff_path;
    for (const auto& e : listed.as_array()) {
        const std::string name = bytes_of(e.at("nameBytes"));
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        EXPECT_EQ(bytes_of(e.at("pathBytes")), fmt::format("{}/{}", folder, name));
        if (name == "a\xff") ff_path = e.at("pathBytes");
        if (name == "b\xff") bff_path = e.at("pathBytes");
        EXPECT_EQ(std::string(e.at("name").as_string()).substr(1), "\xef\xbf\xbd") << "shown lossily";
    }
    ASSERT_TRUE(ff_path.is_array());
    EXPECT_TRUE(ok("sftp_delete",
                   {{"connectionId", "conn-1"}, {"path", folder + "/a\xef\xbf\xbd"}, {"pathBytes", ff_path}})
                    .is_null());
    EXPECT_FALSE(fs::exists(folder + "/a\xff"));
    EXPECT_EQ(file_content(folder + "/a\xfe"), "<a\xfe>");
    EXPECT_EQ(file_content(folder + "/a\xef\xbf\xbd"), "<a\xef\xbf\xbd>");
    EXPECT_TRUE(ok("sftp_rename", {{"connectionId", "conn-1"},
                                   {"oldPath", folder + "/b\xef\xbf\xbd"},
                                   {"newPath", folder + "/renamed"},
                                   {"oldPathBytes", bff_path}})
                    .is_null());
    EXPECT_EQ(file_content(folder + "/renamed"), "<b\xff>");
}

// A latin-1 file and folder, acted on through the bytes their listing gives: the folder lists,
// the file reads and saves (and the save tells the windows which path changed), a folder and a
// rename typed inside the latin-1 folder land there, and the folder is deleted.
TEST_F(BrowserCommandsTest, Latin1NamesAreListedReadSavedRenamedAndDeletedByTheirBytes) {
    const std::string root = scratch_ + "/latin";
    const std::string file = root +
                             "/f\xe9"
                             "e.txt";
    const std::string folder = root + "/d\xefr";
    fs::create_directories(folder);
    put_file(file, "known text\n");
    put_file(folder + "/inside.txt", "inside\n");
    for (const auto& p : {root, file, folder, folder + "/inside.txt"})
        ASSERT_EQ(::chown(p.c_str(), peer_uid(), peer_gid()), 0);
    const auto bytes_of = [](const json::value& v) {
        std::string out;
        for (const auto& b : v.as_array()) out.push_back(static_cast<char>(b.to_number<int>()));
        return out;
    };
    const auto bytes_value = [](const std::string& text) {
        json::array out;
        for (unsigned char c : text) out.emplace_back(static_cast<int>(c));
        return json::value(std::move(out));
    };
    const json::value listed = ok("sftp_list_dir", {{"connectionId", "conn-1"}, {"path", root}});
    ASSERT_EQ(listed.as_array().size(), 2u) << json::serialize(listed);
    json::value file_bytes, folder_bytes;
    for (const auto& e : listed.as_array()) {
        if (bytes_of(e.at("pathBytes")) == file) file_bytes = e.at("pathBytes");
        if (bytes_of(e.at("pathBytes")) == folder) folder_bytes = e.at("pathBytes");
    }
    ASSERT_TRUE(file_bytes.is_array() && folder_bytes.is_array()) << json::serialize(listed);
    const std::string shown_folder = root + "/d\xef\xbf\xbdr";

    const json::value inside = ok(
        "sftp_list_dir", {{"connectionId", "conn-1"}, {"path", shown_folder}, {"pathBytes", folder_bytes}});
    ASSERT_EQ(inside.as_array().size(), 1u) << json::serialize(inside);
    EXPECT_EQ(inside.as_array()[0].at("name").as_string(), "inside.txt");
    EXPECT_EQ(bytes_of(inside.as_array()[0].at("pathBytes")), folder + "/inside.txt");

    EXPECT_EQ(
        ok("sftp_read_file", {{"connectionId", "conn-1"}, {"path", "shown"}, {"pathBytes", file_bytes}}),
        json::value("known text\n"));
    EXPECT_TRUE(ok("sftp_write_file", {{"connectionId", "conn-1"},
                                       {"path", "shown"},
                                       {"content", "a longer text now\n"},
                                       {"pathBytes", file_bytes}})
                    .is_null());
    EXPECT_EQ(file_content(file), "a longer text now\n");
    bool told = false;
    for (const auto& e : app_->shell->events()) {
        if (e.name != "sftp-file-saved") continue;
        const json::value saved = json::parse(e.payload);
        EXPECT_EQ(saved.at("connectionId").as_string(), "conn-1");
        EXPECT_EQ(bytes_of(saved.at("pathBytes")), file);
        EXPECT_EQ(std::string(saved.at("path").as_string()), root +
                                                                 "/f\xef\xbf\xbd"
                                                                 "e.txt");
        told = true;
    }
    EXPECT_TRUE(told) << "no sftp-file-saved event";
    const json::value after = ok("sftp_list_dir", {{"connectionId", "conn-1"}, {"path", root}});
    for (const auto& e : after.as_array())
        if (bytes_of(e.at("pathBytes")) == file) {
            EXPECT_EQ(e.at("size").to_number<std::uint64_t>(), 18u);
        }

    // Names typed by the user inside the latin-1 folder: its bytes, "/", the typed UTF-8.
    EXPECT_TRUE(ok("sftp_mkdir", {{"connectionId", "conn-1"},
                                  {"path", shown_folder + "/made"},
                                  {"pathBytes", bytes_value(folder + "/made")}})
                    .is_null());
    EXPECT_TRUE(fs::is_directory(folder + "/made"));
    EXPECT_TRUE(ok("sftp_rename", {{"connectionId", "conn-1"},
                                   {"oldPath", "shown"},
                                   {"newPath", shown_folder + "/moved \xc3\xa9.txt"},
                                   {"oldPathBytes", file_bytes},
                                   {"newPathBytes", bytes_value(folder + "/moved \xc3\xa9.txt")}})
                    .is_null());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(file_content(folder + "/moved \xc3\xa9.txt"), "a longer text now\n");
    EXPECT_TRUE(
        ok("sftp_delete", {{"connectionId", "conn-1"}, {"path", shown_folder}, {"pathBytes", folder_bytes}})
            .is_null());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(BrowserCommandsTest, UnknownConnectionAndBadArguments) {
    for (const char* command : {"sftp_list_dir", "sftp_delete", "sftp_mkdir", "sftp_touch", "sftp_read_file"})
        EXPECT_EQ(rejected(command, {{"connectionId", "nope"}, {"path", "/tmp"}}),
                  "Connection not found: nope")
            << command;
    EXPECT_EQ(rejected("sftp_rename", {{"connectionId", "nope"}, {"oldPath", "/a"}, {"newPath", "/b"}}),
              "Connection not found: nope");
    EXPECT_EQ(rejected("sftp_write_file", {{"connectionId", "nope"}, {"path", "/a"}, {"content", ""}}),
              "Connection not found: nope");
    const std::string missing = rejected("sftp_mkdir", {{"connectionId", "conn-1"}});
    EXPECT_NE(missing.find("invalid args `path` for command `sftp_mkdir`"), std::string::npos) << missing;
    const std::string wrong = rejected("sftp_touch", {{"connectionId", "conn-1"}, {"path", 5}});
    EXPECT_NE(wrong.find("invalid args `path` for command `sftp_touch`"), std::string::npos) << wrong;
}

// The terminal's tab closes its connection while the browser reads a file: the read answers with
// an error instead of waiting on, and the application goes right after that answer.
TEST_F(BrowserCommandsTest, AConnectionEndingDuringACommandAnswersIt) {
    const std::string fifo = scratch_ + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(::chown(fifo.c_str(), peer_uid(), peer_gid()), 0);
    // Reading a pipe that nobody writes waits as long as the connection lasts.
    json::object args{{"connectionId", "conn-1"}, {"path", fifo}};
    auto pending = app_->shell->invoke("sftp_read_file", json::serialize(args));
    ASSERT_TRUE(pending.found);
    EXPECT_EQ(pending.answer.wait_for(700ms), std::future_status::timeout);
    cut_connection();
    ASSERT_EQ(pending.answer.wait_for(30s), std::future_status::ready);
    const auto answer = pending.answer.get();
    EXPECT_FALSE(answer.resolved) << answer.json;
    app_.reset();
    // The remote reader still waits to open the pipe (an exec without a terminal gets no hang-up):
    // a writer that opens and closes it lets the reader end instead of staying behind the test.
    // (A reader waiting in its open already counts, so no reader means none is left.)
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
}

}  // namespace
}  // namespace quorv::sftp::test
