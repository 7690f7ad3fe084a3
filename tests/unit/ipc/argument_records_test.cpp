// Argument records read from the call's own text: the first fault in argument order, a key given
// twice, and secrets wiped once they are taken.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>

#include "dispatch/read_arguments.hpp"
#include "ipc/app/commands.hpp"
#include "ipc/vault/commands.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv {
namespace {

// Fills the call twice from one text: body gets the parsed object, args_json the text as given.
// Parsing folds a repeated key into one entry, so a duplicate shows in args_json alone. The text
// must be a JSON object, or parse or as_object throws.
dispatch::FrontendCall call_with(std::string name, const std::string& args) {
    dispatch::FrontendCall call;
    call.name = std::move(name);
    call.body = boost::json::parse(args).as_object();
    call.args_json = dispatch::SecretText(args);
    return call;
}

struct RecordCase {
    const char* args;
    const char* sentence;  // empty: read
};

// GoogleTest prints a failing case through this; without it the output would be raw bytes or
// pointers.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.args;
}

class ShareItemArguments : public testing::TestWithParam<RecordCase> {};

TEST_P(ShareItemArguments, FirstFaultInArgumentOrder) {
    auto call = call_with("vault_share_item", GetParam().args);
    auto read = dispatch::read_arguments<ipc::vault_cmd::ShareItemArgs>(call);
    // A successful read counts as the empty string, so one comparison covers both outcomes and
    // message() is asked for on failure alone.
    EXPECT_EQ(read ? std::string() : read.message(), GetParam().sentence);
}

// The second case shows what is tolerated: keys in another order, an unknown key with a nested
// value, and null for expires_in_hours. In the last case secret_id is doubled, recipient_uuid has
// the wrong type and recipient_public_key is absent; secret_id comes first in argument order, so
// its duplicate is reported, even though both values are equal.
INSTANTIATE_TEST_SUITE_P(
    Table, ShareItemArguments,
    testing::Values(
        RecordCase{R"({"vault_id":"v","secret_id":"s","recipient_uuid":"r","recipient_public_key":"k"})", ""},
        RecordCase{R"({"recipient_public_key":"k","vault_id":"v","x":[1,{"y":2}],"secret_id":"s",)"
                   R"("recipient_uuid":"r","expires_in_hours":null})",
                   ""},
        // Missing keys are reported in argument order, whatever the text's order.
        RecordCase{R"({"recipient_uuid":7})",
                   "invalid args `vault_id` for command `vault_share_item`: command vault_share_item missing "
                   "required key vault_id"},
        RecordCase{R"({"vault_id":"v","secret_id":"s","recipient_uuid":7})",
                   "invalid args `recipient_uuid` for command `vault_share_item`: invalid type: integer `7`, "
                   "expected a string"},
        RecordCase{
            R"({"vault_id":"v","secret_id":"s","recipient_uuid":"r","recipient_public_key":"k",)"
            R"("expires_in_hours":-1})",
            "invalid args `expires_in_hours` for command `vault_share_item`: invalid value: integer `-1`, "
            "expected u64"},
        // A key given twice is refused, although a JSON object reader would keep the last one.
        RecordCase{
            R"({"vault_id":"v","secret_id":"s","vault_id":"w","recipient_uuid":"r","recipient_public_key":"k"})",
            "invalid args `vault_id` for command `vault_share_item`: duplicate field `vault_id`"},
        RecordCase{R"({"vault_id":"v","secret_id":"s","secret_id":"s","recipient_uuid":1})",
                   "invalid args `secret_id` for command `vault_share_item`: duplicate field `secret_id`"}));

// A byte body has no keys to look up, so the read fails on the record's first argument, vault_id.
TEST(ArgumentRecords, RawBytesNameTheFirstArgument) {
    dispatch::FrontendCall call;
    call.name = "vault_open";
    call.body = std::vector<std::uint8_t>{1, 2};
    auto read = dispatch::read_arguments<ipc::vault_cmd::OpenArgs>(call);
    ASSERT_FALSE(read);
    EXPECT_NE(read.message().find("`vault_open`"), std::string::npos);
    EXPECT_NE(read.message().find("`vault_id`"), std::string::npos);
}

