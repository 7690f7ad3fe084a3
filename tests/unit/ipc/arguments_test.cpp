/*
 * Checks how single arguments are read out of a call's body and which sentence a bad one is
 * refused with. The first tests build a call by hand and ask the readers directly: arg for a
 * required value, opt_arg for one that may be missing, app_state for the shared state. The fixture
 * at the end sends commands through a test shell instead, so lookup, argument reading, handler and
 * answer run together, and a later call in a test sees the state an earlier one left.
 */
#include <gtest/gtest.h>

#include <boost/describe/enum.hpp>
#include <boost/json/parse.hpp>
#include <boost/mp11/algorithm.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devops/tool.hpp"
#include "dispatch/argument_values.hpp"
#include "state/app_state.hpp"
#include "support/temp_home.hpp"
#include "support/test_shell.hpp"

namespace quorv {
namespace {

// Sets the parsed body and no argument text, so the readers under test work from the object alone.
dispatch::FrontendCall make_call(std::string name, const std::string& args) {
    dispatch::FrontendCall call;
    call.name = std::move(name);
    call.body = boost::json::parse(args).as_object();
    return call;
}

TEST(Arguments, ReadsValuesOfEachKind) {
    auto call = make_call("pty_write", R"({"data":[104,105],"enabled":true,"tool":{"tofu":null},"n":null})");
    auto data = dispatch::arg<std::vector<std::uint8_t>>(call, "data");
    ASSERT_TRUE(data) << data.message();
    EXPECT_EQ(*data, (std::vector<std::uint8_t>{0x68, 0x69}));
    EXPECT_TRUE(*dispatch::arg<bool>(call, "enabled"));
    // A variant may arrive as an object whose single key is its name, with null as content:
    // {"tofu":null} reads as Tool::tofu.
    EXPECT_EQ(*dispatch::arg<devops::Tool>(call, "tool"), devops::Tool::tofu);
    // An optional argument may be absent or null.
    EXPECT_EQ(*dispatch::opt_arg<std::string>(call, "n"), std::nullopt);
    // There are two layers: the outer result says the read succeeded, the inner optional that
    // there was no value.
    EXPECT_EQ(*dispatch::opt_arg<std::string>(call, "absent"), std::nullopt);
}

// key and kind pick the argument and the reader. For kind tool the sentence is just the beginning,
// since the test appends the variant names.
struct ArgErrorCase {
    const char* args;
    const char* key;
    const char* kind;  // which reader to use
    const char* sentence;
};

void PrintTo(const ArgErrorCase& c, std::ostream* os) {
    *os << c.args;
}

// "`ansible`, `containers`, …": every DevOps area, as a refused name's sentence lists them.
std::string every_tool() {
    // The lambda runs once per described enumerator, in declaration order. An empty list marks the
    // first name, which gets no comma in front.
    std::string list;
    boost::mp11::mp_for_each<boost::describe::describe_enumerators<devops::Tool>>(
        [&](auto d) { list += (list.empty() ? "`" : ", `") + std::string(d.name) + "`"; });
    return list;
}

class ArgumentErrors : public testing::TestWithParam<ArgErrorCase> {};

TEST_P(ArgumentErrors, RejectWithTheArgumentSentence) {
    const auto& c = GetParam();
    auto call = make_call("devops_set_enabled", c.args);
    std::string message;
    // A kind that matches none of the readers below leaves message empty, which then fails against
    // the expected sentence.
    std::string kind = c.kind;
    if (kind == "bool") message = dispatch::arg<bool>(call, c.key).message();
    if (kind == "tool") message = dispatch::arg<devops::Tool>(call, c.key).message();
    if (kind == "list") message = dispatch::arg<std::vector<std::string>>(call, c.key).message();
    if (kind == "u8") message = dispatch::arg<std::vector<std::uint8_t>>(call, c.key).message();
    if (kind == "opt") message = dispatch::opt_arg<std::uint16_t>(call, c.key).message();
    std::string expected = c.sentence;
    // The switchable areas are those that declare a switch, so the list ends the sentence as the
    // enumeration has it.
    if (kind == "tool") expected += every_tool();
    EXPECT_EQ(message, expected);
}

// An absent key and a null one fail differently for a required argument. An optional one excuses
// absence and null but not a bad value: port -1 is still refused for u16. In [1,256] the 1 fits
// and 256 is past the u8 limit of 255, so the message names that element. Ansible fails on its
// capital letter, as variant names match exactly.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentErrors,
    testing::Values(
        ArgErrorCase{
            R"({})", "enabled", "bool",
            "invalid args `enabled` for command `devops_set_enabled`: command devops_set_enabled missing "
            "required key enabled"},
        ArgErrorCase{R"({"enabled":null})", "enabled", "bool",
                     "invalid args `enabled` for command `devops_set_enabled`: invalid type: null, expected "
                     "a boolean"},
        ArgErrorCase{
            R"({"enabled":"yes"})", "enabled", "bool",
            "invalid args `enabled` for command `devops_set_enabled`: invalid type: string \"yes\", expected "
            "a boolean"},
        ArgErrorCase{
            R"({"tool":"Ansible"})", "tool", "tool",
            "invalid args `tool` for command `devops_set_enabled`: unknown variant `Ansible`, expected one "
            "of "},
        ArgErrorCase{
            R"({"names":{"a":"b"}})", "names", "list",
            "invalid args `names` for command `devops_set_enabled`: invalid type: map, expected a sequence"},
        ArgErrorCase{R"({"data":[1,256]})", "data", "u8",
                     "invalid args `data` for command `devops_set_enabled`: invalid value: integer `256`, "
                     "expected u8"},
        ArgErrorCase{
            R"({"port":-1})", "port", "opt",
            "invalid args `port` for command `devops_set_enabled`: invalid value: integer `-1`, expected "
            "u16"}));

TEST(Arguments, RawBytesBodyFailsNamingCommandAndKey) {
    dispatch::FrontendCall call;
    call.name = "pty_write";
    call.body = std::vector<std::uint8_t>{1, 2, 3};
    auto r = dispatch::arg<std::string>(call, "id");
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find("`pty_write`"), std::string::npos);
    EXPECT_NE(r.message().find("`id`"), std::string::npos);
}

