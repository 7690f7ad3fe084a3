// The scripted TDS peer against the reference clients: tsql (FreeTDS) and python3-tds log in and
// read a result set of several types, so the peer speaks the protocol and not only this client's
// reading of it.
#include <filesystem>
#include <fstream>

#include "mssql_fixture.hpp"
#include "peers/process.hpp"
#include "support/skip_unless_ci.hpp"

namespace quorv::db::mssql::test {
namespace {

using testpeers::TdsReply;
using testpeers::TdsScriptServer;
namespace tds = testpeers::tds;

// int, nvarchar, bit, float, decimal(5,0), datetime2(3), uniqueidentifier, varbinary, a NULL int.
TdsReply several_types() {
    return TdsReply()
        .columns({{"i", tds::hex("38")},
                  {"s", tds::nvarchar_type(20)},
                  {"b", tds::hex("68 01")},
                  {"f", tds::hex("6d 08")},
                  {"d", tds::hex("6a 05 05 00")},
                  {"t", tds::hex("2a 03")},
                  {"g", tds::hex("24 10")},
                  {"v", tds::hex("a5 0a00")},
                  {"n", tds::intn_type(4)}})
        .row({tds::hex("39300000"), tds::nvarchar("hello"), tds::hex("01 01"),
              tds::hex("08 0000000000000840"), tds::hex("05 01 39300000"), tds::hex("07 7c8aa80046460b"),
              tds::hex("10 67452301ab89efcd0123456789abcdef"), tds::hex("0200 00ff"), tds::null_bytelen()})
        .done(1);
}

std::map<std::string, std::string> tool_env(const std::filesystem::path& home) {
    return {{"PATH", "/usr/bin:/bin"}, {"HOME", home.string()}, {"LANG", "C.UTF-8"}, {"TDSVER", "7.4"}};
}

class MssqlReferenceClients : public ::testing::TestWithParam<testpeers::TdsTls> {};

// Without TLS, and with a peer offering TLS: tsql asks for it on the login only, python3-tds for the
// whole connection.
INSTANTIATE_TEST_SUITE_P(Tls, MssqlReferenceClients,
                         ::testing::Values(testpeers::TdsTls::none, testpeers::TdsTls::offered));

TEST_P(MssqlReferenceClients, TsqlLogsInAndReadsAResultSetOfSeveralTypes) {
    if (!std::filesystem::exists("/usr/bin/tsql"))
        QUORV_SKIP_UNLESS_CI("tsql (freetds-bin) is not installed");
    auto server = TdsScriptServer::start({.tls = GetParam()});
    server->on("SELECT several", several_types());
    server->on("SELECT several\n", several_types());
    testpeers::TempDir home("quorv-tsql");
    const auto input = home.path() / "input.sql";
    std::ofstream(input) << "SELECT several\ngo\nexit\n";
    const auto out = testpeers::run({"/bin/sh", "-c",
                                     "exec tsql -H 127.0.0.1 -p " + std::to_string(server->port()) +
                                         " -U quorv -P secret < '" + input.string() + "'"},
                                    tool_env(home.path()));
    SCOPED_TRACE(out.output);
    EXPECT_EQ(out.status, 0);
    EXPECT_NE(out.output.find("12345"), std::string::npos);
    EXPECT_NE(out.output.find("hello"), std::string::npos);
    EXPECT_NE(out.output.find("01234567-89AB-CDEF-0123-456789ABCDEF"), std::string::npos);
    EXPECT_NE(out.output.find("00ff"), std::string::npos);
    EXPECT_NE(out.output.find("(1 row affected)"), std::string::npos);
    const auto logins = server->logins();
    ASSERT_EQ(logins.size(), 1U);
    EXPECT_EQ(logins[0].user, "quorv");
    EXPECT_EQ(logins[0].password, "secret");
    EXPECT_EQ(logins[0].encryption, 0);  // ENCRYPT_OFF: TLS for the login alone when the server has it
    EXPECT_EQ(logins[0].tls, GetParam() == testpeers::TdsTls::offered);
}

TEST_P(MssqlReferenceClients, Python3TdsLogsInAndReadsAResultSetOfSeveralTypes) {
    if (!std::filesystem::exists("/usr/bin/python3") ||
        testpeers::run({"/usr/bin/python3", "-c", "import pytds"}).status != 0)
        QUORV_SKIP_UNLESS_CI("python3-tds is not installed");
    if (GetParam() == testpeers::TdsTls::offered &&
        testpeers::run({"/usr/bin/python3", "-c", "import OpenSSL"}).status != 0)
        QUORV_SKIP_UNLESS_CI("python3-openssl (python3-tds's TLS) is not installed");
    auto server = TdsScriptServer::start({.tls = GetParam()});
    server->on("SELECT several", several_types());
    testpeers::TempDir home("quorv-pytds");
    std::vector<std::string> argv{
        "/usr/bin/python3", QUORV_PYTDS_SCRIPT, std::to_string(server->port()), "quorv",
        "secret",           "SELECT several"};
    if (GetParam() == testpeers::TdsTls::offered) argv.push_back(server->certificate().string());
    const auto out = testpeers::run(argv, tool_env(home.path()));
    SCOPED_TRACE(out.output);
    ASSERT_EQ(out.status, 0);
    const std::string expected =
        "columns ['i', 's', 'b', 'f', 'd', 't', 'g', 'v', 'n']\n"
        "12345\n'hello'\nTrue\n3.0\nDecimal('12345')\n"
        "datetime.datetime(2024, 1, 2, 3, 4, 5, 500000)\n"
        "UUID('01234567-89ab-cdef-0123-456789abcdef')\nb'\\x00\\xff'\nNone\n";
    EXPECT_EQ(out.output, expected);
    ASSERT_EQ(server->logins().size(), 1U);
    EXPECT_EQ(server->logins()[0].tls, GetParam() == testpeers::TdsTls::offered);
}

// python3-tds cancels a batch with an ATTENTION and then reads to the DONE that acknowledges it
// (DONE_ATTN): the peer must answer it so, or the client would wait or read the next answer wrong.
TEST(MssqlReferenceAttention, Python3TdsCancelsAStalledBatchAndTheNextQueryIsAnswered) {
    if (!std::filesystem::exists("/usr/bin/python3") ||
        testpeers::run({"/usr/bin/python3", "-c", "import pytds"}).status != 0)
        QUORV_SKIP_UNLESS_CI("python3-tds is not installed");
    auto server = TdsScriptServer::start();
    server->stall_on("WAITFOR DELAY '01:00:00'");
    testpeers::TempDir home("quorv-pytds");
    const auto out =
        testpeers::run({"/usr/bin/python3", QUORV_PYTDS_CANCEL_SCRIPT, std::to_string(server->port()),
                        "quorv", "secret", "WAITFOR DELAY '01:00:00'", "SELECT @@SPID"},
                       tool_env(home.path()));
    SCOPED_TRACE(out.output);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(out.output, "cancelled\n51\n");
    EXPECT_EQ(server->attentions(), 1U);
}

}  // namespace
}  // namespace quorv::db::mssql::test
