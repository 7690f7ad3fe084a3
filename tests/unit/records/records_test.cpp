#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "records/archive_records.hpp"
#include "records/job_events.hpp"
#include "records/records.hpp"
#include "records/session_records.hpp"
#include "records/shared_records.hpp"

namespace quorv::records {
namespace {

TEST(RecordsTransfer, PercentFollowsTheTransferRule) {
    struct Case {
        std::uint64_t done, total;
        std::string json;
    };
    const std::vector<Case> cases = {
        {0, 0, "100.0"}, {150, 100, "100.0"}, {1, 3, "33.33333333333333"}, {50, 200, "25.0"}, {0, 7, "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(to_json(transfer_percent(c.done, c.total)), c.json) << c.done << "/" << c.total;
    EXPECT_EQ(
        to_json(make_transfer_progress("t1", "a.txt", 1, 3)),
        R"({"id":"t1","filename":"a.txt","bytesTransferred":1,"totalBytes":3,"percent":33.33333333333333})");
}

TEST(RecordsJobEvent, ReadsBackWhatItWrites) {
    const JobEvent e{job_event::Summary{1, 2, 3, {"x failed"}}};
    auto back = from_json<JobEvent>(to_json(e));
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, e);
}

TEST(RecordsPluginStatus, WritesTheTagAloneForStatesWithoutData) {
    EXPECT_EQ(to_json(PluginStatus{plugin_status::Running{}}), R"({"status":"Running"})");
    EXPECT_EQ(to_json(PluginStatus{plugin_status::Disabled{}}), R"({"status":"Disabled"})");
    EXPECT_EQ(from_json<PluginStatus>(R"({"status":"Error"})").message(),
              "missing field `message` at line 1 column 18");
}

TEST(RecordsArchive, MeasurableFollowsTheToolList) {
    for (std::string_view tool : {"7z", "7za", "7zz", "tar", "bsdtar", "zip", "unzip", "python3"})
        EXPECT_TRUE(make_archive_progress("op", 1, std::string(tool), "x").measurable) << tool;
    for (std::string_view tool : {"gzip", "Tar", "", "7z "}) EXPECT_FALSE(is_measurable_tool(tool)) << tool;
    EXPECT_EQ(to_json(make_archive_progress("op1", 10, "tar", "a.tar.gz")),
              R"({"operationId":"op1","total":10,"tool":"tar","measurable":true,"produced":"a.tar.gz",)"
              R"("producedBytes":[97,46,116,97,114,46,103,122]})");
    EXPECT_EQ(to_json(make_archive_result("zip", "b.zip")),
              R"({"tool":"zip","produced":"b.zip","producedBytes":[98,46,122,105,112]})");
    // A name that is not UTF-8: shown with a replacement character, given exactly.
    EXPECT_EQ(to_json(make_archive_result("tar", "d\xefr")),
              "{\"tool\":\"tar\",\"produced\":\"d\xef\xbf\xbdr\",\"producedBytes\":[100,239,114]}");
}

TEST(RecordsArchive, FormatNamesAreMatchedExactly) {
    EXPECT_EQ(from_value<ArchiveFormat>(boost::json::value("tarZst")).value(), ArchiveFormat::tarZst);
    EXPECT_EQ(to_json(ArchiveFormat::tarGz), R"("tarGz")");
    EXPECT_EQ(from_value<ArchiveFormat>(boost::json::value("targz")).message(),
              "unknown variant `targz`, expected one of `tarGz`, `tarBz2`, `tarXz`, `tarZst`, `zip`");
}

TEST(RecordsShared, SmallRecordsKeepTheirKeysAndOrder) {
    EXPECT_EQ(to_json(RedisReplyText{"(error) ERR", true}), R"({"text":"(error) ERR","isError":true})");
    EXPECT_EQ(to_json(XServerProgress{"verify", 1, 2}), R"({"stage":"verify","done":1,"total":2})");
    EXPECT_EQ(to_json(SerialPortInfo{"ttyUSB0", "USB - FT232R", "usb"}),
              R"({"name":"ttyUSB0","description":"USB - FT232R","port_type":"usb"})");
    EXPECT_EQ(to_json(RemoteOutputChunk{"r1", "stdout", "ok\n"}),
              R"({"run_id":"r1","stream":"stdout","data":"ok\n"})");
}

TEST(RecordsShared, KnownHostsRequiresEntriesOnce) {
    auto ok = from_json<KnownHosts>(R"({"entries":{"h:22":"SHA256:x"}})");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->entries.at("h:22"), "SHA256:x");
    EXPECT_EQ(to_json(KnownHosts{}), R"({"entries":{}})");
    EXPECT_EQ(from_json<KnownHosts>("{}").message(), "missing field `entries` at line 1 column 2");
    EXPECT_EQ(from_json<KnownHosts>(R"({"entries":{},"entries":{}})").message(),
              "duplicate field `entries` at line 1 column 24");
}

TEST(RecordsConnectionState, TagComesFirst) {
    EXPECT_EQ(to_json(ConnectionState{connection_state::Closed{"bye"}}),
              R"({"state":"closed","reason":"bye"})");
    EXPECT_EQ(to_json(ConnectionState{connection_state::LoggedIn{}}), R"({"state":"loggedIn"})");
    EXPECT_EQ(to_json(ConnectionState{connection_state::Connected{}}), R"({"state":"connected"})");
    EXPECT_EQ(to_json(ConnectionState{connection_state::Failed{"x"}}), R"({"state":"error","message":"x"})");
}

TEST(RecordsRdpParams, ReadsKeysAliasesAndDefaults) {
    auto p = from_json<RdpConnectParams>(
        R"({"id":"s","host":"h","port":3389,"username":"u","password_ref":{"provider":"p","entry_id":"e"},"width":800,"height":600,"colour":1})");
    ASSERT_TRUE(p.ok()) << p.message();
    EXPECT_TRUE(p->passwordRef.has_value());
    EXPECT_EQ(p->password, "");
    EXPECT_EQ(p->domain, "");
    EXPECT_FALSE(p->sharePath.has_value());
    EXPECT_FALSE(p->graphicsPipeline);
    auto array = from_json<RdpConnectParams>(R"(["s","h",1,"u","pw",null,"d","/x",true,1,2])");
    ASSERT_TRUE(array.ok()) << array.message();
    EXPECT_EQ(array->sharePath, "/x");
    EXPECT_EQ(array->height, 2);
    EXPECT_FALSE(array->remoteApp);
    // The array form may carry the RemoteApp program as a twelfth value (the record's own field
    // beyond the eleven of the connection); thirteen values are refused below.
    auto longer =
        from_json<RdpConnectParams>(R"(["s","h",1,"u","pw",null,"d",null,false,1,2,{"program":"||calc"}])");
    ASSERT_TRUE(longer.ok()) << longer.message();
    ASSERT_TRUE(longer->remoteApp);
    EXPECT_EQ(longer->remoteApp->program, "||calc");
    EXPECT_EQ(longer->height, 2);
    auto app = from_json<RdpConnectParams>(
        R"({"id":"s","host":"h","port":1,"username":"u","width":1,"height":1,"remoteApp":{"program":"||calc"}})");
    ASSERT_TRUE(app.ok()) << app.message();
    ASSERT_TRUE(app->remoteApp);
    EXPECT_EQ(app->remoteApp->program, "||calc");
    EXPECT_EQ(app->remoteApp->arguments, "");
    EXPECT_EQ(app->remoteApp->workingDir, "");

    struct Case {
        std::string text, message;
    };
    const std::vector<Case> refused = {
        {R"({"id":"s","host":"h","port":1,"username":"u","passwordRef":{},"password_ref":{},"width":1,"height":1})",
         "duplicate field `passwordRef`"},
        {R"({"id":"s","host":"h","port":1,"username":"u","width":1})", "missing field `height`"},
        {R"({"id":"s","host":"h","port":65536,"username":"u","width":1,"height":1})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"id":"s","host":"h","port":-1,"username":"u","width":1,"height":1})",
         "invalid value: integer `-1`, expected u16"},
        {R"({"id":"s","host":"h","port":1,"username":"u","password":null,"width":1,"height":1})",
         "invalid type: null, expected a string"},
        {R"({"id":"s","host":"h","port":1,"username":"u","width":"1","height":1})",
         "invalid type: string \"1\", expected u16"},
        {R"(["s","h",1,"u","pw",null,"d","/x",true,1])",
         "invalid length 10, expected struct RdpConnectParams with 12 elements"},
        {R"(["s","h",1,"u","pw",null,"d","/x",true,1,2,null,3])",
         "invalid length 13, expected fewer elements in array"},
    };
    for (const auto& c : refused) {
        auto r = from_value<RdpConnectParams>(boost::json::parse(c.text));
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.message(), c.message) << c.text;
    }
}

}  // namespace
}  // namespace quorv::records