// The shell is created without an AppState, so the lookup through call.shell must turn the missing
// state into a failure that names the command.
TEST(Arguments, StateMustBeRegistered) {
    auto shell = test::TestShell::create(nullptr);
    auto call = make_call("vault_list", "{}");
    call.shell = shell->context();
    auto r = dispatch::app_state(call);
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find("`vault_list`"), std::string::npos);
}

class DispatchedArguments : public testing::Test {
  protected:
    test::TempHome home;
    std::shared_ptr<test::TestShell> shell =
        test::TestShell::create(state::AppState::create(home.data_dir()));
};

TEST_F(DispatchedArguments, InlineCommandAnswersBeforeTheDispatcherReturns) {
    auto out = shell->invoke("get_close_to_tray");
    ASSERT_TRUE(out.found);
    // The flag has to be checked for itself: get() below waits for an answer, so its success would
    // not show that the answer came early.
    EXPECT_TRUE(out.answered_before_return);
    auto answer = out.answer.get();
    EXPECT_TRUE(answer.resolved);
    EXPECT_EQ(answer.json, "false");
}

TEST_F(DispatchedArguments, UnitResultResolvesWithNull) {
    // text is a JSON document packed into a string, hence the double escaping. The setter has no
    // value to return and resolves with null; the getter then shows that the text was stored.
    auto set = shell->call("ui_settings_set", R"({"text":"{\"theme\":\"dark\"}","savedAt":5})");
    EXPECT_TRUE(set.resolved);
    EXPECT_EQ(set.json, "null");
    EXPECT_NE(shell->call("ui_settings_get").json.find("dark"), std::string::npos);
}

TEST_F(DispatchedArguments, MissingArgumentIsFoundButRejectedWithoutWork) {
    // The key is enable, not enabled. Unknown keys are passed over, so the fault reported is the
    // missing one, and found is still true because it speaks of the command's name alone.
    auto out = shell->invoke("set_close_to_tray", R"({"enable":true})");
    ASSERT_TRUE(out.found);
    auto answer = out.answer.get();
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.json,
              "\"invalid args `enabled` for command `set_close_to_tray`: command set_close_to_tray missing "
              "required "
              "key enabled\"");
    // Still the starting value; true would mean that enable had been taken for enabled.
    EXPECT_EQ(shell->call("get_close_to_tray").json, "false");
}

}  // namespace
}  // namespace quorv