// args_json stays unset here, unlike in call_with, so the values have to come from the parsed
// body. An explicit null for token reads as no value.
TEST(ArgumentRecords, CallsBuiltInProcessAreReadFromTheirObject) {
    dispatch::FrontendCall call;
    call.name = "vault_open";
    call.body = boost::json::parse(R"({"vault_id":"abc","token":null})").as_object();
    auto read = dispatch::read_arguments<ipc::vault_cmd::OpenArgs>(call);
    ASSERT_TRUE(read) << read.message();
    EXPECT_EQ(read->vault_id, "abc");
    EXPECT_EQ(read->token, std::nullopt);
}

// The passphrase answer: the record holds the only readable copy; the parsed arguments' copy is
// overwritten as soon as it is read, and the record's own copy goes when the record goes.
TEST(ArgumentRecords, PassphraseCopiesAreWiped) {
    auto call = call_with("pwmanager_passphrase_response",
                          R"({"promptId":"p1","passphrase":"hunter2-hunter2-hunter2"})");
    auto read = dispatch::read_arguments<ipc::app_cmd::PassphraseAnswerArgs>(call);
    ASSERT_TRUE(read) << read.message();
    ASSERT_TRUE(read->passphrase);
    EXPECT_EQ(read->passphrase->view(), "hunter2-hunter2-hunter2");
    // at() throws when the key is gone, so this also holds the wipe to emptying the string while
    // the key stays in the object.
    const auto& parsed = std::get<boost::json::object>(call.body).at("passphrase").as_string();
    EXPECT_TRUE(parsed.empty());
    EXPECT_EQ(std::get<boost::json::object>(call.body).at("promptId").as_string(), "p1");

    // Moving a secret on leaves nothing behind in the source.
    dispatch::SecretText moved = std::move(*read->passphrase);
    // The optional still holds a value after the move, so it can be dereferenced. A moved-from
    // std::string may hold anything; SecretText is held to the stronger rule that its source is
    // empty.
    EXPECT_TRUE(read->passphrase->empty());
    EXPECT_EQ(moved.view(), "hunter2-hunter2-hunter2");
}

TEST(ArgumentRecords, InvokeFrameArgumentsAreTakenAsSent) {
    // Both a keys survive because the text is cut out of the frame as it stands, which a later
    // duplicate check depends on.
    EXPECT_EQ(dispatch::invoke_args_text(R"({"t":"invoke","id":1,"cmd":"x","args":{"a":1,"a":2}})"),
              R"({"a":1,"a":2})");
    EXPECT_EQ(dispatch::invoke_args_text(R"({"t":"invoke","id":1,"cmd":"x"})"), "");
    EXPECT_EQ(dispatch::invoke_args_text(R"({"args":{"a":1},"args":{"b":[2]}})"), R"({"b":[2]})");
    EXPECT_EQ(dispatch::invoke_args_text("[1]"), "");
}

// home is declared before shell because shell's initialiser asks it for the data directory;
// destruction runs in reverse, so shell lets go first.
class DuplicateKeys : public testing::Test {
  protected:
    test::TempHome home;
    std::shared_ptr<test::TestShell> shell =
        test::TestShell::create(state::AppState::create(home.data_dir()));
};

TEST_F(DuplicateKeys, AreRefusedThroughTheDispatcherBeforeAnyWork) {
    auto inline_answer = shell->call("set_close_to_tray", R"({"enabled":true,"enabled":false})");
    EXPECT_FALSE(inline_answer.resolved);
    EXPECT_EQ(inline_answer.json,
              "\"invalid args `enabled` for command `set_close_to_tray`: duplicate field `enabled`\"");
    // The setting starts as false. Had the first enabled been applied before the second was
    // noticed, this would read true.
    EXPECT_EQ(shell->call("get_close_to_tray").json, "false");

    // This command is not an inline one, yet it is refused with the same sentence, which arrives
    // as a JSON string with its own quotes.
    auto task_answer = shell->call("vault_unlock", R"({"password":"a","password":"b"})");
    EXPECT_FALSE(task_answer.resolved);
    EXPECT_EQ(task_answer.json,
              "\"invalid args `password` for command `vault_unlock`: duplicate field `password`\"");
}

}  // namespace
}  // namespace quorv
